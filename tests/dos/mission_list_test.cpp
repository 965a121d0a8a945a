/*
 * Catalogue rows are written to a LEVELS.DAT in a temporary install and read back as missions, in
 * file order. A row is kept even when its map cannot be located; an empty map_path then marks it.
 * Map names come from the file's contents, so they must pass is_safe_level_file_name before they
 * may lead to a path. A separate lookup finds the row belonging to a given map and returns its two
 * fort strengths.
 */
#include <gtest/gtest.h>

#include "dos/level/mission_list.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::LevelsRow;

TEST(MissionList, CatalogueRowsAndMapPaths) {
  test::TempDir dir;
  // The folder and file are spelled differently from the row's LEVEL06.MAP, and map_path must
  // return the spelling on disk.
  fixtures::ByteWriter::write_file(dir / "Level06" / "level06.map", std::vector<std::uint8_t>(10, 1));
  LevelsRow first{"ABCDEFGHIJKLMNOPQRST", "LEVEL06.MAP"};  // a 20-character title has no terminator
  first.planet = 3;
  LevelsRow missing{"GONE", "LEVEL09.MAP"};
  LevelsRow nameless{"NO MAP", ""};
  auto bytes = fixtures::levels_dat({first, missing, nameless});
  bytes.resize(bytes.size() + 239);  // a partial row is ignored
  fixtures::ByteWriter::write_file(dir / "levels.dat", bytes);

  auto missions = read_levels_dat(dir.path());
  ASSERT_EQ(missions.size(), 3u);
  EXPECT_EQ(missions[0].number, 0);
  EXPECT_EQ(missions[0].title, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(missions[0].map_name, "LEVEL06.MAP");
  EXPECT_EQ(missions[0].planet, 3);
  EXPECT_EQ(missions[0].map_path, dir / "Level06" / "level06.map");
  EXPECT_EQ(missions[1].number, 1);
  EXPECT_TRUE(missions[1].map_path.empty());
  EXPECT_TRUE(missions[2].map_path.empty());

  auto one = fixtures::levels_dat({first});
  // Rows are 240 bytes long, so 479 is one byte short of two rows and still yields one.
  one.resize(479);
  EXPECT_EQ(parse_levels_dat(one, {}).size(), 1u);
  EXPECT_TRUE(read_levels_dat(dir / "nowhere").empty());
}

TEST(MissionList, NamesFromTheFileStayInTheInstall) {
  test::TempDir dir;
  const auto install = dir / "install";
  // Files that a climbing or absolute name would reach if it were followed.
  fixtures::ByteWriter::write_file(dir / "OUTSIDE" / "OUTSIDE.MAP", std::vector<std::uint8_t>(4, 1));
  // A/B.MAP exists inside the install, yet the names that spell it with a separator are refused
  // too: a row may hold a bare file name, never a path.
  fixtures::ByteWriter::write_file(install / "A" / "B.MAP", std::vector<std::uint8_t>(4, 1));
  std::vector<LevelsRow> rows;
  for (const char* name : {"../OUTSIDE.MAP", "..", "/tmp/X.MAP", "A\\B.MAP", "C:B.MAP", "A/B.MAP"}) rows.push_back({"T", name});
  rows.push_back({"T", ".."});
  fixtures::ByteWriter::write_file(install / "LEVELS.DAT", fixtures::levels_dat(rows));
  for (const MissionEntry& e : read_levels_dat(install)) EXPECT_TRUE(e.map_path.empty()) << e.map_name;

  for (const char* bad : {"", ".", "..", "../X.MAP", "A/B", "A\\B", "C:X"}) EXPECT_FALSE(is_safe_level_file_name(bad)) << bad;
  EXPECT_TRUE(is_safe_level_file_name("LEVEL06.MAP"));
}

TEST(MissionList, FortStrengthsOfTheMapsRow) {
  test::TempDir dir;
  LevelsRow other{"OTHER", "LEVEL01.MAP"};
  // The other row comes first with a different strength, so taking the first row regardless of its
  // name would fail the checks.
  other.computer_fort = 1;
  LevelsRow row{"MINE", "level06.map"};
  row.computer_fort = 100;
  row.human_fort = 250;
  fixtures::ByteWriter::write_file(dir / "LEVELS.DAT", fixtures::levels_dat({other, row}));
  // The row is matched by file name without regard to case. No map was written here, so the name
  // alone decides.
  auto strengths = find_levels_dat_row(dir.path(), dir / "LEVEL06" / "LEVEL06.MAP");
  ASSERT_TRUE(strengths);
  // 99 is 11 × 9 and 243 is 27 × 9, the largest multiples of 9 not above the stored 100 and 250.
  EXPECT_EQ(strengths->computer, 99);
  EXPECT_EQ(strengths->human, 243);
  EXPECT_FALSE(find_levels_dat_row(dir.path(), "LEVEL07.MAP"));
  EXPECT_FALSE(find_levels_dat_row(dir / "missing", "LEVEL06.MAP"));
}

}  // namespace
}  // namespace vorn
