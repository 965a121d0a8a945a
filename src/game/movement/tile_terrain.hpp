#pragma once
// The one place a map tile changes during a match: the rock-terrain layers, the change list, the
// DOS map and both navigation grids move together, so drawing, walking and both path searches see
// the new ground from the next test on.
#include <cstdint>

namespace vorn {

struct World;
struct DosRockTerrain;
struct NavGrid;

// Nav cost of a terrain class (low 7 bits): 46 road, 100 other passable classes, 0 blocked.
std::int16_t nav_cost_of_class(std::uint8_t terrain_class);

// Writes one tile's cost into one grid, where the tile lies inside it; for the few writers whose
// two grids differ (the rock-breaking grid treats rock as open).
void write_nav_cost(NavGrid& grid, std::int32_t column, std::int32_t row, std::int16_t cost);

// Writes one tile's cost into both navigation grids (the normal and the rock-breaking one), where
// the tile lies inside each.
void set_tile_nav_cost(World& world, std::int32_t column, std::int32_t row, std::int16_t cost);

// Only the low seven bits of the class are used. A negative column or row changes nothing.
void set_tile_terrain(World& world, DosRockTerrain& rock_terrain, std::int32_t column, std::int32_t row,
                      std::uint16_t picture, std::uint8_t terrain_class);

}  // namespace vorn
