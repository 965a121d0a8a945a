/*
 * Small level folders are written to a temporary directory with the fixture writers, loaded
 * through load_dos_level, and compared field by field and log line by log line. The map file alone
 * decides whether a level comes back; the digits in its name select the companion files, which
 * then fill the lists and the settings. A companion that is missing or too short leaves its list
 * empty or its settings at their defaults. The tile-info checks at the end stand apart: they load
 * a table of fixed-size records and tell a wrong size from a file that cannot be opened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dos/files/install.hpp"
#include "dos/level/dos_level.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::ByteWriter;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// These are the values a level holds when no usable settings were read: the CPU player file is
// missing, was not looked for, is too short, or has zero in the setting's byte.
void expect_default_settings(const DosLevel& level) {
  EXPECT_EQ(level.build_rate, 16);
  EXPECT_EQ(level.squad_cap, 50);
  EXPECT_EQ(level.ai_aggression, 70);
  EXPECT_EQ(level.ai_strength_bias, 50);
  EXPECT_EQ(level.ai_extra, 10);
}

TEST(DosLevelBundle, CompanionsFoundWhateverTheirCase) {
  test::TempDir dir;
  const auto folder = dir / "Level06";
  // The spellings are mixed on purpose, so a lookup by one fixed case would miss files on a
  // case-sensitive file system. What ties them together is the 06 in the map's name.
  ByteWriter::write_file(folder / "level06.map", fixtures::DosMapWriter(64, 64).fort(5, 5, true).build());
  ByteWriter::write_file(folder / "Build06.dat", fixtures::buildings_file({{16, 32, 1, 0, 0, 0, 0}}));
  ByteWriter::write_file(folder / "object06.DAT", fixtures::objects_file({{1, 1, 5, 0xFF, 0}, {2, 2, 6, 0xFF, 0}}));
  ByteWriter::write_file(folder / "BRIDGE06.DAT", fixtures::bridges_file({{16, 16, 32, 32}}));
  fixtures::CpuPlayerWriter cpu;
  // The five settings arrive in the order they are checked below: 30 for build_rate, 40 for
  // squad_cap, 0 for ai_aggression, 200 for ai_strength_bias and 255 for ai_extra.
  cpu.territory(0, 1, 1, 9, 9, 2, 2).start_group(0, 16, 16, 1).settings(30, 40, 0, 200, 255);
  ByteWriter::write_file(folder / "cpuplr06.dat", cpu.build());

  test::LogCapture log;
  std::optional<DosLevel> level = load_dos_level(folder / "level06.map");
  ASSERT_TRUE(level);
  EXPECT_TRUE(level->loaded);
  // The name is upper-cased from level06, while the path keeps the spelling it was given.
  EXPECT_EQ(level->name, "LEVEL06");
  EXPECT_EQ(level->path, folder / "level06.map");
  EXPECT_EQ(level->map.width, 64);
  EXPECT_EQ(level->map.forts.size(), 1u);
  EXPECT_EQ(level->buildings.size(), 1u);
  EXPECT_EQ(level->objects.size(), 2u);
  EXPECT_EQ(level->bridges.size(), 1u);
  EXPECT_EQ(level->territories.size(), 1u);
  EXPECT_EQ(level->start_groups.size(), 1u);
  EXPECT_EQ(level->build_rate, 30);
  EXPECT_EQ(level->squad_cap, 40);
  EXPECT_EQ(level->ai_aggression, 70);  // a zero byte keeps the default
  EXPECT_EQ(level->ai_strength_bias, 200);
  EXPECT_EQ(level->ai_extra, 255);  // unsigned
  // The log names the file as it is spelled on disk, not in upper case.
  EXPECT_THAT(log.texts(), Contains("dos buildings: 1 valid out of 1 slots in Build06.dat"));
  EXPECT_THAT(log.texts(), Contains("dos start groups: 1 valid from cpuplr06.dat"));
}

TEST(DosLevelBundle, OnlyTheMapIsRequired) {
  test::TempDir dir;
  test::LogCapture log;
  EXPECT_FALSE(load_dos_level(dir / "LEVEL06" / "LEVEL06.MAP"));
  EXPECT_THAT(log.texts(), Contains(HasSubstr("dos map: cannot open")));

  // Companions all missing: empty lists, one warning each, defaults kept.
  ByteWriter::write_file(dir / "LEVEL06" / "LEVEL06.MAP", fixtures::DosMapWriter().build());
  log.clear();
  std::optional<DosLevel> level = load_dos_level(dir / "LEVEL06" / "LEVEL06.MAP");
  ASSERT_TRUE(level);
  EXPECT_TRUE(level->buildings.empty() && level->objects.empty() && level->bridges.empty());
  expect_default_settings(*level);
  for (const char* prefix : {"dos buildings: cannot open", "dos objects: cannot open", "dos bridges: cannot open",
                             "dos territories: cannot open", "dos start groups: cannot open"})
    EXPECT_THAT(log.texts(), Contains(HasSubstr(prefix)));

  // A name without digits reads no companions at all.
  ByteWriter::write_file(dir / "MYLEVEL.MAP", fixtures::DosMapWriter().build());
  // A valid building waits under the name an empty digit string would lead to, so the empty list
  // below shows that the lookup was skipped and did not merely fail.
  ByteWriter::write_file(dir / "BUILD.DAT", fixtures::buildings_file({{1, 1, 1, 0, 0, 0, 0}}));
  // Without this clear, the warnings of the previous load would still be captured and the final
  // "cannot open" check would fail.
  log.clear();
  level = load_dos_level(dir / "MYLEVEL.MAP");
  ASSERT_TRUE(level);
  EXPECT_TRUE(level->buildings.empty());
  expect_default_settings(*level);
  EXPECT_THAT(log.texts(), Not(Contains(HasSubstr("cannot open"))));
}

TEST(DosLevelBundle, DigitsAndSettingsThreshold) {
  EXPECT_EQ(dos_level_digits("LEVEL06"), "06");
  // Digits are gathered across the whole name, not just from its end, so L1EVEL2 pairs with
  // CPUPLR12.DAT further down.
  EXPECT_EQ(dos_level_digits("L1EVEL2"), "12");
  EXPECT_EQ(dos_level_digits("MYLEVEL"), "");

  test::TempDir dir;
  ByteWriter::write_file(dir / "L1EVEL2.MAP", fixtures::DosMapWriter().build());
  fixtures::CpuPlayerWriter cpu;
  // Byte 2,210 is build_rate and lies inside the 2,216-byte file, yet it must be ignored: the
  // settings are taken together or not at all.
  cpu.settings(0, 0, 0, 0, 0).byte(2'210, 9).file_size(2'216);
  ByteWriter::write_file(dir / "CPUPLR12.DAT", cpu.build());
  std::optional<DosLevel> level = load_dos_level(dir / "L1EVEL2.MAP");
  ASSERT_TRUE(level);
  expect_default_settings(*level);  // 2,216 bytes are too few for the settings
  // Writing offset 2,216, the squad_cap byte, makes the file long enough. Now the 9 stored earlier
  // counts as well, while the zero settings still mean their defaults.
  cpu.byte(2'216, 30);
  ByteWriter::write_file(dir / "CPUPLR12.DAT", cpu.build());
  level = load_dos_level(dir / "L1EVEL2.MAP");
  EXPECT_EQ(level->squad_cap, 30);
  EXPECT_EQ(level->build_rate, 9);
}

TEST(TileInfo, SizeAndRecords) {
  test::TempDir dir;
  auto bytes = fixtures::tileinfo_file({0}, {5});
  // Records are 12 bytes long, so record 7 starts at byte 84. Bytes 9 and 10 form a little-endian
  // word, 0x34 then 0x12 giving 0x1234, and byte 6 is unsigned, so 200 stays 200.
  bytes[12 * 7 + 1] = 2;
  bytes[12 * 7 + 9] = 0x34;
  bytes[12 * 7 + 10] = 0x12;
  bytes[12 * 7 + 6] = 200;
  ByteWriter::write_file(dir / "city.tileinfo", bytes);
  TileInfoResult table = load_tileinfo(dir / "city.tileinfo", 4);
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table.table->terrain, 4);
  EXPECT_FALSE(table.table->records[0].passable);
  EXPECT_TRUE(table.table->records[5].road);
  EXPECT_TRUE(table.table->records[7].passable);
  EXPECT_EQ(table.table->records[7].word_9, 0x1234);
  EXPECT_EQ(table.table->records[7].value_6, 200);
  EXPECT_TRUE(table.table->records[479].passable);

  // A whole table is 480 × 12 = 5,760 bytes, and one byte either way is refused. An empty file
  // opens, so it counts as a wrong size and not as a failed open.
  for (std::size_t size : {5'759u, 5'761u, 0u}) {
    bytes.resize(size);
    ByteWriter::write_file(dir / "bad.tileinfo", bytes);
    TileInfoResult bad = load_tileinfo(dir / "bad.tileinfo", 0);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error, TileInfoError::wrong_size) << size;
  }
  EXPECT_EQ(load_tileinfo(dir / "none.tileinfo", 0).error, TileInfoError::open_failed);
  // A folder can exist at the path and still not be readable as a file, so it gives the same error
  // as a missing one.
  EXPECT_EQ(load_tileinfo(dir.path(), 0).error, TileInfoError::open_failed);
  EXPECT_EQ(tileinfo_file_name(1), "volcanic.tileinfo");
  EXPECT_EQ(tileinfo_file_name(5), "");
}

}  // namespace
}  // namespace vorn
