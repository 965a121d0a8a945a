/*
 * Checks the ISO 9660 reader, the cue sheet parser and the byte sources on images built in memory
 * and written to a temporary folder. Most tests follow one path: build an image, patch bytes if a
 * fault is wanted, write it, open it, then find, list, read or extract. Patches are made on plain
 * 2048-byte blocks, before any wrapping into raw sectors, so their offsets hold in each layout.
 * Opening succeeds on images with broken directories; those faults show up when a directory or
 * file is used.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "dos/cd/iso9660.hpp"
#include "dos/files/byte_source.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/iso_builder.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using fixtures::build_iso;
using fixtures::bytes_of;
using fixtures::ByteWriter;
using fixtures::IsoFile;
using fixtures::put_both32;

// Data bytes per sector in all the layouts, and the unit in which extents are counted.
constexpr std::size_t kBlock = 2048;
constexpr std::size_t kRootAt = 18 * kBlock;  // our builder puts the root directory at block 18

// i * 7 alone repeats every 256 bytes, which would make all blocks equal and hide a read from the
// wrong one. Adding i / 2048 sets them apart: byte 0 is 0, byte 2048 is 1.
std::vector<std::uint8_t> big_contents(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 2048);
  return out;
}

// Covers a file in the root, one two directories down, an empty one, and one of 5000 bytes that
// fills two blocks and 904 bytes of a third.
std::vector<IsoFile> sample_tree() {
  return {{"README.TXT", bytes_of("hello")},
          {"KOLT/LEVELS.DAT", big_contents(5000)},
          {"KOLT/LEVEL01/LEVEL01.MAP", bytes_of("map")},
          {"KOLT/EMPTY.DAT", {}}};
}

// Block n starts at n * sector_size + data_offset in the file. With {2352, 16}, block 16 is at 16
// * 2352 + 16 = 37648.
struct Layout {
  std::uint32_t sector_size;
  std::uint32_t data_offset;
};

// A plain 2048-byte image has nothing around its blocks and is returned as it is.
std::vector<std::uint8_t> in_layout(const std::vector<std::uint8_t>& iso, Layout l) {
  return l.sector_size == 2048 ? iso : fixtures::iso_to_raw(iso, l.sector_size, l.data_offset);
}

// The same checks on an image of ours and one mastered by genisoimage, in all four sector layouts.
void check_image(const fs::path& path, Layout layout, const std::string& volume) {
  // A failed ASSERT returns from this helper only, not from the test that called it, so callers
  // should not rely on its checks in later steps.
  CdImage image;
  auto opened = image.open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(image.sector_size(), layout.sector_size);
  EXPECT_EQ(image.data_offset(), layout.data_offset);
  EXPECT_EQ(image.volume_id(), volume);

  auto root = image.read_directory(image.root());
  ASSERT_TRUE(root.ok()) << root.error();
  std::vector<std::string> names;
  for (const CdDirEntry& e : root.value()) names.push_back(e.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "KOLT"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "README.TXT"), names.end());

  // Lower case finds the upper-case names; the recorded ";1" does not get in the way.
  auto levels = image.find("kolt/levels.dat");
  ASSERT_TRUE(levels.ok()) << levels.error();
  EXPECT_EQ(levels->name, "LEVELS.DAT");
  EXPECT_FALSE(levels->is_directory);
  auto data = image.read_file(levels.value());
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data.value(), big_contents(5000));

  // A range across a block boundary.
  std::vector<char> range(100);
  // Bytes 2000 to 2099 take 48 from the first block and 52 from the second. In the raw layouts the
  // bytes between the two data areas have to be skipped.
  ASSERT_TRUE(image.read(levels.value(), 2000, range.data(), range.size()));
  EXPECT_TRUE(std::equal(range.begin(), range.end(), big_contents(5000).begin() + 2000,
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  // 4950 + 100 runs past the 5000-byte file, so the read fails as a whole and is not shortened. A
  // read of no bytes exactly at the end is still allowed.
  EXPECT_FALSE(image.read(levels.value(), 4950, range.data(), range.size()));
  EXPECT_TRUE(image.read(levels.value(), 5000, range.data(), 0));

  // Slashes at either end of a path are ignored, even after a file name.
  auto map = image.find("/KOLT/LEVEL01/level01.map/");
  ASSERT_TRUE(map.ok()) << map.error();
  EXPECT_EQ(image.read_file(map.value()).value(), bytes_of("map"));
  auto empty = image.find("KOLT/EMPTY.DAT");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(image.read_file(empty.value()).value().empty());

  // The empty path stands for the root directory itself.
  auto root_again = image.find("");
  ASSERT_TRUE(root_again.ok());
  EXPECT_TRUE(root_again->is_directory);
  EXPECT_EQ(root_again->extent, image.root().extent);

  auto missing = image.find("KOLT/NOPE.DAT");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "KOLT/NOPE.DAT is not on the disc");
  // The error names the component that is not a directory, while the one above gives the whole
  // path asked for.
  auto below_file = image.find("README.TXT/X");
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error(), "README.TXT is not a directory");
}

// Runs each test below once per sector layout.
class CdImageLayouts : public testing::TestWithParam<Layout> {};

TEST_P(CdImageLayouts, OurImageOpensListsFindsAndReads) {
  test::TempDir dir;
  fixtures::IsoOptions options;
  // The trailing spaces are expected to be gone from volume_id(), as the field is padded with
  // spaces on disc.
  options.volume_id = "SAMPLE DISC  ";
  const auto path = dir / "disc.bin";
  ByteWriter::write_file(path, in_layout(build_iso(sample_tree(), options), GetParam()));
  check_image(path, GetParam(), "SAMPLE DISC");
}

// Guards against our builder and the reader sharing the same mistake, by reading an image that
// another program made.
TEST_P(CdImageLayouts, MasteredImageOpensListsFindsAndReads) {
  if (!fixtures::genisoimage_available()) GTEST_SKIP() << "genisoimage is not installed";
  test::TempDir dir;
  for (const IsoFile& f : sample_tree()) ByteWriter::write_file(dir / "tree" / f.path, f.data);
  fixtures::make_iso_with_genisoimage(dir / "tree", dir / "made.iso", "MASTERED");
  const auto path = dir / "made.img";
  // The tool's plain image is wrapped here, so the raw layouts are covered as well.
  ByteWriter::write_file(path, in_layout(fixtures::read_bytes(dir / "made.iso"), GetParam()));
  check_image(path, GetParam(), "MASTERED");
}

// Two layouts share the sector size 2352 and differ only in where the data starts, so the size
// alone cannot identify a layout.
INSTANTIATE_TEST_SUITE_P(All, CdImageLayouts,
                         testing::Values(Layout{2048, 0}, Layout{2352, 16}, Layout{2352, 24}, Layout{2336, 8}),
                         [](const auto& info) {
                           // Both numbers are needed to keep the names unique: s2352_o16 and
                           // s2352_o24.
                           return fmt::format("s{}_o{}", info.param.sector_size, info.param.data_offset);
                         });

// A layout is probed only when the file holds 17 of its sectors; smaller files are not images.
TEST(CdImage, ProbesOnlyLayoutsTheFileIsLargeEnoughFor) {
  // Just the volume descriptor: 17 blocks.
  std::vector<std::uint8_t> pvd_only = build_iso({});
  // This cuts off the root directory at block 18, so a successful open also shows that opening
  // does not read it.
  pvd_only.resize(17 * kBlock);
  struct Case {
    Layout layout;
    std::size_t size;
    bool opens;
  };
  // The limits are 17 * 2048 = 34816, 17 * 2336 = 39712 and 17 * 2352 = 39984, with sizes one byte
  // short beside them. A file of 39983 bytes still has room for the two smaller layouts, but its
  // descriptor is not where they look for it.
  const Case cases[] = {
      {{2048, 0}, 34815, false}, {{2048, 0}, 34816, true},  {{2336, 8}, 39711, false},
      {{2336, 8}, 39712, true},  {{2352, 16}, 39983, false}, {{2352, 16}, 39984, true},
      {{2352, 24}, 39984, true},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    auto bytes = in_layout(pvd_only, c.layout);
    // Drops the last byte in the cases one short of the limit; the descriptor's leading bytes stay
    // intact.
    bytes.resize(c.size);
    ByteWriter::write_file(dir / "probe.iso", bytes);
    CdImage image;
    auto opened = image.open(dir / "probe.iso");
    EXPECT_EQ(opened.ok(), c.opens) << c.layout.sector_size << "/" << c.layout.data_offset << " size " << c.size;
    if (opened.ok()) {
      EXPECT_EQ(image.sector_size(), c.layout.sector_size);
      EXPECT_EQ(image.data_offset(), c.layout.data_offset);
    } else {
      EXPECT_EQ(opened.error(), "probe.iso is not an ISO 9660 CD image");
    }
  }
}

TEST(CdImage, OpenErrorsNameTheFile) {
  test::TempDir dir;
  CdImage image;
  auto missing = image.open(dir / "gone.iso");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "gone.iso is missing");
  // 40000 bytes is above the largest limit, 39984, so this file is refused for its contents.
  ByteWriter::write_file(dir / "text.iso", std::vector<std::uint8_t>(40000, 'x'));
  auto not_iso = image.open(dir / "text.iso");
  ASSERT_FALSE(not_iso.ok());
  EXPECT_EQ(not_iso.error(), "text.iso is not an ISO 9660 CD image");
}

// Covers what parse_cue_sheet returns: the data file beside the sheet, or an empty path when no
// FILE line gives a name.
TEST(CueSheet, TheFirstFileLineNamesTheDataFile) {
  test::TempDir dir;
  ByteWriter::write_text(dir / "my disc.bin", "x");
  ByteWriter::write_text(dir / "track.bin", "x");
  ByteWriter::write_text(dir / "upper.img", "x");
  struct Case {
    const char* sheet;
    fs::path expected;
  };
  // The keyword may be in either case, the name may be quoted or bare, and lines may end in CRLF.
  // A FILE line with an empty name is passed over for the next one. A name with no file behind it
  // is still returned, so that the caller can say what is missing.
  const Case cases[] = {
      {"file \"my disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n", dir / "my disc.bin"},
      {"REM made by hand\nFILE track.bin BINARY\n", dir / "track.bin"},
      {"FILE \"track.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n", dir / "track.bin"},
      {"FILE \"UPPER.IMG\" BINARY\n", dir / "upper.img"},  // found in another case beside the sheet
      {"FILE \"\" BINARY\nFILE track.bin BINARY\nFILE other.bin BINARY\n", dir / "track.bin"},
      {"FILE \"missing.bin\" BINARY\n", dir / "missing.bin"},
      {"TRACK 01 MODE1/2352\nFILE\n", fs::path()},
      {"", fs::path()},
  };
  for (const Case& c : cases) {
    // The same sheet is overwritten for each case; its upper-case extension has to be recognised
    // too.
    ByteWriter::write_text(dir / "disc.CUE", c.sheet);
    EXPECT_EQ(parse_cue_sheet(dir / "disc.CUE"), c.expected) << c.sheet;
  }
  // A path without the cue extension comes back unchanged, and nothing needs to exist there. A
  // missing cue sheet gives an empty path.
  EXPECT_EQ(parse_cue_sheet(dir / "disc.iso"), dir / "disc.iso");
  EXPECT_EQ(parse_cue_sheet(dir / "absent.cue"), fs::path());
}

TEST(CueSheet, OpensItsImageAndReportsWhatIsWrong) {
  test::TempDir dir;
  ByteWriter::write_file(dir / "data.bin", fixtures::iso_to_raw(build_iso(sample_tree()), 2352, 16));
  ByteWriter::write_text(dir / "good.cue", "FILE \"DATA.BIN\" BINARY\n  TRACK 01 MODE1/2352\n");
  ByteWriter::write_text(dir / "lost.cue", "FILE \"lost.bin\" BINARY\n");
  ByteWriter::write_text(dir / "none.cue", "TRACK 01 MODE1/2352\n");
  CdImage image;
  auto good = image.open(dir / "good.cue");
  ASSERT_TRUE(good.ok()) << good.error();
  // After opening through a sheet, data_path() is the file found on disk, with its own spelling
  // and not the sheet's DATA.BIN.
  EXPECT_EQ(image.data_path(), dir / "data.bin");
  EXPECT_TRUE(image.find("KOLT/LEVELS.DAT").ok());
  CdImage other;
  // When the data file is missing the message names that file; when the sheet has no FILE line it
  // names the sheet.
  EXPECT_EQ(other.open(dir / "lost.cue").error(), "lost.bin is missing");
  EXPECT_EQ(other.open(dir / "none.cue").error(), "none.cue names no data file");
}

TEST(CdImage, ListsDirectoriesWhoseRecordsSkipTheEndOfABlock) {
  // 80 records of 44 bytes do not fit one block: the builder pads the first block's tail.
  std::vector<IsoFile> files;
  for (int i = 0; i < 80; ++i) files.push_back({fmt::format("FILE{:04}.DAT", i), bytes_of(fmt::format("{}", i))});
  // Differs from the first name in case only, so a lookup that ignores case has two candidates.
  files.push_back({"file0000.dat", bytes_of("second spelling")});
  test::TempDir dir;
  ByteWriter::write_file(dir / "many.iso", build_iso(files));
  CdImage image;
  ASSERT_TRUE(image.open(dir / "many.iso").ok());
  auto listing = image.read_directory(image.root());
  ASSERT_TRUE(listing.ok()) << listing.error();
  // 80 numbered files and the second spelling: the listing keeps both and leaves out the
  // directory's entries for itself and its parent.
  ASSERT_EQ(listing->size(), 81u);
  // Position 79 holds the 80th file, so the order on disc survives the step to the next block.
  EXPECT_EQ(listing->at(79).name, "FILE0079.DAT");
  // Two names that differ only in case: the one recorded first wins.
  auto first = image.find("File0000.dat");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(image.read_file(first.value()).value(), bytes_of("0"));
}

TEST(CdImage, NamesWithoutExtensionLoseTheirDot) {
  auto iso = build_iso({{"NOEXT", bytes_of("n")}});
  // Record the name as the mastering tools do for a name without extension: "NOEXT.;1".
  ASSERT_EQ(iso[kRootAt + 68 + 32], 7);
  iso[kRootAt + 68 + 32] = 8;
  std::copy_n("NOEXT.;1", 8, iso.begin() + kRootAt + 68 + 33);
  // 33 + 8 = 41 bytes, padded to an even 42. The record can grow in place because no other record
  // follows it.
  iso[kRootAt + 68] = 42;
  test::TempDir dir;
  ByteWriter::write_file(dir / "x.iso", iso);
  CdImage image;
  ASSERT_TRUE(image.open(dir / "x.iso").ok());
  auto listing = image.read_directory(image.root());
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(listing->at(0).name, "NOEXT");
}

TEST(CdImage, RefusesCorruptDirectoryRecords) {
  // The first child record sits at byte 68 of the root directory.
  const std::function<void(std::vector<std::uint8_t>&)> patches[] = {
      [](auto& iso) { iso[kRootAt + 68] = 20; },        // shorter than a record can be
      [](auto& iso) { iso[kRootAt + 68 + 32] = 200; },  // identifier longer than its record
      [](auto& iso) { put_both32(iso, 16 * kBlock + 156 + 10, 100); },  // a record running past the directory
  };
  for (const auto& patch : patches) {
    // A fresh image for each patch, so that the faults do not add up.
    auto iso = build_iso({{"A.DAT", bytes_of("a")}});
    // The third patch shortens the root's length in the volume descriptor to 100 bytes. After the
    // first 68 only 32 are left, fewer than the 40 that the record for "A.DAT;1" takes.
    patch(iso);
    test::TempDir dir;
    ByteWriter::write_file(dir / "bad.iso", iso);
    CdImage image;
    // Opening still works, as the child records are not checked until the directory is listed.
    ASSERT_TRUE(image.open(dir / "bad.iso").ok());
    auto listing = image.read_directory(image.root());
    ASSERT_FALSE(listing.ok());
    EXPECT_EQ(listing.error(), "corrupt directory record");
  }
}

// Extents and sizes come from the disc: one beyond the image fails as a read error, without
// allocating what the record claims.
TEST(CdImage, SizesBeyondTheImageAreReadErrors) {
  for (Layout layout : {Layout{2048, 0}, Layout{2352, 24}}) {
    auto iso = build_iso({{"HUGE.DAT", bytes_of("abc")}, {"FAR.DAT", bytes_of("def")}});
    // Offset 10 in a record is the file's size, and offset 2 is its first block.
    put_both32(iso, kRootAt + 68 + 10, 0xFFFFFFFFu);            // HUGE.DAT claims 4 GiB
    // The HUGE.DAT record takes 33 + 10 bytes, padded to 44, so the next one starts 44 further on.
    put_both32(iso, kRootAt + 68 + 44 + 2, 0x7FFFFFF0u);        // FAR.DAT lies far past the end
    test::TempDir dir;
    ByteWriter::write_file(dir / "sizes.iso", in_layout(iso, layout));
    CdImage image;
    ASSERT_TRUE(image.open(dir / "sizes.iso").ok());
    auto huge = image.find("HUGE.DAT");
    ASSERT_TRUE(huge.ok());
    auto read = image.read_file(huge.value());
    ASSERT_FALSE(read.ok());
    // The plain layout reports the file's first sector, while the raw layout gets two sectors
    // further before it fails.
    EXPECT_EQ(read.error(), fmt::format("HUGE.DAT: read error at sector {}", huge->extent + (layout.sector_size == 2048 ? 0 : 2)));
    char byte;
    // The false size does not spoil the bytes that exist. The next read lies within the claimed
    // size but beyond the image, so it fails as well.
    EXPECT_TRUE(image.read(huge.value(), 0, &byte, 1));
    EXPECT_FALSE(image.read(huge.value(), 0xFFFFFF00u, &byte, 1));
    auto far = image.find("FAR.DAT");
    ASSERT_TRUE(far.ok());
    // 2147483632 is the patched extent 0x7FFFFFF0: the very first sector is out of reach in both
    // layouts.
    EXPECT_EQ(image.read_file(far.value()).error(), "FAR.DAT: read error at sector 2147483632");
  }
}

TEST(CdImage, ExtractsATreeAndRefusesNamesThatLeaveIt) {
  test::TempDir dir;
  ByteWriter::write_file(dir / "tree.iso", build_iso(sample_tree()));
  CdImage image;
  ASSERT_TRUE(image.open(dir / "tree.iso").ok());
  auto kolt = image.find("KOLT");
  ASSERT_TRUE(kolt.ok());
  // The contents of KOLT go straight into the destination, with no KOLT folder in between.
  ASSERT_TRUE(image.extract_tree(kolt.value(), dir / "out").ok());
  EXPECT_EQ(fixtures::read_bytes(dir / "out" / "LEVELS.DAT"), big_contents(5000));
  EXPECT_EQ(fixtures::read_bytes(dir / "out" / "LEVEL01" / "LEVEL01.MAP"), bytes_of("map"));
  EXPECT_EQ(fs::file_size(dir / "out" / "EMPTY.DAT"), 0u);

  // Identifiers patched into names that would leave the destination: "..", "X/", "\X", "..\0".
  for (std::string_view id : {std::string_view("..;1", 4), std::string_view("X/;1", 4), std::string_view("\\X;1", 4),
                              std::string_view("..\0;", 4)}) {
    // "AB;1" is four characters long, like each replacement, so the name can be swapped without
    // touching the record's length.
    auto iso = build_iso({{"SUB/AB", bytes_of("escaped")}});
    const std::size_t sub_records = 19 * kBlock;  // SUB's directory follows the root
    // Stops the test if the builder's block order changes and the patch would land somewhere else.
    ASSERT_EQ(iso[sub_records + 68 + 32], 4);
    std::copy(id.begin(), id.end(), iso.begin() + sub_records + 68 + 33);
    test::TempDir inner;
    ByteWriter::write_file(inner / "evil.iso", iso);
    CdImage evil;
    ASSERT_TRUE(evil.open(inner / "evil.iso").ok());
    // The destination is one level below dest, so a name that climbs out would still land in the
    // temporary folder, where the count below finds it.
    auto status = evil.extract_tree(evil.find("SUB").value(), inner / "dest" / "SUB");
    EXPECT_FALSE(status.ok()) << id;
    EXPECT_FALSE(fs::exists(inner / "dest" / "X"));
    EXPECT_FALSE(fs::exists(inner / "dest" / ".." / "escaped"));
    // Counts regular files only, so folders that extraction created before it refused the name do
    // not matter.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(inner.path()))
      if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 1u) << "only the image itself";
  }
}

TEST(CdImage, ExtractRefusesADirectoryThatContainsItself) {
  auto iso = build_iso({{"SUB/A.DAT", bytes_of("a")}});
  // Offset 2 is the extent: SUB now lists the root's own records, which contain SUB again. Without
  // a record of the directories already visited, extraction would go down for ever.
  put_both32(iso, kRootAt + 68 + 2, 18);  // SUB points back at the root
  test::TempDir dir;
  ByteWriter::write_file(dir / "loop.iso", iso);
  CdImage image;
  ASSERT_TRUE(image.open(dir / "loop.iso").ok());
  // Extraction starts at the root, so block 18 is already taken when SUB is reached, and the error
  // names SUB.
  auto status = image.extract_tree(image.root(), dir / "out");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "SUB: directory appears twice on the disc");
}

TEST(ByteSource, FileSourceReadsRangesInsideTheFile) {
  test::TempDir dir;
  ByteWriter::write_file(dir / "ten.bin", bytes_of("0123456789"));
  // A file that cannot be opened gives a null source, so callers have to test the pointer before
  // use.
  EXPECT_EQ(open_file_source(dir / "absent.bin"), nullptr);
  auto source = open_file_source(dir / "ten.bin");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->size(), 10u);
  char buf[16] = {};
  EXPECT_TRUE(source->read_at(5, buf, 0));
  EXPECT_TRUE(source->read_at(6, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "6789");
  // 6 + 4 ends exactly at byte 10 and is allowed; 6 + 5 goes one past it.
  EXPECT_FALSE(source->read_at(6, buf, 5));
  // The largest 64-bit offset plus 1 wraps round to 0, so a bounds check that simply adds offset
  // and length would let this through.
  EXPECT_FALSE(source->read_at(~0ull, buf, 1));
  EXPECT_TRUE(source->read_at(0, buf, 3));  // a failed read does not spoil the next
  EXPECT_EQ(std::string(buf, 3), "012");
  // Something that is not a regular file (a folder here) is no source: it has no size to read in.
  EXPECT_EQ(open_file_source(dir.path()), nullptr);
}

TEST(ByteSource, CdSourceStopsAtTheEndOfItsFile) {
  test::TempDir dir;
  ByteWriter::write_file(dir / "s.iso", build_iso({{"A.DAT", bytes_of("abcdef")}, {"B.DAT", bytes_of("ghij")}}));
  // The image is held by a shared_ptr, which is also what CdSource is given to read through.
  auto image = std::make_shared<CdImage>();
  ASSERT_TRUE(image->open(dir / "s.iso").ok());
  CdSource source(image, image->find("A.DAT").value());
  EXPECT_EQ(source.size(), 6u);
  char buf[8] = {};
  // 2 + 4 reaches the file's end at 6 exactly.
  EXPECT_TRUE(source.read_at(2, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_FALSE(source.read_at(2, buf, 5));  // the image has more bytes there, the file does not
  EXPECT_TRUE(source.read_at(6, buf, 0));
}

}  // namespace
}  // namespace vorn
