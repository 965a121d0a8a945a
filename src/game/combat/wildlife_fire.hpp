#pragma once
// Idle infantry on DOS maps shooting at the animals roaming the map. The idle step asks for a target
// in the unit's look direction: the nearest visible animal in the nine 128-pixel squares ahead, when
// it lies within the unit's auto-engage radius, becomes a point-fire order. The DOS pass turns that
// order into a DosWildlifeShot per shooter, and fire_at_wildlife plays it out: an aiming pose, one
// rifle or laser shot, the firing pose, and a halt.
#include <array>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The nine squares searched for each look direction (0 north, clockwise), as offsets from the unit's
// own square in search order; sixteen squares make a row.
extern const std::array<std::array<std::int8_t, 9>, 8> kWildlifeSquareOffsets;

// The 128-pixel square of a point: sixteen to a row.
std::int32_t wildlife_square(std::int32_t x, std::int32_t y);
// True when (dx, dy), taken as signed 16 bits, lies in the view cone of look direction d.
bool in_wildlife_cone(int d, std::int32_t dx, std::int32_t dy);

// True when the unit was given a DosPointFireOrder at an animal.
bool acquire_wildlife_target(World& world, Entity unit, std::uint8_t d);
// True when the unit's DosWildlifeShot ran this pass; false without one or when it was called off.
bool fire_at_wildlife(World& world, Entity unit);

}  // namespace vorn
