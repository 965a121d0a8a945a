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
  std::uint64_t data_c = 0;
  std::int32_t frame = -1;
};

struct Heading {
  std::uint8_t direction = 0;
  std::int32_t turn = 0;
};

struct Animation {
  std::uint16_t frame = 0;
  std::uint8_t playing = 1;
  float timer = 0.0f;
  float frame_time = 0.12f;
};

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

struct MoveSpeed {
  float speed = 48.0f;
  std::uint8_t speed_byte = 0;
};

struct Combat {
  float range = 64.0f;
  float aggro = 120.0f;
  std::int32_t damage = 25;
  float cooldown = 0.6f;
  float cooldown_timer = 0.0f;
  std::uint8_t firing = 0;
  float hit_chance = 1.0f;
  std::uint8_t aoe_shell = 0;
  float scatter = 26.5f;
  float snipe = 0.0f;
  float shot_speed = 120.0f;
  std::int32_t reserved = 0;
};

struct CombatTarget {
  Entity target = kNullEntity;
  std::uint8_t active = 0;
  std::uint8_t state = 0;
  std::uint8_t aim[7] = {};
  std::uint8_t retarget = 0;
  std::uint8_t crew_flag = 0;
  std::uint8_t spare = 0;
};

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

struct Fidget {
  std::uint32_t words[2] = {};
};

// Mirrors an infantry actor record of the original; the DOS pass owns every byte after spawn.
struct DosInfantry {
  std::uint8_t action = 0;
  std::uint8_t state[6] = {};
  std::uint8_t intelligence = 0;
  std::uint8_t aim_intelligence = 0;
  std::uint8_t bytes_9[7] = {};
  std::int32_t target_slot = -1;
  std::uint8_t bytes_20[12] = {};
  std::int32_t order_slot = -1;
  std::uint8_t bytes_36[4] = {};
  std::uint8_t held = 0;
  std::uint8_t stowed = 0;
  std::uint8_t item = 255;
  std::uint8_t item_slot = 255;
  std::uint8_t tail[4] = {};
};
static_assert(offsetof(DosInfantry, held) == 40 && sizeof(DosInfantry) == 48);

struct DosGroupFormation {
  std::uint8_t shape = 1;
  std::uint8_t row = 1;
  std::uint8_t bytes_2[5] = {};
  std::uint8_t pace = 4;
  std::uint8_t unit_class = 0;
  std::uint8_t flags = 0;
  std::uint8_t bytes_10[6] = {};
  std::int32_t angle = 0;
  std::int32_t order_slot = -1;
};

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

struct Driver {
  std::int32_t crew_hp = 30;
  std::int32_t crew_hp_max = 30;
  std::uint8_t crew_kind = 0;
  std::uint8_t crew_flag = 0;
  std::int32_t state = 0;
  std::int32_t timer = 0;
};

struct VehicleTurret {
  std::uint8_t direction = 0;
  std::int64_t aim = 0;
  std::int32_t target_timer = 0;
  std::int32_t target = -1;
  std::uint8_t fire_state = 0;
  std::uint8_t aim_data[33] = {};
  float recoil = 0.0f;
  std::int64_t shot = 0;
  std::uint8_t busy = 0;
  std::int32_t phase = 3;
  std::int32_t reserved = 0;
};

struct VehicleUnder {
  std::uint32_t words[2] = {};
};

struct DosGunState {
  std::uint16_t slot = 0xFFFF;
  std::uint8_t reload = 15;
  std::uint8_t bytes_3[3] = {};
  std::uint8_t target_dir = 255;
  std::uint8_t intelligence = 60;
  std::uint8_t bytes_8[2] = {};
  std::uint8_t ready = 1;
  std::uint8_t spare = 0;
};

}  // namespace vorn
