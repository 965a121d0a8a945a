#pragma once
// Route search and route tests on a NavGrid for a unit whose footprint is n x n tiles. All are pure
// functions of their arguments, the grid and the path settings.
#include <cstdint>
#include <vector>

#include "world/nav/nav_grid.hpp"

namespace vorn {

// A tile coordinate: x in the low 16 bits, y in the high 16 bits, each a signed 16-bit value.
using PackedTile = std::uint32_t;
using GridPath = std::vector<PackedTile>;

constexpr PackedTile pack_tile(int x, int y) {
  return static_cast<PackedTile>(static_cast<std::uint16_t>(x)) |
         (static_cast<PackedTile>(static_cast<std::uint16_t>(y)) << 16);
}
constexpr int tile_x(PackedTile t) { return static_cast<std::int16_t>(t & 0xFFFFu); }
constexpr int tile_y(PackedTile t) { return static_cast<std::int16_t>(t >> 16); }

// Every tile of the footprint at (x, y) lies inside the grid and is passable.
bool grid_footprint_clear(const NavGrid& grid, int x, int y, int n);

GridPath find_grid_path(const NavGrid& grid, PackedTile start, PackedTile goal, int n);
GridPath find_road_grid_path(const NavGrid& grid, PackedTile start, PackedTile goal, int n, int radius, bool force);
bool grid_line_clear(const NavGrid& grid, PackedTile from, PackedTile to, int n);
GridPath smooth_grid_path(const NavGrid& grid, const GridPath& path, int n);
// True when moving the footprint's top-left corner from (old_x, old_y) to (new_x, new_y) pixels
// enters a blocked or outside tile that the old footprint did not already cover.
bool grid_footprint_move_blocked(const NavGrid& grid, int n, float old_x, float old_y, float new_x, float new_y,
                                 float margin);

}  // namespace vorn
