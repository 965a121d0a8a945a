#pragma once
// The order, movement and fire records that the DOS pass and its neighbours attach to units, and
// the group records kept on a leader. Plain records in the original's byte order: several are read
// by position by the combat and crewing code, so field order and widths are fixed. Entity fields
// that the original kept as an i32 hold the null entity (all bits set, read as -1) when empty.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"
#include "world/components/simulation_components.hpp"

namespace vorn {

// --- tags ---

struct DosFreshOrder {};         // a new order the pending-dispatch step consumes
struct DosVehicleRouteWait {};   // a vehicle waiting for its road route
struct ShellDodging {};          // sidestepping an incoming shell
struct DosStaleFormationTurn {}; // a walk order has just turned the group's formation
struct DosGroupHidden {};        // the group is left out of the robot buckets
struct DosFlagRunner {};         // a robot sent to run for a flag
struct DosForcedHurry {};        // keeps the run mode on a new leg
struct Selected {};
struct SelectedLead {};

// A vehicle's fire at a map point: the point, and 1 once the vehicle weapons have fired at it.
struct DosTerrainFire {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t fired = 0;
};

// A vehicle's point-fire order: the point, and mode 0 when ordered; the DOS pass sets mode 1 in the
// vehicle's turn and the end-of-turn step fires once bit 0 is set.
struct DosVehiclePointFire {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t mode = 0;
};
static_assert(sizeof(DosVehiclePointFire) == 12);

// On a dead leader: the number of the group it led.
struct DosDeadGroup {
  std::uint8_t group = 0;
};

// A ducking robot: how far down (0..2), DOS ticks it may still stay down at level 2, and the
// fraction of a DOS tick carried to the next step.
struct DuckState {
  std::uint8_t level = 0;
  std::uint8_t hold = 4;
  float ticks = 0.0f;
};
// A grenade throw in progress: seconds left in the phase, 0 in the wind-up and 1 once the grenade
// has left the hand, and the target the throw began at.
struct GrenadeThrowState {
  float timer = 0.0f;
  std::uint8_t thrown = 0;
  Entity target = kNullEntity;
};
// A group member that was handed grenades by the group's share-out.
struct DosGrenadeCarrier {};

// --- path service ---

// A posted path request: the goal in position coordinates (target less 8 on each axis), seconds left
// before a legacy-map re-route, and the token taken from the World's request sequence.
struct PathPending {
  std::int32_t x = 0;
  std::int32_t y = 0;
  float reroute_seconds = 0.0f;
  std::uint64_t token = 0;
};

// A detour the walk follows before returning to its path.
struct DosDetour {
  std::vector<PathNode> nodes;
  std::uint64_t next = 0;
};

// The bump cells (row x 128 + column, 0 none) of the last blocked move; byte 11 is the detour flag,
// the byte cleared when movement orders are cancelled.
struct DosPathBump {
  std::int32_t x_bump_cell = 0;
  std::int32_t y_bump_cell = 0;
  std::uint8_t start_toggle = 0;
  std::uint8_t road_route = 0;
  std::uint8_t bump_wait = 0;
  std::uint8_t detour = 0;
};
static_assert(offsetof(DosPathBump, detour) == 11 && sizeof(DosPathBump) == 12);

// Passes before a unit that got a new path may approach its target again (infantry keep theirs in
// DosInfantry).
struct DosApproachDelay {
  std::uint8_t countdown = 0;
};

// --- walking ---

// The Bresenham walk of one straight line; dx and dy run from start to target in whole pixels.
struct DosWalkSegment {
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::int32_t current_x = 0;
  std::int32_t current_y = 0;
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t error = 0;
  std::int32_t steps_left = 0;
  std::int32_t step_x = 0;
  std::int32_t step_y = 0;
  std::uint8_t x_major = 0;
  std::uint8_t active = 0;
};

// A unit still leaving its factory: the factory and the exit point it walks to first.
struct DosFactoryExit {
  Entity factory = kNullEntity;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The destination the current road route was planned for.
struct DosRoadOrder {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A point walk that replaced a waypoint, with the waypoint's active flag.
struct DosPointWalk {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t active = 0;
};

// The point to resume moving to.
struct ResumeOrder {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Assault destination (x, y + y_offset): x is the fort x + 72, y the fort y + 64.
struct DosFortAssault {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t y_offset = -120;
};

// --- fire ---

// A point the unit is ordered to fire at; consumed in the turn that finds it.
struct DosPointFireOrder {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// One infantry unit's fire at a point. mode: 0 grenade, 1 rocket, 2 flamer, 3 laser.
struct DosInfantryTerrainFire {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t mode = 0;
  std::uint8_t phase = 0;
  std::int8_t countdown = 3;
  std::uint8_t wait = 0;
  std::uint8_t started = 0;
};
static_assert(offsetof(DosInfantryTerrainFire, countdown) == 13 && sizeof(DosInfantryTerrainFire) == 16);

// One unit's shot at a point or an animal: shots is the shot phase (3 aiming, 4 shot, 5 done; also the
// frame of the firing pose), start_phase the DOS passes left in the phase, wait the passes until the
// weapon is ready again.
struct DosWildlifeShot {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t shots = 3;
  std::uint8_t start_phase = 2;
  std::uint8_t unused_10[2] = {};
  std::int32_t wait = 0;
};
static_assert(offsetof(DosWildlifeShot, wait) == 12 && sizeof(DosWildlifeShot) == 16);

// Present while a robot runs its DOS fire sequence; walk orders remove it. weapon_state: 5 rifle
// (default), 19 missile, 49 grenade, 57 fast rifle, 65 flamer, 71 laser. dead_on is the re-aim flag:
// 1 aims again from the target's present position before each shot. point_fire: 1 fires at the aim
// point rather than at the target.
struct DosInfantryFire {
  std::uint8_t weapon_state = 5;
  std::uint8_t phase = 0;
  std::int8_t countdown = 3;
  std::uint8_t unused_3 = 0;
  Entity target = kNullEntity;
  std::uint8_t dead_on = 0;
  std::uint8_t unused_9[3] = {};
  std::int32_t aim_x = 0;
  std::int32_t aim_y = 0;
  std::int32_t last_seen_x = 0;
  std::int32_t last_seen_y = 0;
  std::uint8_t target_is_gun = 0;
  std::uint8_t point_fire = 0;
  std::uint8_t unused_30[2] = {};
};
static_assert(offsetof(DosInfantryFire, target) == 4 && offsetof(DosInfantryFire, dead_on) == 8 &&
              offsetof(DosInfantryFire, aim_x) == 12 && offsetof(DosInfantryFire, last_seen_x) == 20 &&
              offsetof(DosInfantryFire, target_is_gun) == 28 && offsetof(DosInfantryFire, point_fire) == 29 &&
              sizeof(DosInfantryFire) == 32);

// --- group records ---

// The unit a squad fights (null none) and the ROBOTS.DAT squad engage byte of its robot kind.
struct SquadCombat {
  Entity target = kNullEntity;
  std::uint8_t engage = 0;
};

// A vehicle striking back: its team when ordered, whether it had a target, that target and the
// destination it was driving to.
struct VehicleRetaliationOrder {
  std::uint8_t team = 0;
  std::uint8_t was_attacking = 0;
  std::uint8_t unused_2[2] = {};
  Entity previous_target = kNullEntity;
  std::int32_t resume_x = 0;
  std::int32_t resume_y = 0;
};

// The item or flag a robot goes for.
struct DosItemOrder {
  Entity target = kNullEntity;
};

// The unit a robot is ordered to attack (entity value, -1 none).
struct DosAttackOrder {
  std::int32_t target = -1;
};

// Handed to the computer player's dispatch: route_kind 1 follows a road route; move_now non-zero
// carries the move out at once.
struct DosPendingDispatch {
  std::uint8_t route_kind = 0;
  std::uint8_t move_now = 0;
};

// Commands held back for a unit, in their packed 16-byte form.
struct DosHeldCommands {
  std::vector<std::array<std::uint8_t, 16>> commands;
};

// --- zones ---

// A capture zone's flag: the zone rectangle in tiles (half-open), the claim mark `countdown` (85 once
// a robot took or reached the flag, lowered by every DOS pass, 0 free), the colour mask the pass
// prefix writes, the teams that may run for it (bit 0 team 1, bit 1 team 2), the capture timer of
// the native pickup rule (seconds) and the cloth's wave: timer, frame and seconds per frame.
struct Flag {
  std::uint8_t x0 = 0;
  std::uint8_t y0 = 0;
  std::uint8_t x1 = 0;
  std::uint8_t y1 = 0;
  std::uint8_t countdown = 0;
  std::uint8_t colour_mask = 0xFF;
  std::uint8_t run_teams = 0;
  float capture_timer = 0.0f;
  // The cloth wave: frame, seconds gathered toward the next frame, and the frame time last used.
  std::uint8_t wave_frame = 0;
  float wave_timer = 0.0f;
  float wave_frame_time = 0.0f;
};

// A zone flag that is drawn but is no territory: it cannot be taken and counts for no share.
struct ZoneDisplayOnly {};

}  // namespace vorn
