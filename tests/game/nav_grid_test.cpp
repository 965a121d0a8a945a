#include "world/nav/nav_grid.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dos/level/dos_level.hpp"
#include "dos/level/dos_map.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "fixtures/nav_grid_drawing.hpp"

namespace vorn {
namespace {

std::vector<int> depth_row(const NavGrid& grid, int y) {
  std::vector<int> out;
  for (int x = 0; x < grid.width; ++x) out.push_back(grid.road_depth[static_cast<std::size_t>(y) * grid.width + x]);
  return out;
}
std::vector<int> depth_column(const NavGrid& grid, int x) {
  std::vector<int> out;
  for (int y = 0; y < grid.height; ++y) out.push_back(grid.road_depth[static_cast<std::size_t>(y) * grid.width + x]);
  return out;
}

TEST(NavGrid, CostsFromALevelMapFile) {
  // Class bytes: 0x87 (upper tile bank + road), 0 open, 1 blocked, 59 open, 66 blocked, 0x7F above 66.
  const auto bytes = fixtures::DosMapWriter(6, 2)
                         .tile(0, 0, 0, 0x87)
                         .tile(1, 0, 0, 0x00)
                         .tile(2, 0, 0, 0x01)
                         .tile(3, 0, 0, 59)
                         .tile(4, 0, 0, 66)
                         .tile(5, 0, 0, 0x7F)
                         .rock_group(0, 16 * 3, 16, 0, 0, {{0x80, 0, 0, 0}})
                         .build();
  auto map = parse_dos_map(bytes);
  ASSERT_TRUE(map.ok()) << map.error();
  DosLevel level;
  level.map = std::move(map.value());
  const NavGrid grid = build_nav_grid_from_dos_map(level);
  ASSERT_EQ(grid.width, 6);
  ASSERT_EQ(grid.height, 2);
  // The rock group's one tile at (3,1) blocks it and the two rows below, which lie off the map.
  EXPECT_EQ(grid.cost, (std::vector<std::int16_t>{46, 100, 0, 100, 0, 0, 100, 100, 100, 0, 100, 100}));
  EXPECT_EQ(grid.road_depth[0], 1);
}

TEST(NavGrid, RockTilesBlockThreeRowsInsideTheGrid) {
  std::vector<std::uint8_t> classes(kDosMapGridBytes, 0);
  const std::vector<DosRockTile> rocks = {{1, 0, 0}, {3, 3, 1}, {-1, 0, 2}, {0, -2, 3}};
  const NavGrid grid = build_nav_grid_from_dos_map(DosNavSource{5, 4, classes, rocks});
  // (1,0) blocks rows 0..2; (3,3) sits in the last row and blocks only it; (-1,0) falls outside;
  // (0,-2) covers rows -2 and -1, which fall outside as unsigned values, and row 0.
  const std::vector<std::int16_t> want = {0,   0,   100, 100, 100,  //
                                          100, 0,   100, 100, 100,  //
                                          100, 0,   100, 100, 100,  //
                                          100, 100, 100, 0,   100};
  EXPECT_EQ(grid.cost, want);
}

TEST(NavGrid, OversizedOrShortClassGridsNeverReadPastTheirEnd) {
  // 200 columns lie outside the 128-wide grid; the short grid ends after one row.
  std::vector<std::uint8_t> classes(kDosMapGridBytes, 0);
  NavGrid wide = build_nav_grid_from_dos_map(DosNavSource{200, 129, classes, {}});
  EXPECT_EQ(wide.cost[127], 100);
  EXPECT_EQ(wide.cost[128], 0);
  EXPECT_EQ(wide.cost[static_cast<std::size_t>(128) * 200], 0);
  std::vector<std::uint8_t> one_row(128, 0);
  NavGrid tall = build_nav_grid_from_dos_map(DosNavSource{4, 3, one_row, {}});
  EXPECT_EQ(tall.cost, (std::vector<std::int16_t>{100, 100, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(NavGrid, CostsFromTileInformation) {
  TileInfoTable info;
  info.records[0].passable = true;
  info.records[1].road = true;
  info.records[2].passable = true;
  info.records[2].road = true;
  const std::vector<std::uint16_t> tiles = {0, 1, 2, 3, 480, 481};
  const NavGrid grid = build_nav_grid_from_tileinfo(3, 2, tiles, info);
  EXPECT_EQ(grid.cost, (std::vector<std::int16_t>{100, 46, 46, 0, 100, 46}));
  // A document shorter than its size leaves the missing tiles blocked.
  const NavGrid short_doc = build_nav_grid_from_tileinfo(2, 2, std::vector<std::uint16_t>{0}, info);
  EXPECT_EQ(short_doc.cost, (std::vector<std::int16_t>{100, 0, 0, 0}));
}

TEST(NavGrid, RoadDepthGrowsTowardTheMiddle) {
  const NavGrid grid = fixtures::draw_nav_grid({
      "..........",
      ".R..RRR...",
      ".R..RRR...",
      ".R..RRR...",
      ".R..RRR...",
      "..........",
      "RRRRRRRRRR",
      "RRRRRRRRRR",
      "RRRRRRRRRR",
  });
  EXPECT_EQ(depth_column(grid, 1), (std::vector<int>{0, 1, 1, 1, 1, 0, 1, 2, 1}));
  EXPECT_EQ(depth_row(grid, 2), (std::vector<int>{0, 1, 0, 0, 1, 2, 1, 0, 0, 0}));
  EXPECT_EQ(depth_row(grid, 1), (std::vector<int>{0, 1, 0, 0, 1, 1, 1, 0, 0, 0}));
  // The bottom row and the border columns are on the grid's edge: depth 1 even between roads.
  EXPECT_EQ(depth_row(grid, 8), std::vector<int>(10, 1));
  EXPECT_EQ(depth_row(grid, 7), (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2, 2, 1}));

  const NavGrid wide =
      fixtures::draw_nav_grid({".......", ".RRRRR.", ".RRRRR.", ".RRRRR.", ".RRRRR.", ".RRRRR.", "......."});
  EXPECT_EQ(depth_row(wide, 3), (std::vector<int>{0, 1, 2, 3, 2, 1, 0}));

  NavGrid empty;
  compute_road_depth(empty);
  EXPECT_TRUE(empty.road_depth.empty());
  EXPECT_TRUE(build_nav_grid_from_tileinfo(0, 5, {}, TileInfoTable{}).cost.empty());
}

}  // namespace
}  // namespace vorn
