#pragma once
// A squad's grenades: who a robot throws from, how many the squad holds, the share-out of a crate
// over the squad, the crate pickup, and the write of one DOS map byte with its walk cost that the
// pickup needs when the crate's tile comes back.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The entity whose Grenades the robot throws from: itself with stock; else, for a minion that got no
// share of a crate, its leader with stock (unless the leader got a share); null otherwise.
Entity grenade_stock_holder(const World& world, Entity robot);
// The sum of the Grenades stock over the entity's group members.
std::int32_t group_grenade_count(const World& world, Entity entity);
// True when the unit breaks rock with its weapon or has grenades to throw.
bool has_grenades(const World& world, Entity unit);
// Shares `count` grenades out over the group (the first member, the leader, gets the remainder;
// each share capped at 127); false when there is nothing to share, nobody to take it, or the squad
// still has grenades.
bool distribute_grenades(World& world, Entity entity, std::int32_t count);
// The terrain class of a grenade crate's tile (the map byte's low seven bits).
inline constexpr std::uint8_t kCrateTileClass = 36;
// A robot standing on a crate tile: its squad takes the crate within 15 pixels, if it may.
void pick_up_grenade_crate(World& world, Entity robot);
// Writes one DOS map byte and the tile's walk cost into both nav grids; outside the map, or without
// a DOS map, nothing.
void set_dos_map_byte(World& world, std::int32_t tile_x, std::int32_t tile_y, std::uint8_t value);

}  // namespace vorn
