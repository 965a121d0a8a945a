#pragma once
// Records of the automatic target upkeep: the clock that turns a simulation step into whole DOS
// ticks, a vehicle's turret sweep, and the enemy a vehicle has sighted.
#include <array>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

// Shared by the turret scan and the turret pass: the scan counts this step's ticks (advanced = 1)
// and the turret pass reuses them and clears advanced.
struct DosTurretScanClock {
  std::uint8_t phase = 1;  // parity of the DOS tick, flipped on every whole tick
  double tick_fraction = 0.0;
  std::uint8_t advanced = 0;
  std::uint8_t start_phase = 1;
  std::int32_t ticks = 0;
  std::uint64_t steps = 0;
};

// A sweeping vehicle's turret. direction_mask bit d: compass direction d may be swept. dos_track:
// the original turret pace was in force when the target was acquired. aligned: the tracking turret
// faced its target at the last tick of the step. fire_countdown: set by the vehicle fire after a
// shot, lowered in each of the unit's DOS turns.
struct DosTurretScan {
  std::uint8_t countdown = 15;
  std::uint8_t direction_mask = 255;
  std::uint8_t dos_track = 0;
  std::uint8_t aligned = 0;
  std::uint8_t fire_countdown = 0;
};

// When the current sweep started (the clock's step count) and how many sweep ticks it has done.
struct DosTurretScanProgress {
  std::uint64_t steps = 0;
  std::int32_t sweeps = 0;
};

// The enemy a vehicle has sighted; the vehicle's DOS turn ends the sighting once the DOS pass
// counter reaches the expiry pass.
struct DosVehicleSighting {
  Entity sighted = kNullEntity;
  std::uint32_t expiry_pass = 0;
};

// On a target a vehicle crew has reacted to: passes until the crew may roll against it again; the
// turret scan counts it down.
struct DosCrewSuppression {
  std::uint8_t countdown = 0;
};

// The damage of the last flame shot (context variable): the low byte of the shooter's damage. The
// burning items read it.
struct DosFlameDamage {
  std::uint8_t damage = 0;
};

// The unit a gun or turret vehicle strikes back at after a blast whose source has died.
struct DosTurretRobotTarget {
  Entity target = kNullEntity;
};

// Shots a unit has fired from a personnel carrier's ports, modulo 16; a flamer crew rests on the
// higher counts.
struct DosApcShotCount {
  std::uint8_t count = 0;
};

// One for the whole world (context variable): per side k of the carrier whose turn last looked (side
// k faces its direction + 2k), the low byte of the actor slot of the enemy seen there; 255 none.
struct DosApcSideLook {
  std::array<std::uint8_t, 4> side{255, 255, 255, 255};
};

}  // namespace vorn
