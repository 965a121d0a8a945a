#include "world/nav/grid_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/settings.hpp"
#include "fixtures/nav_grid_drawing.hpp"
#include "world/nav/grid_open_list.hpp"

namespace vorn {
namespace {

using fixtures::draw_nav_grid;

std::string show(const GridPath& path) {
  std::string out;
  for (PackedTile t : path) out += "(" + std::to_string(tile_x(t)) + "," + std::to_string(tile_y(t)) + ")";
  return out;
}

// Each leg of a returned route must be walkable in a straight line.
void expect_walkable(const NavGrid& grid, const GridPath& path, int n) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    EXPECT_TRUE(grid_line_clear(grid, path[i - 1], path[i], n)) << "leg " << i << " of " << show(path);
  }
}

TEST(GridPath, OpenListBreaksTiesByItsHeapMechanics) {
  // Pushed A5 B5 C5 D3 E5 (x carries the name). D rises to the root; popping fills holes with the
  // left child on ties and drops the last node in where the hole ends, which gives D A B E C, not
  // the insertion order.
  GridOpenList open;
  const std::pair<char, int> pushes[] = {{'A', 5}, {'B', 5}, {'C', 5}, {'D', 3}, {'E', 5}};
  for (const auto& [name, f] : pushes) open.push(GridSearchNode{f, 0, static_cast<std::int16_t>(name), 0});
  std::string order;
  while (!open.empty()) order += static_cast<char>(open.pop().x);
  EXPECT_EQ(order, "DABEC");
}

TEST(GridPath, TrivialAndRefusedSearches) {
  const NavGrid grid = draw_nav_grid({"....", "....", "...#", "...."});
  const PackedTile a = pack_tile(1, 1);
  EXPECT_EQ(find_grid_path(grid, a, a, 1), GridPath{a});
  EXPECT_TRUE(find_road_grid_path(grid, a, a, 1, 5, true).empty());
  // Outside or negative start and goal; a blocked goal; a 2x2 goal footprint running off the grid.
  EXPECT_TRUE(find_grid_path(grid, pack_tile(-1, 0), a, 1).empty());
  EXPECT_TRUE(find_grid_path(grid, a, pack_tile(4, 0), 1).empty());
  EXPECT_TRUE(find_grid_path(grid, a, pack_tile(3, 2), 1).empty());
  EXPECT_TRUE(find_grid_path(grid, a, pack_tile(3, 0), 2).empty());
  EXPECT_EQ(find_grid_path(grid, a, pack_tile(3, 0), 1), (GridPath{a, pack_tile(3, 0)}));
  // A clear straight line needs no search; n below 1 counts as 1.
  EXPECT_EQ(find_grid_path(grid, pack_tile(0, 0), pack_tile(0, 3), 0), (GridPath{pack_tile(0, 0), pack_tile(0, 3)}));
}

TEST(GridPath, CornersAreNeverCut) {
  const NavGrid grid = draw_nav_grid({".#", "#."});
  EXPECT_FALSE(grid_line_clear(grid, pack_tile(0, 0), pack_tile(1, 1), 1));
  EXPECT_TRUE(find_grid_path(grid, pack_tile(0, 0), pack_tile(1, 1), 1).empty());
  // One open side is not enough either.
  const NavGrid half = draw_nav_grid({"..", "#."});
  EXPECT_FALSE(grid_line_clear(half, pack_tile(0, 0), pack_tile(1, 1), 1));
  EXPECT_EQ(find_grid_path(half, pack_tile(0, 0), pack_tile(1, 1), 1).size(), 3u);
}

TEST(GridPath, RouteAroundAnObstacleIsSmoothedToCorners) {
  const NavGrid grid = draw_nav_grid({
      ".........",
      "....#....",
      "....#....",
      "....#....",
      "....#....",
      ".........",
  });
  const PackedTile start = pack_tile(2, 3);
  const PackedTile goal = pack_tile(6, 3);
  const GridPath path = find_grid_path(grid, start, goal, 1);
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.front(), start);
  EXPECT_EQ(path.back(), goal);
  // Down around the wall's foot: the route bends at the two tiles beside its lower end.
  EXPECT_EQ(show(path), "(2,3)(3,5)(5,5)(6,3)");
  expect_walkable(grid, path, 1);
}

TEST(GridPath, TwoTileFootprintNeedsTwoTileGaps) {
  const NavGrid grid = draw_nav_grid({
      "..........",
      "..........",
      "#####.####",
      "..........",
      "..........",
  });
  // A one-tile gap passes a robot but not a 2x2 vehicle.
  const GridPath robot = find_grid_path(grid, pack_tile(0, 0), pack_tile(0, 3), 1);
  ASSERT_FALSE(robot.empty());
  expect_walkable(grid, robot, 1);
  EXPECT_TRUE(find_grid_path(grid, pack_tile(0, 0), pack_tile(0, 3), 2).empty());
}

TEST(GridPath, SweptTestCatchesAGrazedCorner) {
  const NavGrid open = draw_nav_grid({"....", "....", "...."});
  const NavGrid grazed = draw_nav_grid({"..#.", "....", "...."});
  // The tile walk from (0,0) to (2,1) never enters (2,0), but the moving square overlaps it.
  EXPECT_TRUE(grid_line_clear(open, pack_tile(0, 0), pack_tile(2, 1), 1));
  EXPECT_FALSE(grid_line_clear(grazed, pack_tile(0, 0), pack_tile(2, 1), 1));
  // from = to still runs the swept test: a 2x2 footprint standing on a blocked tile is refused.
  EXPECT_TRUE(grid_line_clear(open, pack_tile(1, 1), pack_tile(1, 1), 2));
  EXPECT_FALSE(grid_line_clear(grazed, pack_tile(1, 0), pack_tile(1, 0), 2));
  EXPECT_FALSE(grid_line_clear(open, pack_tile(3, 0), pack_tile(3, 0), 2));
}

TEST(GridPath, SmoothingKeepsEndsAndDropsSkippablePoints) {
  const NavGrid grid = draw_nav_grid({".....", ".....", "....."});
  const GridPath two = {pack_tile(0, 0), pack_tile(4, 2)};
  EXPECT_EQ(smooth_grid_path(grid, two, 1), two);
  const GridPath raw = {pack_tile(0, 0), pack_tile(1, 0), pack_tile(2, 0), pack_tile(3, 1), pack_tile(4, 2)};
  EXPECT_EQ(smooth_grid_path(grid, raw, 1), (GridPath{pack_tile(0, 0), pack_tile(4, 2)}));
}

class RoadSearch : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = cfg::path; }
  void TearDown() override { cfg::path = saved_; }
  PathSettings saved_;
};

TEST_F(RoadSearch, FollowsTheMiddleOfTheRoad) {
  const NavGrid grid = draw_nav_grid({
      "....................",
      "....................",
      "....................",
      "RRRRRRRRRRRRRRRRRRRR",
      "RRRRRRRRRRRRRRRRRRRR",
      "RRRRRRRRRRRRRRRRRRRR",
      "....................",
  });
  // The middle row has depth 2 (cost max(46 - 16, 16) = 30) except at the grid's border columns.
  EXPECT_EQ(grid.road_depth[4 * 20 + 5], 2);
  const PackedTile start = pack_tile(1, 1);
  const PackedTile goal = pack_tile(18, 1);
  const GridPath path = find_road_grid_path(grid, start, goal, 1, 5, false);
  ASSERT_GE(path.size(), 3u) << show(path);
  EXPECT_EQ(path.front(), start);
  EXPECT_EQ(path.back(), goal);
  // Between the approach and the exit every point is a road tile of the middle row, walked tile by tile.
  std::vector<int> road_rows;
  for (PackedTile t : path) {
    if (grid.cost_at(tile_x(t), tile_y(t)) == kNavRoad) road_rows.push_back(tile_y(t));
  }
  ASSERT_GE(road_rows.size(), 10u) << show(path);
  for (std::size_t i = 1; i + 1 < road_rows.size(); ++i) EXPECT_EQ(road_rows[i], 4) << show(path);
  expect_walkable(grid, path, 1);
}

TEST_F(RoadSearch, RefusesWhenNoRoadHelps) {
  const NavGrid grid = draw_nav_grid({
      "..........",
      "..........",
      "..........",
      "..........",
      "........RR",
  });
  // No road within two tiles of the start: nothing; forced, the best route still touches no road.
  EXPECT_TRUE(find_road_grid_path(grid, pack_tile(0, 0), pack_tile(5, 0), 1, 2, false).empty());
  EXPECT_TRUE(find_road_grid_path(grid, pack_tile(0, 0), pack_tile(5, 0), 1, -1, false).empty());
  EXPECT_TRUE(find_road_grid_path(grid, pack_tile(0, 0), pack_tile(5, 0), 1, 2, true).empty());
  // A straight line with as many road tiles as the search found: go straight (empty result).
  const NavGrid line = draw_nav_grid({"RRRRRR", "......"});
  EXPECT_TRUE(find_road_grid_path(line, pack_tile(0, 0), pack_tile(5, 0), 1, 3, false).empty());
  EXPECT_FALSE(find_road_grid_path(line, pack_tile(0, 0), pack_tile(5, 0), 1, 3, true).empty());
}

TEST(GridPath, FootprintMoveTest) {
  const NavGrid grid = draw_nav_grid({"....", ".#..", "....", "...."});
  struct Case {
    const char* what;
    int n;
    float ox, oy, nx, ny, margin;
    bool blocked;
  };
  const Case cases[] = {
      {"free move", 1, 0, 0, 0, 2, 0, false},
      {"into the blocked tile", 1, 0, 0, 4, 4, 0, true},
      {"margin keeps clear of it", 1, 0, 0, 4, 2, 3.5f, false},
      {"already overlapping: same tile never stops it", 1, 10, 10, 12, 14, 0, false},
      {"off the grid", 1, 0, 0, -2, 0, 0, true},
      {"far edge just inside", 1, 0, 0, 48, 48, 0, false},
      {"far edge past the grid", 1, 0, 0, 49, 48, 0, true},
      {"margin so large the range is empty", 1, 0, 0, 8, 8, 9, false},
      {"same spot, smaller margin", 1, 0, 0, 8, 8, 7, true},
      {"two-tile footprint meets the block", 2, 32, 32, 28, 28, 0, true},
      {"absurd coordinates do not overflow", 1, 0, 0, 3e30f, -3e30f, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid_footprint_move_blocked(grid, c.n, c.ox, c.oy, c.nx, c.ny, c.margin), c.blocked) << c.what;
  }
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// Smoothing as first defined: from each anchor, the farthest point that a straight line reaches.
GridPath reference_smooth(const NavGrid& grid, const GridPath& path, int n) {
  if (path.size() <= 2) return path;
  GridPath out{path.front()};
  std::size_t anchor = 0;
  while (anchor != path.size() - 1) {
    std::size_t taken = anchor + 1;
    for (std::size_t i = path.size() - 1; i >= anchor + 2; --i) {
      if (grid_line_clear(grid, path[anchor], path[i], n)) {
        taken = i;
        break;
      }
    }
    out.push_back(path[taken]);
    anchor = taken;
  }
  return out;
}

// Breadth-first route over the four side steps, as a long raw route to smooth.
GridPath bfs_route(const NavGrid& grid, PackedTile start, PackedTile goal) {
  const std::size_t count = static_cast<std::size_t>(grid.width) * grid.height;
  std::vector<std::int32_t> parent(count, -2);
  std::vector<PackedTile> queue = {start};
  parent[static_cast<std::size_t>(tile_y(start)) * grid.width + tile_x(start)] = -1;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int x = tile_x(queue[head]);
    const int y = tile_y(queue[head]);
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& s : steps) {
      const int nx = x + s[0];
      const int ny = y + s[1];
      if (!grid.inside(nx, ny) || grid.cost_at(nx, ny) == 0) continue;
      auto& p = parent[static_cast<std::size_t>(ny) * grid.width + nx];
      if (p != -2) continue;
      p = y * grid.width + x;
      queue.push_back(pack_tile(nx, ny));
    }
  }
  GridPath path;
  for (std::int32_t at = tile_y(goal) * grid.width + tile_x(goal); at >= 0; at = parent[static_cast<std::size_t>(at)]) {
    path.push_back(pack_tile(at % grid.width, at / grid.width));
  }
  std::reverse(path.begin(), path.end());
  return path;
}

TEST(GridPath, FastSmoothingMatchesTheDefinitionOnLongRoutes) {
  std::vector<NavGrid> grids;
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) grids.push_back(fixtures::maze_nav_grid(33, seed));
  grids.push_back(fixtures::serpentine_nav_grid(33));
  // Open ground with scattered blocks: routes that bend rarely.
  std::vector<std::string> rows(33, std::string(33, '.'));
  for (int i = 0; i < 60; ++i)
    rows[static_cast<std::size_t>((i * 7) % 33)][static_cast<std::size_t>((i * 13 + 5) % 33)] = '#';
  rows[0][0] = '.';
  rows[32][32] = '.';
  grids.push_back(draw_nav_grid(rows));
  for (std::size_t g = 0; g < grids.size(); ++g) {
    const NavGrid& grid = grids[g];
    const PackedTile goal = grid.cost_at(32, 32) != 0 ? pack_tile(32, 32) : pack_tile(31, 32);
    const GridPath raw = bfs_route(grid, pack_tile(0, 0), goal);
    ASSERT_GT(raw.size(), 40u) << g;
    EXPECT_EQ(smooth_grid_path(grid, raw, 1), reference_smooth(grid, raw, 1)) << "grid " << g;
    // A route that visits tiles twice takes the plain way and must agree as well.
    GridPath twice = raw;
    twice.insert(twice.end(), raw.rbegin() + 1, raw.rend());
    EXPECT_EQ(smooth_grid_path(grid, twice, 1), reference_smooth(grid, twice, 1)) << "grid " << g;
  }
}

}  // namespace
}  // namespace vorn
