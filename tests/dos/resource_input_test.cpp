/*
 * Checks that one input stream type serves both the configuration text built into the program and
 * real files on disk. The built-in text is compared with what builtin_vorn_cfg returns, first
 * through the stream's own calls and then through its buffer, where the seek limits are tried one
 * by one. The path test keeps three answers apart: whether a path belongs to the built-in folder,
 * whether it exists and whether it opens. Real files are written to a temporary folder and read
 * back.
 */
#include "dos/files/resource_input.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/config/config.hpp"
#include "fixtures/byte_writer.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

const std::string kBuiltinCfg = std::string(kBuiltinFolder) + "/vorn.cfg";

// Reads from the current position to the end through the stream's buffer, so the stream's own eof
// and fail flags stay unset afterwards.
std::string read_all(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ResourceInput, BuiltinConfigReadsInPlaceWithSizeSeekAndTell) {
  const std::string_view text = builtin_vorn_cfg();
  ASSERT_FALSE(text.empty());
  {
    ResourceInput in(kBuiltinCfg, std::ios::binary);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(read_all(in), text);
  }
  // Opening at the end makes tellg give the size before anything is read, so a caller can size its
  // buffer first and then seek back to 0.
  ResourceInput in(kBuiltinCfg, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(in.good());
  EXPECT_EQ(static_cast<std::size_t>(in.tellg()), text.size());
  in.seekg(0);
  std::string all(text.size(), '\0');
  // Asking for exactly the text's size does not run past the end, so no fail flag is left to block
  // the next seekg.
  in.read(all.data(), static_cast<std::streamsize>(all.size()));
  EXPECT_EQ(all, text);
  std::string line;
  in.seekg(0);
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, text.substr(0, text.find('\n')));
}

TEST(ResourceInput, MemoryBufferSeeksOnlyWithinItsRange) {
  const auto length = static_cast<std::streamoff>(builtin_vorn_cfg().size());
  ResourceInput in(kBuiltinCfg);
  std::streambuf* buf = in.rdbuf();
  const auto failed = std::streampos(std::streamoff(-1));
  // Position 10 is the reference for the refused seeks: 11 back from it would be -1, and after
  // each refusal the position must still be 10.
  ASSERT_EQ(buf->pubseekpos(10, std::ios::in), std::streampos(10));
  struct Case {
    const char* what;
    std::streamoff offset;
    std::ios::seekdir origin;
    std::ios::openmode which;
  };
  const Case refused[] = {
      {"one past the end", 1, std::ios::end, std::ios::in},
      {"before the start", -1, std::ios::beg, std::ios::in},
      {"before the start from here", -11, std::ios::cur, std::ios::in},
      {"the output side", 0, std::ios::beg, std::ios::out},
      {"both sides", 0, std::ios::beg, std::ios::in | std::ios::out},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(buf->pubseekoff(c.offset, c.origin, c.which), failed) << c.what;
    EXPECT_EQ(buf->pubseekoff(0, std::ios::cur, std::ios::in), std::streampos(10)) << c.what << ": position moved";
  }
  EXPECT_EQ(buf->pubseekpos(length + 1, std::ios::in), failed);
  // 10 + 5 = 15, which also shows that the refused seekpos just above left the position alone.
  EXPECT_EQ(buf->pubseekoff(5, std::ios::cur, std::ios::in), std::streampos(15));
  EXPECT_EQ(buf->pubseekoff(-length, std::ios::end, std::ios::in), std::streampos(0));
  // Exactly the end is allowed, and reading there is end of file.
  EXPECT_EQ(buf->pubseekoff(0, std::ios::end, std::ios::in), std::streampos(length));
  char c = 0;
  EXPECT_FALSE(in.read(&c, 1));
  EXPECT_TRUE(in.eof());
}

TEST(ResourceInput, BuiltinFolderHoldsOnlyVornCfg) {
  const std::string folder(kBuiltinFolder);
  struct Case {
    std::string path;
    bool opens;
    bool exists;
  };
  const Case cases[] = {
      {folder + "/vorn.cfg", true, true},
      {folder, false, true},
      {folder + "/", false, true},
      {folder + "/VORN.CFG", false, false},
      {folder + "/other.cfg", false, false},
      {folder + "/sub/vorn.cfg", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_builtin_path(c.path)) << c.path;
    ResourceInput in(c.path);
    // Opening and existence are compared separately because the folder itself exists but cannot be
    // opened as a stream.
    EXPECT_EQ(static_cast<bool>(in), c.opens) << c.path;
    EXPECT_EQ(in.fail(), !c.opens) << c.path;
    EXPECT_EQ(resource_exists(c.path), c.exists) << c.path;
  }
  EXPECT_EQ(builtin_relative_name(folder + "/vorn.cfg"), "vorn.cfg");
  EXPECT_EQ(builtin_relative_name(folder), "");
  // The folder's text with more letters after it is an ordinary path.
  EXPECT_FALSE(is_builtin_path(folder + "X/vorn.cfg"));
  EXPECT_FALSE(resource_exists(folder + "X/vorn.cfg"));
  EXPECT_FALSE(ResourceInput(folder + "X/vorn.cfg"));
}

TEST(ResourceInput, RealFiles) {
  test::TempDir dir;
  fixtures::ByteWriter().text("hello\r\nworld").save(dir / "a.txt");
  ResourceInput in(dir / "a.txt", std::ios::binary | std::ios::ate);
  ASSERT_TRUE(in.good());
  // 5 + 2 + 5 = 12 bytes: both characters of the line end are counted and kept in binary mode.
  EXPECT_EQ(in.tellg(), std::streampos(12));
  in.seekg(0);
  EXPECT_EQ(read_all(in), "hello\r\nworld");
  EXPECT_TRUE(resource_exists(dir / "a.txt"));
  EXPECT_TRUE(resource_exists(dir.path()));

  ResourceInput missing(dir / "none.txt");
  EXPECT_TRUE(missing.fail());
  EXPECT_FALSE(missing.bad());
  EXPECT_FALSE(resource_exists(dir / "none.txt"));
}

}  // namespace
}  // namespace vorn
