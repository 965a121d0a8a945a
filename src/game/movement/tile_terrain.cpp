/*
 * Changes the terrain of one tile and keeps its several records in step. A change goes to the rock
 * terrain's layers and change list, then to the DOS map, and last to both navigation grids as a
 * cost derived from the class. Each target has its own bounds check, so a tile outside one can
 * still be written to another.
 */
#include "game/movement/tile_terrain.hpp"

#include "world/components/context_records.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kLayerSide = 128;

}  // namespace

void write_nav_cost(NavGrid& grid, std::int32_t column, std::int32_t row, std::int16_t cost) {
  if (!grid.inside(column, row)) return;
  const std::size_t at = static_cast<std::size_t>(row) * grid.width + static_cast<std::size_t>(column);
  if (at < grid.cost.size()) grid.cost[at] = cost;
}

// The top bit is ignored, and passability is decided first: class 7 gets the road cost only if it
// is passable.
std::int16_t nav_cost_of_class(std::uint8_t terrain_class) {
  const auto c = static_cast<std::uint8_t>(terrain_class & 0x7F);
  if (!dos_class_passable(c)) return kNavBlocked;
  return c == 7 ? kNavRoad : kNavOpen;
}

void set_tile_terrain(World& world, DosRockTerrain& rock_terrain, std::int32_t column, std::int32_t row,
                      std::uint16_t picture, std::uint8_t terrain_class) {
  const auto cls = static_cast<std::uint8_t>(terrain_class & 0x7F);
  // Picture 0x8023 with class 18 stores 0x23 in the tile layer and 0x92 in the class layer, and
  // records picture 0x0123 in the change. Bits 8 to 14 of the picture are dropped.
  const auto high = static_cast<std::uint8_t>((picture >> 15) & 1);
  if (column >= 0 && row >= 0 && column < kLayerSide && row < kLayerSide) {
    const auto at = static_cast<std::size_t>(row * kLayerSide + column);
    if (at < rock_terrain.tile_layer.size()) rock_terrain.tile_layer[at] = static_cast<std::uint8_t>(picture & 0xFF);
    if (at < rock_terrain.class_layer.size()) rock_terrain.class_layer[at] = static_cast<std::uint8_t>(high << 7 | cls);
    rock_terrain.changes.push_back(
        DosTileChange{column, row, static_cast<std::uint16_t>(high << 8 | (picture & 0xFF)), cls});
  }
  if (column < 0 || row < 0) return;
  if (!world.dos_map.empty() && static_cast<std::uint32_t>(column) < world.dos_map_width &&
      static_cast<std::uint32_t>(row) < world.dos_map_height) {
    const std::size_t at = static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column);
    if (at < world.dos_map.size()) write_dos_map_byte(world, at, cls);
  }
  set_tile_nav_cost(world, column, row, nav_cost_of_class(cls));
}

void set_tile_nav_cost(World& world, std::int32_t column, std::int32_t row, std::int16_t cost) {
  // Both grids take the same cost.
  write_nav_cost(world.nav_grid, column, row, cost);
  write_nav_cost(world.nav_grid_rock, column, row, cost);
}

}  // namespace vorn
