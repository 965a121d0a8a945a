#pragma once
// Hulls as DOS items: the effective map byte under a hull spot, the registration of crewless hulls
// as items and the explosions that hit items.
#include <cstdint>

namespace vorn {

struct World;

// The DOS map byte of a tile as hulls see it: -1 without map data or outside the map; a tile that is
// the origin of a live flag's footprint reads as class 35 (bit 7 kept).
std::int32_t dos_tile_byte(const World& world, std::int32_t tile_x, std::int32_t tile_y);

// Whether a hull may lie on a tile of this map byte (-1: no map data or off the map): open ground,
// road and the other vehicle classes.
bool passes_hull_spot_test(std::int32_t byte);

// The side in pixels of an item's hit box, by its DOS actor type code, from the object kind table.
std::int32_t dos_item_hit_size(std::int32_t type_code);

// Brings the DOS items of crewless hulls up to date. The hull items of this engine are made by the
// death system so far; registering abandoned hulls comes with crewing, and until then this does
// nothing.
void register_abandoned_hulls(World& world);

// An explosion at (x, y) that hits DOS items. Item explosions come with crewing; until then this
// does nothing.
void explode_items_at(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t debris_team,
                      std::int32_t blast_team, bool force, bool keep_terrain);

}  // namespace vorn
