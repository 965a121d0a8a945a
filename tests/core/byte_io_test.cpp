/*
 * Checks the two lowest-level file helpers: a reader that walks a byte buffer and reports short
 * reads as empty results, and a writer that replaces a file whole or not at all.
 */
#include <gtest/gtest.h>


#include "core/atomic_file.hpp"
#include "core/byte_reader.hpp"
#include "fixtures/byte_writer.hpp"
#include "support/read_text.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

TEST(ByteReader, ReadsLittleEndianAndFailsPastTheEnd) {
  fixtures::ByteWriter w;
  w.u8(0x01).u16(0x0302).u32(0x07060504).i16(-2).fixed("AB", 4);
  ByteReader r(w.data());
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16(), 0x0302);
  EXPECT_EQ(r.u32(), 0x07060504u);
  EXPECT_EQ(r.i16(), -2);
  EXPECT_EQ(r.fixed_string(4), "AB");
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.u8(), std::nullopt);  // a short read is an error, never a zero
  EXPECT_TRUE(r.failed());
  EXPECT_FALSE(r.seek(w.size() + 1));
  EXPECT_TRUE(r.seek(1));
  // A refused take must not move the reader, so the position stays at the 1 set by the seek.
  EXPECT_FALSE(r.take(100).has_value());
  EXPECT_EQ(r.position(), 1u);
}

TEST(AtomicFile, ReplacesWholeOrLeavesTheOldFile) {
  test::TempDir dir;
  const auto target = dir / "out.txt";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("first")).ok());
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second")).ok());
  EXPECT_EQ(test::read_text(target), "second");
  // The parent folder does not exist, which forces the failure without touching out.txt beside it.
  const Status failed = write_file_atomic(dir / "missing" / "out.txt", std::string_view("x"));
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("cannot create"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

}  // namespace
}  // namespace vorn
