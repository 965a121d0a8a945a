#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos/level/dos_map.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::DosMapWriter;
using ::testing::Contains;
using ::testing::HasSubstr;

DosMap parse_ok(const std::vector<std::uint8_t>& bytes) {
  Result<DosMap> map = parse_dos_map(bytes);
  EXPECT_TRUE(map.ok()) << (map.ok() ? "" : map.error());
  return std::move(map).value();
}

TEST(DosMapFile, SizesDecideWhatIsRead) {
  // 42,896 bytes is refused; 42,897 holds every rock group, both labels and both grids.
  EXPECT_EQ(parse_dos_map(DosMapWriter().file_size(42'896).build()).error(), "file too small (42896)");
  DosMap smallest = parse_ok(DosMapWriter(10, 12).labels("JUNGLE5", "VINES").tile(9, 11, 7, 0).build());
  EXPECT_EQ(smallest.label_1, "JUNGLE5");
  EXPECT_EQ(smallest.label_2, "VINES");
  EXPECT_EQ(smallest.name, "JUNGLE5");
  EXPECT_EQ(smallest.terrain, 3);
  ASSERT_EQ(smallest.tiles.size(), 120u);
  EXPECT_EQ(smallest.tiles[11 * 10 + 9], 7);
  EXPECT_EQ(smallest.tile_grid.size(), kDosMapGridBytes);
  EXPECT_EQ(smallest.initial_state.size(), 96u);

  // The marker with 56,433 bytes fills all state records; one byte less fills only the animations.
  auto extended = DosMapWriter().extended().u16(9'417, 5).state_record(0, {1, 2, 3, 0xFFFF, 9}, 0xAB)
                      .state_record(95, {7, 0, 0, 0, 0}, 0xCD);
  DosMap full = parse_ok(extended.build());
  EXPECT_EQ(full.tile_animations[0], 5);
  EXPECT_EQ(full.initial_state[0].word_0, 1u);
  EXPECT_EQ(full.initial_state[0].word_6, 0xFFFFu);
  EXPECT_EQ(full.initial_state[0].word_8, 9);
  EXPECT_EQ(full.initial_state[0].rest[125], 0xAB);
  EXPECT_EQ(full.initial_state[95].word_0, 7u);
  EXPECT_EQ(full.initial_state[95].rest[0], 0xCD);

  DosMap short_state = parse_ok(extended.file_size(56'432).build());
  EXPECT_EQ(short_state.tile_animations[0], 5);
  EXPECT_EQ(short_state.initial_state[0].word_0, 0u);
  EXPECT_EQ(short_state.initial_state[95].rest[0], 0);

  // Without the marker the table is 0xFF whatever the file holds there, and no state is read.
  DosMap plain = parse_ok(DosMapWriter().u16(9'417, 5).state_record(0, {1, 2, 3, 4, 5}, 1).build());
  EXPECT_EQ(plain.tile_animations[0], 0xFF);
  EXPECT_EQ(plain.tile_animations[679], 0xFF);
  EXPECT_EQ(plain.initial_state[0].word_0, 0u);
}

TEST(DosMapFile, SizeBeyondTheGridIsRefused) {
  for (auto [w, h] : {std::pair{129, 10}, std::pair{10, 129}, std::pair{255, 255}}) {
    Result<DosMap> map = parse_dos_map(DosMapWriter(static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h)).build());
    ASSERT_FALSE(map.ok());
    EXPECT_THAT(map.error(), HasSubstr("exceeds the 128x128 grid"));
  }
  EXPECT_TRUE(parse_dos_map(DosMapWriter(128, 128).build()).ok());
}

TEST(DosMapFile, LabelsName) {
  struct Case {
    const char* label;
    std::uint8_t terrain;
  };
  for (const Case& c : {Case{"DESERT3", 0}, Case{"ARTIC2", 2}, Case{"ARCTIC", 2}, Case{"SNOWY", 2}, Case{"CITY", 4},
                        Case{"VOLCANO CITY", 1}, Case{"", 1}, Case{"desert", 1}, Case{"MOON", 1}})
    EXPECT_EQ(dos_terrain_from_label(c.label), c.terrain) << c.label;

  // Labels stop at a 1 as well as at a 0; 14 characters fill the field without a terminator.
  DosMap map = parse_ok(DosMapWriter().labels("ABCDEFGHIJKLMN", "XY").byte(10'111 + 1, 1).build());
  EXPECT_EQ(map.label_1, "ABCDEFGHIJKLMN");
  EXPECT_EQ(map.label_2, "X");
}

TEST(DosMapFile, TileNumbersByTerrain) {
  auto with = [](const char* label) {
    return DosMapWriter(4, 1).labels(label, "").tile(0, 0, 93, 0x80).tile(1, 0, 238, 0x85).tile(2, 0, 93, 0x05)
        .tile(3, 0, 200, 0x80).build();
  };
  DosMap volcanic = parse_ok(with("VOLCAN1"));
  EXPECT_EQ(volcanic.tiles, (std::vector<std::uint16_t>{115, 238, 93, 456}));
  DosMap desert = parse_ok(with("DESERT1"));
  EXPECT_EQ(desert.tiles, (std::vector<std::uint16_t>{349, 238, 93, 456}));
}

TEST(DosMapFile, FortSitesAndTheirExclusions) {
  DosMapWriter w;
  w.fort(5, 5, true).fort(30, 5, false);
  // Not a corner: the tile above is a fort tile too.
  w.fort(50, 6, false).tile(50, 5, 238, 0);
  // Not a corner: bit 7 of the terrain byte is clear.
  w.fort(70, 5, false).tile(70, 5, 238, 0x01);
  // Corners in column 119 and in row 127 lie outside the search.
  w.fort(119, 40, true).fort(5, 127 - 1, true).tile(5, 127, 238, 0x80);
  for (int x : {20, 21, 26, 27, 28, 29}) w.tile(x, 127, 238, 0x80);
  DosMap map = parse_ok(w.build());
  EXPECT_EQ(map.forts, (std::vector<DosFortSite>{{5, 5, 1}, {30, 5, 0}, {5, 126, 1}}));

  // The search also stops at the stored size: a fort right of width - 1 is not found.
  DosMap narrow = parse_ok(DosMapWriter(30, 128).fort(5, 5, true).fort(30, 5, true).build());
  EXPECT_EQ(narrow.forts, (std::vector<DosFortSite>{{5, 5, 1}}));
  EXPECT_TRUE(parse_ok(DosMapWriter(1, 1).fort(0, 0, true).build()).forts.empty());
}

TEST(DosMapFile, RockTilesInGroupRowColumnOrder) {
  DosMapWriter w;
  // Group 0 at tile (2, 3): bit 7 of byte 0 is its leftmost tile; byte 1 covers columns 8..15.
  w.rock_group(0, 2 * 16 + 5, 3 * 16 + 15, 7, 8, {{0x81, 0x40, 0, 0}, {0, 0, 0, 0x01}});
  w.rock_group(1, 0, 0, 1, 1, {});  // all-zero mask: kept, adds nothing
  w.rock_group(19, 100 * 16, 90 * 16, 0, 0, {{0x80, 0, 0, 0}});
  DosMap map = parse_ok(w.build());
  EXPECT_EQ(map.rock_tiles, (std::vector<DosRockTile>{{2, 3, 0}, {9, 3, 0}, {11, 3, 0}, {33, 4, 0}, {100, 90, 19}}));
  EXPECT_EQ(map.rock_groups[0].x, 2);
  EXPECT_EQ(map.rock_groups[0].y, 3);
  EXPECT_EQ(map.rock_groups[0].attr_a, 7);
  EXPECT_EQ(map.rock_groups[0].attr_b, 8);
  EXPECT_EQ(map.rock_groups[0].mask[0], 0x81);
  EXPECT_EQ(map.rock_groups[1].attr_a, 1);
}

TEST(DosMapFile, ReadLogs) {
  test::TempDir dir;
  const auto path = dir / "LEVEL06.MAP";
  fixtures::ByteWriter::write_file(path, DosMapWriter(64, 48).labels("DESERT1", "DUNES").fort(5, 5, true).build());
  test::LogCapture log;
  std::optional<DosMap> map = read_dos_map(path);
  ASSERT_TRUE(map);
  EXPECT_THAT(log.texts(), Contains("dos map: LEVEL06.MAP (DESERT1, DUNES) 64x48 forts=1 rocks=0"));

  log.clear();
  EXPECT_FALSE(read_dos_map(dir / "NONE.MAP"));
  EXPECT_THAT(log.texts(), Contains("dos map: cannot open " + (dir / "NONE.MAP").string()));

  log.clear();
  fixtures::ByteWriter::write_file(path, DosMapWriter().file_size(100).build());
  EXPECT_FALSE(read_dos_map(path));
  EXPECT_THAT(log.texts(), Contains("dos map: file too small (100)"));

  // A folder where the file should be is a file that cannot be opened, not a crash.
  log.clear();
  EXPECT_FALSE(read_dos_map(dir.path()));
  EXPECT_THAT(log.texts(), Contains(HasSubstr("dos map: cannot open")));

  // Nor may a named pipe stall the read waiting for a writer.
  log.clear();
  const auto pipe = dir / "PIPE.MAP";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(read_dos_map(pipe));
  EXPECT_THAT(log.texts(), Contains(HasSubstr("dos map: cannot open")));
}

}  // namespace
}  // namespace vorn
