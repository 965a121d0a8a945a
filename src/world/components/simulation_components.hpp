#pragma once
// Components owned by the simulation passes, as far as the world model reads them: the fingerprint
// hashes some of their bytes by position, and stable ids are taken from several of them. The
// offsets asserted here are the positions the fingerprint reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

// The death phase: the entity stays, as corpse, wreck or ruin, until `elapsed` reaches `duration`.
// The fingerprint hashes only its presence.
struct Dying {
  float elapsed = 0.0f;
  float duration = 0.8f;
  std::uint8_t style = 0;
};
struct DosApcUnloadOrder {};
struct DosRouteBonus {};

// A crew robot parked inside a hull: its robot kind and team, the hull, and 1 for the one pass after
// the record is made.
struct DosParkedCrew {
  std::uint8_t kind = 0;
  std::uint8_t team = 0;
  Entity hull = kNullEntity;
  std::uint8_t fresh = 1;
};

// The DOS speed byte a vehicle had before its first damage; repair puts it back.
struct DosOriginalMoveSpeed {
  std::int32_t speed = 0;
};

struct Grenades {
  std::int32_t stock = 0;
};

struct SquadTimers {
  float hold = 0.0f;
  float alert = 0.0f;
};

struct PathNode {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PathFollow {
  std::vector<PathNode> nodes;
  std::uint32_t next = 0;
};

struct DosGroupOrder {
  std::uint8_t kind = 0;  // non-zero while an order is present
  std::uint8_t bytes_1[3] = {};
  std::int32_t x = 0;
  std::int32_t y = 0;
  Entity target = kNullEntity;
  std::uint8_t dispatch = 0;
};
static_assert(offsetof(DosGroupOrder, target) == 12 && offsetof(DosGroupOrder, dispatch) == 16);

struct DosAttackPoint {
  std::uint32_t kind = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct DosItem {
  std::int32_t slot = -1;
  std::uint8_t kind = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t hull_health = 0;
  std::uint8_t team_code = 112;
  // 0 on every item made by the death system and the hull registration; a held item's carrier
  // byte, which the death of its holder sets to 255.
  std::uint8_t held_mark = 0;
  std::uint8_t map_occupied = 0;  // bit 0: the four tiles under the item were rewritten to class 28
  // The map bytes that lay under the item's tiles (tx, ty), (tx + 1, ty), (tx, ty + 1),
  // (tx + 1, ty + 1) before it was placed; a crate keeps the byte under its one tile in the first.
  std::uint8_t saved_map[4] = {};
  std::uint8_t facing_frame = 0;
  std::uint8_t lid_frame = 0;  // 0..4, 4 open
  std::int8_t lid_step = 0;    // +1 opening, -1 closing, 0 at rest
  std::uint8_t byte_27 = 0;
};
static_assert(offsetof(DosItem, x) == 8 && offsetof(DosItem, hull_health) == 16 &&
              offsetof(DosItem, held_mark) == 18 && offsetof(DosItem, map_occupied) == 19 &&
              offsetof(DosItem, saved_map) == 20 && offsetof(DosItem, facing_frame) == 24);

// A crate of grenades lying on the map, beside its DosItem and Transform.
struct DosGrenadeCrate {
  std::int32_t count = 20;
};

struct DosFlame {
  std::uint8_t frame = 0;
  std::uint8_t fuel = 0;
  std::uint8_t team = 0;
};

struct DosZone {
  std::uint8_t id = 0;
  std::uint8_t bytes_1[5] = {};
  std::uint16_t rect[4] = {};
  std::uint16_t word_14 = 0;
  std::uint32_t value = 0;
  std::uint8_t state = 0;
  // The capture hold-off: 510 after a capture, lowered by every DOS pass; a capture needs 467 or less.
  std::uint16_t countdown = 0;
  // Who last hit a building of the zone: the entity and its DOS actor slot, or its place in the
  // dead-actor table, or -1. The fingerprint reads bytes 6 to 20 only.
  std::int32_t last_attacker = -1;
  std::int32_t last_attacker_slot = -1;
};
static_assert(offsetof(DosZone, rect) == 6 && offsetof(DosZone, value) == 16 && offsetof(DosZone, state) == 20 &&
              offsetof(DosZone, countdown) == 22 && offsetof(DosZone, last_attacker) == 24 &&
              offsetof(DosZone, last_attacker_slot) == 28);

// A rock column: its base tile first (stable ids and the fingerprint read them), the index of its
// record in DosRockTerrain (-1 without DOS data), the sprite entities that draw it top to bottom,
// and the path costs its three cells get back when it shatters.
struct Rock {
  std::uint16_t tile_x = 0;
  std::uint16_t tile_y = 0;
  std::int32_t record = -1;
  Entity parts[3] = {kNullEntity, kNullEntity, kNullEntity};
  std::uint16_t saved_cost[3] = {100, 100, 100};
};

struct ProductionItem {
  std::uint8_t vehicle = 0;
  std::uint8_t kind = 0;
  std::uint8_t cannon = 0;
};

struct Production {
  ProductionItem item{};
  std::uint8_t active = 0;
  float remaining = 0.0f;
  float total = 0.0f;
  float cooldown = 0.0f;
  std::uint16_t spawn_dx = 2;
  std::uint16_t spawn_dy = 5;
  float rate = 0.0f;
  std::uint8_t hold = 0;
  // Hashed by the fingerprint; kept an explicit zeroed field so no padding byte is ever hashed.
  std::uint8_t under_way = 0;
  float carried = 0.0f;
  std::uint8_t gun_queue[4] = {255, 255, 255, 255};
};
static_assert(offsetof(Production, active) == 3 && offsetof(Production, under_way) == 25 &&
              offsetof(Production, carried) == 28);

// A bullet, shell, rocket, missile, grenade or flame in flight.
struct Projectile {
  std::uint8_t kind = 0;
  Entity target = kNullEntity;
  std::int32_t damage = 25;
  float speed = 320.0f;
  float lifetime = 1.5f;
  float age = 0.0f;
  double trail_clock = 0.0;
  std::int32_t trail_start_x = 0;
  std::int32_t trail_start_y = 0;
  std::uint8_t trail_started = 0;
  std::int32_t aim_x = 0;
  std::int32_t aim_y = 0;
  float position_x = 0.0f;
  float position_y = 0.0f;
  std::uint8_t homing = 1;
  std::uint8_t explodes = 0;
  std::uint8_t team = 0;
  std::uint8_t crew_shot = 0;
  std::int32_t area_width = 0;
  std::int32_t area_height = 0;
  std::uint8_t straight_walker = 0;
  std::int32_t pool_slot = -1;
  float pixels_per_tick = 0.0f;
  float range = 0.0f;
  float tick_accumulator = 0.0f;
  std::int32_t walk_x = 0;
  std::int32_t walk_y = 0;
  std::int32_t walk_start_x = 0;
  std::int32_t walk_start_y = 0;
  std::int32_t walk_dx = 0;
  std::int32_t walk_dy = 0;
  std::int32_t walk_step_x = 1;
  std::int32_t walk_step_y = 1;
  std::int32_t walk_error = 0;
  std::int32_t walk_steps_left = 0;
  std::uint8_t overshoot = 0;
  float snipe_chance = 0.0f;
  Entity shooter = kNullEntity;
  std::uint8_t arc_walker = 0;
  std::int32_t arc_x = 0;
  std::int32_t arc_y = 0;
  std::int32_t arc_steps_left = 0;
  std::int32_t arc_major = 0;
  std::int32_t arc_error = 0;
  std::int32_t arc_minor = 0;
  std::int32_t arc_countdown = 0;
  std::int32_t arc_period = 0;
  std::int32_t arc_step = 0;
  std::int32_t trail_phase = 0;
  std::int32_t arc_step_y = 1;
  std::int32_t arc_direction = 0;
  std::int32_t arc_speed = 1;
  std::int32_t speed_ramp = 0;
  std::int32_t launch_height = 1;
  std::uint8_t flat = 0;
  std::int32_t arc_start_x = 0;
  std::int32_t arc_start_y = 0;
  std::int32_t arc_target_x = 0;
  std::int32_t arc_target_y = 0;
  std::int32_t tick_count = 0;
  std::int32_t range_class = 0;
  std::int32_t arc_class = 0;
  std::uint8_t pending_draw = 0;
  std::uint8_t flame = 0;
};
static_assert(offsetof(Projectile, target) == 4 && offsetof(Projectile, damage) == 8);

// One particle of the original effect list.
struct BlastBody {
  std::int32_t base_x = 0;
  std::int32_t base_y = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t vx = 0;
  std::int32_t vy = 0;
  std::int32_t vz = -4;
  std::int32_t gravity_countdown = 1;
  std::int32_t life = 200;
  std::int32_t frame = 0;
  std::int32_t sprite_base = 1652;
  std::int32_t frame_count = 8;
  std::int32_t gravity_period = 2;
  std::int32_t frame_delay = 0;
  std::int32_t frame_delay_counter = 0;
  std::int32_t spin = 0;
  std::int32_t angle = 0;
  std::uint8_t friction = 1;
  std::uint8_t turning = 1;
  std::int32_t kind = 0;
  std::uint8_t team = 1;
  std::uint8_t terrain_class = 0;  // class of the map cell a spray particle came from
  std::uint8_t bounce = 0;
  std::int32_t pool_slot = -1;
  double step_accumulator = 0.0;
};

}  // namespace vorn
