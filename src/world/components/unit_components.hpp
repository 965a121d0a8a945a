#pragma once
// Components shared by units, buildings and objects, and those of robots and vehicles. Plain records:
// field order, widths and spawn values are fixed because the fingerprint and the DOS passes read
// them by position.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ecs/entity.hpp"

struct SDL_Texture;

namespace vorn {

struct Transform {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct FineLocation {
  float x = 0.0f;
  float y = 0.0f;
};

struct TileFootprint {
  std::uint16_t tile_x = 0;
  std::uint16_t tile_y = 0;
  std::uint16_t w = 1;
  std::uint16_t h = 1;
};

struct OwnerTeam {
  std::uint8_t team = 0;
};

struct Health {
  std::int32_t current = 100;
  std::int32_t max = 100;
};

struct Selectable {
  std::int32_t box_w = 16;
  std::int32_t box_h = 16;
};

struct Sprite {
  SDL_Texture* texture = nullptr;
  std::uint64_t data_a = 0;
  std::uint64_t data_b = 0;
  std::int32_t z = 0;
  float scale = 1.0f;
  float rotation = 0.0f;  // degrees
  std::uint8_t colour[4] = {255, 255, 255, 255};  // red, green, blue, alpha modulation
  std::int32_t frame = -1;
};

// direction: 8-way facing, 0 east, clockwise (2 south, 4 west, 6 north).
struct Heading {
  std::uint8_t direction = 0;
  float timer = 0.0f;
};
static_assert(offsetof(Heading, timer) == 4 && sizeof(Heading) == 8);

// sequence: 0 stand, 1 walk, 2 fire, 3 die, 4 idle strip or posed state, 5 duck. The rest pose is
// sequence 0, frame 0, frame count 1, timer 0.
struct Animation {
  std::uint8_t sequence = 0;
  std::uint8_t frame = 0;
  std::uint8_t frame_count = 1;
  std::uint8_t unused_3 = 0;  // explicit so no padding byte is ever hashed or copied undefined
  float timer = 0.0f;
  float frame_time = 0.12f;
};
static_assert(offsetof(Animation, frame_count) == 2 && offsetof(Animation, timer) == 4);

struct Waypoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t active = 0;
  std::uint8_t bumps = 0;
  std::uint8_t mode = 0;
  std::int8_t order_code = 0;
  std::int32_t order_x = 0;
  std::int32_t order_y = 0;
  // The tail is working state the fingerprint leaves out.
  std::uint8_t route_kind = 0;
  std::uint8_t tail[3] = {};
};
static_assert(offsetof(Waypoint, order_x) == 12 && sizeof(Waypoint) == 24);

struct Velocity {
  float x = 0.0f;
  float y = 0.0f;
};

// dos_speed: the DOS speed value; 0 = the unit does not walk by the DOS rules.
struct MoveSpeed {
  float speed = 48.0f;
  std::uint8_t dos_speed = 0;
};

// A weapon is ready when round((cooldown - elapsed) x 17.5) < 1. flags bit 0: missile shell.
// second_timer: the hold-off after a shot.
struct Combat {
  float range = 64.0f;
  float sight_range = 120.0f;
  std::int32_t damage = 25;
  float cooldown = 0.6f;
  float elapsed = 0.0f;
  std::uint8_t firing = 0;
  float hit_chance = 1.0f;
  std::uint8_t flags = 0;
  float scatter = 26.5f;
  float snipe = 0.0f;
  float shot_speed = 120.0f;
  float second_timer = 0.0f;
};
static_assert(offsetof(Combat, firing) == 20 && sizeof(Combat) == 48);

// held bit 0 keeps the target through the walk orders that stop fire (byte 13, the hit-back mark);
// engaged bit 0 marks a retaliation or engagement (byte 14).
struct CombatTarget {
  Entity target = kNullEntity;
  std::uint8_t active = 0;
  std::uint8_t sweep_facing = 0;
  std::uint8_t unused_6[2] = {};
  float tick_accumulator = 0.0f;
  std::uint8_t scan_toggle = 0;
  std::uint8_t held = 0;
  std::uint8_t engaged = 0;
  std::uint8_t unused_15 = 0;
};
static_assert(offsetof(CombatTarget, tick_accumulator) == 8 && offsetof(CombatTarget, held) == 13 &&
              offsetof(CombatTarget, engaged) == 14 && sizeof(CombatTarget) == 16);

struct MissionGroupState {
  std::int32_t worth = 0;
};

// All members of one squad share one state; it goes with the last of them.
struct MissionGroup {
  std::shared_ptr<MissionGroupState> state;
};

// --- robots ---

struct Robot {
  std::uint8_t kind = 0;
};

struct DosActorSlot {
  std::int32_t slot = 0;
};

struct DosGroupIndex {
  std::uint8_t group = 0;
};

struct Minion {
  Entity leader = kNullEntity;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint8_t member = 0;
};

struct DeathStyle {
  std::uint8_t style = 0;
};

// Idle fidgets: kind 0..3, all zero at spawn.
struct Fidget {
  float idle_timer = 0.0f;
  std::uint8_t kind = 0;
  std::uint8_t unused_5[3] = {};
};
static_assert(sizeof(Fidget) == 8);

// Mirrors an infantry actor record of the original; the DOS pass owns every byte after spawn.
// Byte 39 belongs to the combat code and carries no name here.
struct DosInfantry {
  std::uint8_t action_code = 0;  // 0 none, 1 idle, 2 walking, 7 formation slot, 8 approach to fire, 15 path wait, ...
  std::uint8_t frame = 0;
  std::uint8_t substate = 0;
  std::uint8_t look_count = 0;
  std::uint8_t look_direction = 0;  // octant code
  std::uint8_t look_turn = 0;
  std::uint8_t fidget_timer = 0;
  std::uint8_t look_chance = 0;
  std::uint8_t wander_chance = 0;  // also the robot's aim in the fire steps
  std::uint8_t in_slot = 0;
  std::uint8_t moving = 0;
  std::uint8_t scan_toggle = 0;
  std::uint8_t sweep_direction = 0;
  std::uint8_t pickup_sweep = 0;
  std::uint8_t pickup_toggle = 0;
  std::uint8_t pickup_kind = 0;  // 0 none, 1 and 3 item approaches, 5 flag run
  std::int32_t pickup_target = -1;  // entity value, -1 none
  std::uint8_t pose_timer_a = 0;
  std::uint8_t pose_timer_b = 0;
  std::uint8_t pose_counter = 0;
  std::uint8_t pose_counter_high = 0;
  std::uint8_t next_state = 0;
  std::uint8_t turn_target = 0;  // 255 none
  std::uint8_t look_done = 0;
  std::uint8_t approach_delay = 0;
  std::uint8_t attack_flags = 0;
  std::uint8_t unused_29[3] = {};
  std::int32_t attack_target = -1;  // entity value, -1 none
  std::uint8_t resume_to_fire = 0;
  std::uint8_t run_after_wait = 0;
  std::uint8_t engage_cooldown = 0;
  std::uint8_t byte_39 = 0;
  std::uint8_t boarding = 0;
  std::uint8_t stowed = 0;  // 1 while inside a vehicle (Transform x is then 10000)
  std::uint8_t seat = 255;  // DOS item slot of the vehicle being boarded
  std::uint8_t claimed_item = 255;
  std::uint8_t burst_counter = 0;
  std::uint8_t attack_delay_flag = 0;
  std::uint8_t unused_46[2] = {};
};
static_assert(offsetof(DosInfantry, pickup_target) == 16 && offsetof(DosInfantry, attack_target) == 32 &&
              offsetof(DosInfantry, boarding) == 40 && offsetof(DosInfantry, attack_delay_flag) == 45 &&
              sizeof(DosInfantry) == 48);

// The formation record of a group, on its leader or a lone robot. Facings are octant codes; the
// angle counts 1024 per turn.
struct DosGroupFormation {
  std::uint8_t kind = 1;  // 255 single file, 0..4 the other rows
  std::uint8_t saved_kind = 1;
  std::uint8_t reform = 0;
  std::uint8_t spare = 0;
  std::uint16_t angle = 0;
  std::uint8_t facing = 0;
  std::uint8_t reform_countdown = 4;
  std::uint8_t fidget_set = 0;
  std::uint8_t renumber = 0;  // 1 asks the next pass prefix to renumber the members 1..n
  std::uint8_t unused_10[2] = {};
  std::int32_t lead_point_x = 0;
  std::int32_t lead_point_y = 0;
  Entity ride = kNullEntity;  // the vehicle hull the group rides
};
static_assert(offsetof(DosGroupFormation, renumber) == 9 && offsetof(DosGroupFormation, lead_point_x) == 12 &&
              offsetof(DosGroupFormation, ride) == 20 && sizeof(DosGroupFormation) == 24);

struct DosGroupExperience {
  std::uint16_t experience = 0;
};

struct DosGroupRoute {};

// The computer player's squad record; its fields get their meaning there.
struct AiSquad {
  std::uint8_t mode = 255;
  std::uint8_t carried = 0;
  std::int16_t ref_a = -1;
  std::int16_t ref_b = -1;
  std::int16_t ref_c = -1;
  std::uint8_t flags = 0;
  std::uint8_t byte_a = 0;
  std::uint8_t byte_b = 0;
  std::int32_t value_a = 0;
  std::int32_t value_b = 0;
  std::int16_t ref_d = -1;
};

// --- vehicles and guns ---

struct Vehicle {
  std::uint8_t kind = 0;
};

struct Cannon {
  std::uint8_t kind = 0;
};

// The crew of a vehicle or gun: its health and ceiling, the robot kind, the crewed flag; `state`
// starts as the health the crewing robot brought along, `timer` as its grenades.
struct Driver {
  std::int32_t crew_hp = 30;
  std::int32_t crew_hp_max = 30;
  std::uint8_t crew_kind = 0;
  std::uint8_t crew_flag = 0;
  std::int32_t state = 0;
  std::int32_t timer = 0;
};
static_assert(offsetof(Driver, crew_kind) == 8 && offsetof(Driver, state) == 12 && sizeof(Driver) == 20);

// A vehicle's turret, its hatch and its gunner as the turret pass leaves them for drawing.
// `target` (byte 20) is the unit the turret was last aimed at, -1 none; the combat pass and the
// retaliation pick reset it. The crew counter copy mirrors DosTankCrew's, 3 when no cycle runs.
struct VehicleTurret {
  std::uint8_t direction = 0;  // Heading code: 0 east, clockwise
  SDL_Texture* turret_texture = nullptr;
  float rotation_timer = 0.0f;  // seconds toward the next time-based turn step
  std::int32_t target = -1;
  std::uint8_t aim_direction = 0;
  SDL_Texture* barrel_texture = nullptr;
  float barrel_offset_x = 0.0f;
  float barrel_offset_y = 0.0f;
  SDL_Texture* lid_texture = nullptr;
  std::uint8_t lid_frame = 0;
  std::uint8_t hatch_open = 0;
  float lid_timer = 0.0f;
  SDL_Texture* crew_texture = nullptr;
  std::uint8_t crew_frame = 0;
  std::int32_t crew_counter_copy = 3;
  float crew_timer = 0.0f;
};
static_assert(offsetof(VehicleTurret, target) == 20 && offsetof(VehicleTurret, aim_direction) == 24 &&
              offsetof(VehicleTurret, lid_frame) == 56 && offsetof(VehicleTurret, crew_counter_copy) == 76 &&
              sizeof(VehicleTurret) == 88);

// A tank gunner's cycle in its hatch. `timer` runs out when a decrement leaves it negative as a
// signed byte; `crew_counter` counts the pop-up frames (-1 before the first, 3 up and firing, 4 just
// fired) and 3 leaves a light, medium or heavy tank open to a crew snipe.
struct DosTankCrew {
  std::int32_t hatch = 0;         // 0 closed .. 2 open
  std::int32_t hatch_motion = 0;  // +1 opening, -1 closing
  std::int32_t crew_counter = -1;
  std::int32_t phase = 0;  // above 0 popping up, 0 up, below 0 ducking
  std::uint8_t timer = 0;
  double tick_fraction = 0.0;  // DOS ticks the turret pass has gathered
  std::uint8_t fire_mark = 0;  // 102 when ordered up or just fired
};
static_assert(offsetof(DosTankCrew, crew_counter) == 8 && offsetof(DosTankCrew, timer) == 16 &&
              offsetof(DosTankCrew, tick_fraction) == 24 && offsetof(DosTankCrew, fire_mark) == 32 &&
              sizeof(DosTankCrew) == 40);

// The picture drawn beneath a jeep (its underside); null: none.
struct VehicleUnder {
  SDL_Texture* texture = nullptr;
};

// A gun emplacement's turn state on a DOS map. Other readers take the bytes by position (the
// cooldown is byte 5), so the layout is fixed.
struct DosGunState {
  std::uint16_t startup_counter = 0xFFFF;  // 0xFFFF ready; else counts up each turn, ready at 7
  std::uint8_t turn_delay = 15;            // passes before the next turn or sweep step (signed)
  std::uint8_t search_delay = 0;           // passes until the odd-pass sweep may search again
  std::uint8_t look_direction = 0;         // compass direction searched on even passes
  std::uint8_t cooldown = 0;               // passes until the gun may fire again
  std::uint8_t sweep_mask = 255;           // bit d: compass direction d is in the field of fire
  std::uint8_t intelligence = 60;          // how often an idle gun looks around
  std::uint8_t sweep_direction = 0;        // DOS direction an idle gun sweeps toward
  std::uint8_t sweep_step = 0;             // 1, or 255 for -1
  std::uint8_t ready = 1;                  // cleared when the gun loses its target or aims at a point
  std::uint8_t spare = 0;
};
static_assert(offsetof(DosGunState, turn_delay) == 2 && offsetof(DosGunState, search_delay) == 3 &&
              offsetof(DosGunState, look_direction) == 4 && offsetof(DosGunState, cooldown) == 5 &&
              offsetof(DosGunState, sweep_mask) == 6 && offsetof(DosGunState, intelligence) == 7 &&
              offsetof(DosGunState, sweep_direction) == 8 && offsetof(DosGunState, sweep_step) == 9 &&
              offsetof(DosGunState, ready) == 10 && sizeof(DosGunState) == 12);

}  // namespace vorn
