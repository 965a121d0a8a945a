// Navigation grids and path search over arbitrary small grids: no crash, no read outside the grid,
// and every route found is walkable leg by leg.
// fuzz-links: vorn_world
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "world/nav/grid_path.hpp"
#include "world/nav/nav_grid.hpp"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  const int w = 1 + data[0] % 24;
  const int h = 1 + data[1] % 24;
  const int n = data[2] % 4;  // 0 counts as 1
  const PackedTile start = pack_tile(static_cast<std::int8_t>(data[3]) % 26, static_cast<std::int8_t>(data[4]) % 26);
  const PackedTile goal = pack_tile(static_cast<std::int8_t>(data[5]) % 26, static_cast<std::int8_t>(data[6]) % 26);
  const int radius = static_cast<std::int8_t>(data[7]) % 8;
  const bool force = (data[8] & 1) != 0;
  const float ox = static_cast<float>(static_cast<std::int8_t>(data[9])) * 3.0f;
  const float oy = static_cast<float>(static_cast<std::int8_t>(data[10])) * 3.0f;
  const float margin = static_cast<float>(data[11] % 40) * 0.5f;
  data += 12;
  size -= 12;

  // The class bytes double as a level's terrain grid (128 bytes per row, short grids allowed) and
  // the last bytes as rock tiles.
  std::vector<std::uint8_t> classes(data, data + size);
  std::vector<DosRockTile> rocks;
  for (std::size_t i = 0; i + 1 < size && rocks.size() < 8; i += 5) {
    rocks.push_back(DosRockTile{static_cast<std::int16_t>(static_cast<std::int8_t>(data[i]) % 30),
                                static_cast<std::int16_t>(static_cast<std::int8_t>(data[i + 1]) % 30), 0});
  }
  NavGrid level = build_nav_grid_from_dos_map(
      DosNavSource{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), classes, rocks});

  NavGrid grid;
  grid.width = static_cast<std::uint16_t>(w);
  grid.height = static_cast<std::uint16_t>(h);
  grid.cost.assign(static_cast<std::size_t>(w) * h, kNavOpen);
  for (std::size_t i = 0; i < grid.cost.size() && i < size; ++i) {
    const int pick = data[i] % 3;
    grid.cost[i] = pick == 0 ? kNavBlocked : (pick == 1 ? kNavRoad : kNavOpen);
  }
  compute_road_depth(grid);

  for (const NavGrid* g : {&grid, &level}) {
    const GridPath path = find_grid_path(*g, start, goal, n);
    // A start standing on a blocked tile may still leave it, so only later legs are checked then.
    const bool start_clear = grid_footprint_clear(*g, tile_x(start), tile_y(start), n);
    for (std::size_t i = start_clear ? 1 : 2; i < path.size(); ++i) {
      if (!grid_line_clear(*g, path[i - 1], path[i], n)) std::abort();
    }
    const GridPath road = find_road_grid_path(*g, start, goal, n, radius, force);
    if (!road.empty() && (road.front() != start || road.back() != goal)) std::abort();
    (void)smooth_grid_path(*g, road, n);
    (void)grid_line_clear(*g, start, goal, n);
    (void)grid_footprint_move_blocked(*g, n, ox, oy, ox + margin, oy - margin, margin);
  }
  return 0;
}
