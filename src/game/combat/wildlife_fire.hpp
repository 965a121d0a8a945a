#pragma once
// Idle infantry on DOS maps shooting at the animals roaming the map. The idle step asks for a target
// in the unit's look direction: the nearest visible animal in the nine 128-pixel squares ahead, when
// it lies within the unit's auto-engage radius, becomes a point-fire order (the enemy scan's fan
// walk, over animals). The DOS pass turns that
// order into a DosWildlifeShot per shooter, and fire_at_wildlife plays it out: an aiming pose, one
// rifle or laser shot, the firing pose, and a halt.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// True when the unit was given a DosPointFireOrder at an animal.
bool acquire_wildlife_target(World& world, Entity unit, std::uint8_t d);
// True when the unit's DosWildlifeShot ran this pass; false without one or when it was called off.
bool fire_at_wildlife(World& world, Entity unit);

}  // namespace vorn
