/*
 * Checks how a path picked by the user is turned into a CD source: a disc folder, a disc image or
 * a message saying why it is neither. The fixtures write a small Kolt disc as a folder and as
 * images, and the tests vary what is picked around them. In each case here at most one of folder,
 * image and problem is filled, and all three stay empty when there is nothing to say about the
 * path.
 */
#include <gtest/gtest.h>

#include "dos/cd/cd_finder.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/kolt_cd_builder.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using fixtures::ByteWriter;

TEST(CdFinder, RecognisesTheDiscFolderInAnyCase) {
  test::TempDir dir;
  const auto cd = fixtures::standard_kolt_cd();
  fixtures::write_cd_folder(cd, dir / "upper");
  fixtures::write_cd_folder(cd, dir / "lower", true);
  EXPECT_TRUE(is_cd_folder(dir / "upper"));
  EXPECT_TRUE(is_cd_folder(dir / "lower"));
  // A file inside the disc, a path that does not exist and an empty path all answer false.
  EXPECT_FALSE(is_cd_folder(dir / "upper" / "KOLT.PAC"));
  EXPECT_FALSE(is_cd_folder(dir / "nowhere"));
  EXPECT_FALSE(is_cd_folder(fs::path()));
  fixtures::write_cd_folder(cd, dir / "emptied");
  // The file stays in place with no bytes in it: its presence alone does not make a disc folder.
  ByteWriter::write_file(dir / "emptied" / "KOLT" / "WARDATA.PAC", {});
  EXPECT_FALSE(is_cd_folder(dir / "emptied"));
}

TEST(CdFinder, ClassifiesWhatTheUserPicked) {
  test::TempDir dir;
  const fs::path root = dir.path();
  auto cd = fixtures::standard_kolt_cd();
  fixtures::write_cd_folder(cd, root / "copy");
  // These nested folders measure how far the search climbs from the picked path: from B the disc
  // root is two levels up and is found, from C it is three and is not.
  fs::create_directories(root / "copy" / "A" / "B" / "C");
  fixtures::write_cd_image(cd, root / "kolt.iso");
  // The same image under another extension: it is accepted by its contents.
  fixtures::write_cd_image(cd, root / "kolt.dat");
  fixtures::write_cd_image(cd, root / "track.bin");
  // The sheet says TRACK.BIN while the file is track.bin, so the lookup has to ignore case. The
  // result names the sheet, not the data file.
  ByteWriter::write_text(root / "good.cue", "FILE \"TRACK.BIN\" BINARY\n");
  ByteWriter::write_text(root / "lost.cue", "FILE \"gone.bin\" BINARY\n");
  ByteWriter::write_text(root / "empty.cue", "REM nothing here\n");
  fixtures::IsoOptions other_game;
  other_game.volume_id = "OTHER GAME";
  ByteWriter::write_file(root / "other.iso", fixtures::build_iso({{"GAME.EXE", fixtures::bytes_of("x")}}, other_game));
  // A foreign image inside a disc folder: the folder wins and no problem is reported.
  ByteWriter::write_file(root / "copy" / "other.iso", fixtures::read_bytes(root / "other.iso"));
  // 50000 bytes is enough for 17 sectors of 2352 bytes (39984), so this file is refused for its
  // contents, not its length.
  ByteWriter::write_file(root / "junk.iso", std::vector<std::uint8_t>(50000, 7));
  ByteWriter::write_file(root / "other.dat", fixtures::read_bytes(root / "other.iso"));

  struct Case {
    fs::path picked;
    std::string folder, image, problem;
  };
  const std::string copy = (root / "copy").string();
  const Case cases[] = {
      {root / "copy", copy, "", ""},
      {root / "copy" / "KOLT.PAC", copy, "", ""},  // not an image, and no image extension: no problem
      {root / "copy" / "KOLT" / "LEVELS.DAT", copy, "", ""},
      {root / "copy" / "A" / "B", copy, "", ""},
      {root / "copy" / "A" / "B" / "C", "", "", ""},  // three levels below the disc root
      {root / "kolt.iso", "", (root / "kolt.iso").string(), ""},
      {root / "kolt.dat", "", (root / "kolt.dat").string(), ""},
      {root / "good.cue", "", (root / "good.cue").string(), ""},
      {root / "lost.cue", "", "", "the data file gone.bin named by the cue sheet is not next to it"},
      {root / "empty.cue", "", "", "the cue sheet names no data file"},
      {root / "other.iso", "", "", "the CD image other.iso (volume OTHER GAME) is not the original Kolt CD"},
      {root / "copy" / "other.iso", copy, "", ""},
      {root / "junk.iso", "", "", "junk.iso is not an ISO 9660 CD image"},
      {root / "other.dat", "", "", "the CD image other.dat (volume OTHER GAME) is not the original Kolt CD"},
      {root / "missing", "", "", ""},
      {fs::path(), "", "", ""},
  };
  for (const Case& c : cases) {
    // The problem text is compared in full, so rewording a message in open_cd_source means
    // changing the table too.
    const CdSourceSpec spec = open_cd_source(c.picked);
    EXPECT_EQ(spec.folder, c.folder) << c.picked;
    EXPECT_EQ(spec.image, c.image) << c.picked;
    EXPECT_EQ(spec.problem, c.problem) << c.picked;
  }
}

TEST(CdFinder, DescribesTheSource) {
  EXPECT_EQ(describe_cd_source({"/media/cd", "", ""}), "CD folder /media/cd");
  EXPECT_EQ(describe_cd_source({"", "/home/me/kolt.iso", ""}), "CD image /home/me/kolt.iso");
}

}  // namespace
}  // namespace vorn
