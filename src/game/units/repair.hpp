#pragma once
// Repair bays heal the damaged units of their team nearby, on a cadence of their own.
namespace vorn {

struct World;

// One simulation step of dt seconds: every gameplay.repair_tick_s of step time, each damaged unit
// within gameplay.repair_range_tiles (a square around a bay's centre tile) of a bay of its team
// heals max / gameplay.repair_divisor (at least 1); a unit back at full health gets back the DOS
// speed its damage took. Draws nothing.
void run_repair_system(World& world, float dt);

}  // namespace vorn
