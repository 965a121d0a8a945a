/*
 * Turns terrain into a NavGrid, either from a DOS map's class grid and rocks or from tile numbers
 * looked up in a tile table. Both builders start with every tile blocked, so whatever the input
 * doesn't cover stays closed, and then write the costs. compute_road_depth runs last because it
 * reads those costs; changing them later leaves road_depth stale until it is run again.
 */
#include "world/nav/nav_grid.hpp"

#include <array>

namespace vorn {
namespace {

constexpr std::array<std::uint8_t, 67> kPassableClass = [] {
  std::array<std::uint8_t, 67> table{};
  for (int c : {0, 7, 8, 10, 22, 23, 36, 59}) table[c] = 1;
  return table;
}();

constexpr std::uint8_t kRoadClass = 7;
constexpr std::size_t kTileInfoCount = 480;

}  // namespace

bool dos_class_passable(std::uint8_t terrain_class) {
  return terrain_class < kPassableClass.size() && kPassableClass[terrain_class] != 0;
}

NavGrid build_nav_grid_from_dos_map(const DosNavSource& level) {
  NavGrid grid;
  grid.width = level.width;
  grid.height = level.height;
  grid.cost.assign(static_cast<std::size_t>(grid.width) * grid.height, kNavBlocked);
  for (std::size_t y = 0; y < grid.height; ++y) {
    for (std::size_t x = 0; x < grid.width; ++x) {
      // A size beyond the 128-wide grid, or a short grid, reads as blocked rather than past its end.
      const std::size_t at = y * kDosGridStride + x;
      if (x >= kDosGridStride || at >= level.class_grid.size()) continue;
      // The top bit is not part of the class: a byte of 0x87 reads as class 7, a road.
      const std::uint8_t terrain_class = level.class_grid[at] & 0x7F;
      std::int16_t cost = kNavBlocked;
      if (dos_class_passable(terrain_class)) cost = terrain_class == kRoadClass ? kNavRoad : kNavOpen;
      grid.cost[y * grid.width + x] = cost;
    }
  }
  for (const DosRockTile& rock : level.rock_tiles) {
    // The unsigned conversion turns a negative coordinate into a large one, so the single upper
    // bound test below rejects it.
    const auto x = static_cast<std::uint16_t>(rock.x);
    for (int dy = 0; dy < 3; ++dy) {
      // A rock closes three tiles downward from its own. The sum wraps at 16 bits, so a y of -1
      // gives 65535, 0 and 1: the first is off the map and rows 0 and 1 are still blocked.
      const auto y = static_cast<std::uint16_t>(static_cast<std::uint16_t>(rock.y) + dy);
      if (x < grid.width && y < grid.height) grid.cost[static_cast<std::size_t>(y) * grid.width + x] = kNavBlocked;
    }
  }
  compute_road_depth(grid);
  return grid;
}

NavGrid build_nav_grid_from_dos_map(const DosLevel& level) {
  const DosMap& map = level.map;
  return build_nav_grid_from_dos_map(DosNavSource{map.width, map.height, map.class_grid, map.rock_tiles});
}

NavGrid build_nav_grid_from_tileinfo(std::uint16_t width, std::uint16_t height, std::span<const std::uint16_t> tiles,
                                     const TileInfoTable& tile_info) {
  NavGrid grid;
  grid.width = width;
  grid.height = height;
  const std::size_t count = static_cast<std::size_t>(grid.width) * grid.height;
  grid.cost.assign(count, kNavBlocked);
  // A document with fewer tile numbers than its size leaves the rest blocked.
  for (std::size_t i = 0; i < count && i < tiles.size(); ++i) {
    const TileInfoRecord& record = tile_info.records[tiles[i] % kTileInfoCount];
    // The road flag is tested first, so a road record gets the road cost whatever its passable
    // flag says.
    grid.cost[i] = record.road ? kNavRoad : (record.passable ? kNavOpen : kNavBlocked);
  }
  compute_road_depth(grid);
  return grid;
}

// Spreads inward from the road's edge one ring at a time, so the first visit to a tile gives its
// shortest four-way distance. A 5 x 5 road patch gets 1 on its outer ring, 2 on the next and 3 in
// the centre. Other tiles keep 0.
void compute_road_depth(NavGrid& grid) {
  const int w = grid.width;
  const int h = grid.height;
  const std::size_t count = static_cast<std::size_t>(w) * h;
  grid.road_depth.assign(count, 0);
  if (count == 0 || grid.cost.size() < count) return;
  auto is_road = [&](int x, int y) { return grid.cost[static_cast<std::size_t>(y) * w + x] == kNavRoad; };

  std::vector<std::uint32_t> frontier;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!is_road(x, y)) continue;
      // The border tests come first and short-circuit, which keeps is_road from reading past the
      // grid.
      const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1 || !is_road(x - 1, y) || !is_road(x + 1, y) ||
                        !is_road(x, y - 1) || !is_road(x, y + 1);
      if (edge) {
        grid.road_depth[static_cast<std::size_t>(y) * w + x] = 1;
        frontier.push_back(static_cast<std::uint32_t>(y) * w + x);
      }
    }
  }
  static constexpr int kDx[4] = {1, -1, 0, 0};
  static constexpr int kDy[4] = {0, 0, 1, -1};
  std::vector<std::uint32_t> next;
  // Depths must fit in a byte; road tiles further in than 254 keep 0.
  for (int depth = 2; depth <= 254 && !frontier.empty(); ++depth) {
    next.clear();
    for (std::uint32_t at : frontier) {
      const int x = static_cast<int>(at % w);
      const int y = static_cast<int>(at / w);
      for (int k = 0; k < 4; ++k) {
        const int nx = x + kDx[k];
        const int ny = y + kDy[k];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
        if (grid.cost[n] != kNavRoad || grid.road_depth[n] != 0) continue;
        grid.road_depth[n] = static_cast<std::uint8_t>(depth);
        next.push_back(static_cast<std::uint32_t>(n));
      }
    }
    frontier.swap(next);
  }
}

}  // namespace vorn
