#pragma once
// The DOS turret step of an armed vehicle (jeep, tanks, personnel carrier): scanning for enemies,
// tracking an engaged target a turret step at a time, firing when aligned and cooled down, chasing
// a target out of reach or sight, and the ways it breaks off: stand-down and look-around, dropping
// the target, cancelling the approach. Also the attack of a bridge point.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// Once per actor turn, from the end-of-turn step; nothing for an actor it does not drive.
void dos_turret_fire_step(World& world, Entity vehicle);

// A vehicle ordered to attack a point of a bridge drives into reach, turns and fires at it.
void attack_bridge_point(World& world, Entity vehicle, std::int32_t x, std::int32_t y);

// Breaks off the engagement and looks around from the vehicle's stand direction.
void vehicle_stand_down(World& world, Entity vehicle);

// Drives toward the target: a short straight run for a retaliating human vehicle, a planned route
// otherwise; not again while the approach delay runs.
void approach_target_by_path(World& world, Entity vehicle, Entity target);

void drop_vehicle_target(World& world, Entity vehicle);
void cancel_approach(World& world, Entity vehicle);

struct AimPointXY {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
// The target's point 12 and 8 pixels in, led by the shot's flight.
AimPointXY lead_aim_point(World& world, Entity shooter, Entity target, bool plain_aim);

// A jeep always needs a clear line to fire at a unit; a carrier unless its crew fires rockets.
bool needs_line_of_sight(const Registry& registry, Entity vehicle);

}  // namespace vorn
