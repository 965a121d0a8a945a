#pragma once
// Small tile queries and clean-ups shared by the arrival, walk and blocked-move steps. None keeps
// state. Tile index = column + row x 128.
#include <cmath>
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/passability.hpp"
#include "world/world.hpp"

namespace vorn {

class Registry;
struct World;
struct NavGrid;

// The nearest whole pixel, halves away from zero: exactly std::lround, without the library call
// that every walking unit paid several times a pass. Anything outside +-2^30 (or NaN) still goes to
// std::lround.
inline std::int32_t round_to_pixel(float v) {
  if (!(std::fabs(v) < 1073741824.0f)) return static_cast<std::int32_t>(std::lround(v));
  auto whole = static_cast<std::int32_t>(v);             // toward zero
  const float fraction = v - static_cast<float>(whole);  // exact: the fraction of a float is one
  if (fraction >= 0.5f) ++whole;
  if (fraction <= -0.5f) --whole;
  return whole;
}

struct TileCoord {
  std::int32_t column = 0;
  std::int32_t row = 0;
  friend bool operator==(const TileCoord&, const TileCoord&) = default;
};

// The tile directly above the vertical run of class-18 tiles that holds the tile (or the tile
// below it); row -1 when the run reaches row 0. Any other tile comes back unchanged.
TileCoord rock_anchor_tile(TileCoord tile, std::int32_t terrain_class, const World& world);
// A class-66 tile among (column - 1 .. column + 1) x (row - 1 .. row) inside the map.
bool near_class66_tile(const World& world, std::int32_t tile_index);

struct TileLineContext {
  const World& world;
  const NavGrid& grid;
  const PassTable& table;
};
// Every 16 pixels along the line between the two points (snapped to the tile grid) is enterable.
bool tile_line_clear(MapPoint from, MapPoint to, const TileLineContext& context);

void stop_shell_dodge(Registry& registry, Entity unit);
void drop_path_components(Registry& registry, Entity unit);
// Turns an infantry unit or vehicle (and a leader's formation) toward its next leg (DOS maps).
void walk_on(World& world, Entity unit, MapPoint destination, MapPoint origin);
// Another robot or vehicle with an inactive waypoint stands on the tile.
bool tile_held_by_stopped_unit(const Registry& registry, std::int32_t column, std::int32_t row, Entity unit);
void log_bump_limit(std::uint32_t entity, std::uint32_t limit);

// Terrain classes of rock and hard ground that a gun vehicle shoots its way through.
constexpr bool gun_vehicle_fires_at(std::int32_t c) {
  return (c >= 1 && c <= 6) || (c >= 11 && c <= 15) || c == 17 || c == 18 || c == 24 || c == 25 || c == 28 ||
         c == 46;
}
// A light, medium or heavy tank, a missile launcher, or a personnel carrier whose crew carries rockets.
bool is_gun_vehicle(const Registry& registry, Entity unit);

// Rock terrain: the classes of rock ground (1 to 6) and of a rock column's body (18).
inline bool is_rock_column_class(std::int32_t c) { return (c >= 1 && c <= 6) || c == 18; }

// The DOS map byte & 0x7F of a tile, -1 outside the map (or without one). Inline: the walk test asks
// for every tile it tests.
inline std::int32_t dos_tile_class(const World& world, std::int32_t column, std::int32_t row) {
  if (column < 0 || row < 0 || static_cast<std::uint32_t>(column) >= world.dos_map_width ||
      static_cast<std::uint32_t>(row) >= world.dos_map_height) {
    return -1;
  }
  const std::size_t at = static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column);
  return at < world.dos_map.size() ? (world.dos_map[at] & 0x7F) : -1;
}

}  // namespace vorn
