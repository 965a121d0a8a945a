#pragma once
// The gunner in a tank's hatch: the cycle of opening the hatch, popping up, firing the vehicle
// kind's crew weapon one bullet at a time at the nearest enemy in the turret's direction, and
// ducking back. The DOS pass runs one tick of it in the turn of a vehicle whose turret turns at the
// DOS pace; the turret pass runs the same ticks for the other tanks.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;
struct DosTankCrew;

// Trace ids of the two scatter draws of a crew shot.
inline constexpr std::uint32_t kTankFireSpreadSite = 0x5b0b5;
inline constexpr std::uint32_t kTankFireAngleSite = 0x5b0c3;

// The crew weapon of a vehicle kind: range in 8-pixel steps, damage, rate, shot speed in pixels
// per DOS tick. From the kind's ROBOTS.DAT record and its weapon when both are there, else
// 15, 4, 80, 15.
struct WeaponFireParams {
  std::uint8_t range = 15;
  std::uint8_t damage = 4;
  std::uint8_t rate = 80;
  std::uint8_t shot_speed = 15;
};
WeaponFireParams weapon_fire_params(int vehicle_kind);

// The spread radius of a crew shot at a distant target: (128 - (I/16 unless engaged + I/4)) / 4.
// Intelligence 0..255 keeps it within 12..32.
std::int32_t crew_spread_radius(std::uint8_t intelligence, bool engaged);

// One tick of the gunner's cycle (hatch, pop-up, duck, fire countdown); when the countdown of a
// gunner that is up runs out it calls tank_fire with the turret direction `direction`.
void tank_crew_tick(World& world, Entity vehicle, DosTankCrew& crew, const WeaponFireParams& params,
                    std::uint8_t direction);

// The mark a gunner carries while ordered up or just after a shot.
inline constexpr std::uint8_t kGunnerFireMark = 102;
// Orders the gunner up (marking it) unless it is already rising or up and firing.
void gunner_pop_up(DosTankCrew& crew);
// Sends a gunner that has shown itself back down, unless it is already ducking.
void gunner_duck(DosTankCrew& crew);

// One DOS tick of the crew cycle of a vehicle; nothing for a vehicle of team 0 (no crew). Made for
// the vehicle's turn in the DOS pass.
void tank_crew_fire(World& world, Entity vehicle);

// One crew shot at the nearest enemy the vehicle sees in turret direction `direction` (a Heading
// code), when it is within both the weapon's and the vehicle's range.
void tank_fire(World& world, Entity vehicle, DosTankCrew& crew, const WeaponFireParams& params,
               std::uint8_t direction);

}  // namespace vorn
