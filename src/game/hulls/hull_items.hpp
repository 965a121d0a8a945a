#pragma once
// Hulls as DOS items: the effective map byte under a hull spot, the registration of crewless hulls
// as items and the explosions that hit items.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct FactorySteam;
struct World;

// The DOS map byte of a tile as hulls see it: -1 without map data or outside the map; a tile that is
// the origin of a live flag's footprint reads as class 35 (bit 7 kept).
std::int32_t dos_tile_byte(const World& world, std::int32_t tile_x, std::int32_t tile_y);

// Whether a hull may lie on a tile of this map byte (-1: no map data or off the map): open ground,
// road and the other vehicle classes.
bool passes_hull_spot_test(std::int32_t byte);

// The side in pixels of an item's hit box, by its DOS actor type code, from the object kind table.
std::int32_t dos_item_hit_size(std::int32_t type_code);

// Whether a hull may lie on the 2 x 2 tiles from (tile_x, tile_y): each passes the hull-spot test.
bool hull_spot_fits(const World& world, std::int32_t tile_x, std::int32_t tile_y);

// The item type a hull lies as and its offset from the hull's position.
struct HullItemRow {
  std::uint8_t code;
  std::int32_t dx;
  std::int32_t dy;
};

// The item row of a gun by its kind; kinds past the table use the last row.
HullItemRow gun_item_row(std::uint8_t gun_kind);

// A hull item's hit-point byte: the hull's health / 25 (low 16 bits read unsigned), at least 1; 1
// without Health.
std::uint8_t hull_hit_points(const Registry& registry, Entity hull);

// The colour byte of an item of a team: 112 + 2 per team after the first for teams 1 to 4, else 112.
std::uint8_t team_item_colour(std::uint8_t team);

// Brings the DOS items of hulls up to date: every crewless neutral vehicle or gun becomes an item
// (a hull left on a spot that fails the hull-spot test is destroyed instead), and a hull that has a
// team again loses its item. Cheap when nothing changed; many passes call it before looking at items.
void register_abandoned_hulls(World& world);

// An explosion centred at (x, y) that hits at most one DOS item: the item loses `damage` hit points
// (all of them with `force`) and blows up when none are left, throwing debris of `debris_team`,
// maybe a blast of `blast_team`, and giving back the ground under it unless `keep_terrain`.
void explode_items_at(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t debris_team,
                      std::int32_t blast_team, bool force, bool keep_terrain);

// Destroys the live flame entities of the entity's DosWreck; the record itself stays.
void destroy_wreck_effects(Registry& registry, Entity entity);

// Gives the entity a new smoke puff at (x, y) and returns it.
FactorySteam& emplace_factory_steam(Registry& registry, Entity entity, std::int32_t x, std::int32_t y,
                                    std::int32_t variant);

}  // namespace vorn
