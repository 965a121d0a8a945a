#pragma once
// The target upkeep of every armed unit the DOS pass does not drive: keep or drop the target, end a
// finished retaliation, and look for a new enemy (vehicles sweep their turret at the DOS pace, other
// units sweep one facing per DOS tick, robots on maps without DOS data pick from their squad's
// enemy group). Runs once per simulation step, before the turret pass.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/combat/sighting.hpp"

namespace vorn {

class Registry;
struct World;
struct ChaseBlock;
struct DosTurretScanClock;

void run_turret_scan_pass(World& world, float dt);

// The World's turret scan clock, made on first use.
DosTurretScanClock& turret_scan_clock(Registry& registry);
// Counts one simulation step of dt into whole DOS ticks (ticks, start phase) and marks it advanced.
void advance_turret_scan_clock(DosTurretScanClock& clock, float dt);

// Ends the vehicle's retaliation: it gets back the target it had or drives on to where it was going.
// False when it has no retaliation to end.
bool pick_retaliation_target(World& world, Entity vehicle);

// What one unit's sweep looks with: the unit, its position, the pass's candidates by cell (sorted
// by entity value, each with its team), its chase block and its sighting range.
struct TurretScanContext {
  World* world = nullptr;
  Entity unit = kNullEntity;
  std::int32_t x = 0;
  std::int32_t y = 0;
  const SightCells* candidates = nullptr;
  Entity chase_blocked = kNullEntity;  // null when no chase block is running
  float range = 0.0f;
  // The team storage's write count when the candidates' teams were noted: while it stands, they
  // are current.
  std::uint64_t team_writes = 0;
};

// The nearest visible hostile in the fan of facing f within the sighting range; null when none.
Entity best_scan_direction(const TurretScanContext& context, std::uint8_t facing);

}  // namespace vorn
