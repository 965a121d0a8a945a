#pragma once
// Calls the combat steps make into the infantry squad and idle behaviour and the computer player's
// dispatch queue, which are built elsewhere. Each is a seam with an empty body until its owner
// fills it; the combat steps around them keep their own draws and records.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The idle life of a unit; true when it ended the unit's handling.
bool infantry_idle_step(World& world, Entity unit);
// Odd passes: look for a pickup; even passes: take the squad's target.
void infantry_seek_pickup_or_target(World& world, Entity unit);
// The end of a walking turn: look for an item or flag near the unit.
void infantry_seek_pickup(World& world, Entity unit);
// The DOS state-7 idle step of a formation follower, facing `direction`.
void infantry_formation_idle_step(World& world, Entity unit, std::uint32_t direction);
// Clears the first queued dispatch entry of the entity in the computer players' runtimes.
void ai_drop_dispatch_entries(World& world, Entity entity);

}  // namespace vorn
