#pragma once
// Settings of the unit kinds: sprite-bank bases of every drawn part, per-kind statistics overrides
// with the squad formation slots, and the sound names of units and game events.
#include <cstdint>
#include <string>

namespace vorn {

// Unit kinds as the per-kind tables count them: robots 0..5, vehicles 6..12, cannons 13..16.
constexpr int kRobotKindCount = 6;
constexpr int kVehicleKindCount = 7;
constexpr int kCannonKindCount = 4;
constexpr int kUnitKindCount = kRobotKindCount + kVehicleKindCount + kCannonKindCount;
constexpr int kFirstVehicleRow = kRobotKindCount;
constexpr int kFirstCannonRow = kRobotKindCount + kVehicleKindCount;

// Kind tokens in table order, shared by every per-kind key family.
inline constexpr const char* kRobotTokens[kRobotKindCount] = {"grunt", "psycho", "sniper", "tough", "pyro", "laser"};
inline constexpr const char* kVehicleTokens[kVehicleKindCount] = {"jeep", "light", "medium", "heavy",
                                                                  "apc",  "missile", "crane"};
inline constexpr const char* kCannonTokens[kCannonKindCount] = {"howitzer", "gatling", "gun", "missile"};

// Vehicle parts in the order of the alignment table and of the animation clips.
enum VehiclePart : int { kPartChassis, kPartTurret, kPartBarrel, kPartLid, kPartCrew, kVehiclePartCount };

// A per-direction pixel nudge, indexed by direction 0..7 (E, SE, S, SW, W, NW, N, NE).
struct PartNudge {
  std::int32_t dx[8] = {};
  std::int32_t dy[8] = {};
  friend bool operator==(const PartNudge&, const PartNudge&) = default;
};

// Sprite-bank bases; -1 means the part has no sprite and is not drawn. Readers index the idle
// strips, the wrecks, the wasted guns and the alignment, so those groups keep their order.
struct UnitSpriteSettings {
  std::int32_t jeep_chassis = 3475;
  std::int32_t light_chassis = 3572;
  std::int32_t light_turret = 3584;
  std::int32_t light_husk = 3197;
  std::int32_t medium_chassis = 472;
  std::int32_t medium_turret = 497;
  std::int32_t medium_barrel = 505;
  std::int32_t medium_husk = 3190;
  std::int32_t jeep_husk = 3491;
  std::int32_t lid_base = 517;
  std::int32_t crew_base = 1323;
  PartNudge align[kVehicleKindCount][kVehiclePartCount];
  std::int32_t heavy_chassis = -1;
  std::int32_t heavy_turret = -1;
  std::int32_t apc_chassis = -1;
  std::int32_t apc_turret = -1;
  std::int32_t missile_chassis = -1;
  std::int32_t missile_turret = -1;
  std::int32_t crane_chassis = -1;
  std::int32_t rob_stand = 66;
  std::int32_t rob_walk = 74;
  std::int32_t fire_grunt = 127;
  std::int32_t fire_tough = 226;
  std::int32_t fire_psycho = 2109;
  std::int32_t idle[4] = {288, 1984, 2039, 210};  // cigarette, beer, area scan, stretch
  std::int32_t duck = 1824;
  std::int32_t gatling_husk = 1450;
  std::int32_t gatling_manned = 1458;
  std::int32_t gun_crewed = 314;
  std::int32_t gun_husk = 336;
  std::int32_t wreck[kVehicleKindCount] = {3540, -1, -1, -1, 3541, 3548, 3549};
  std::int32_t wasted[3] = {3544, 3543, 3547};  // gun, gatling, howitzer: see wasted_gun()

  // The wasted gun of cannon kind 0..2 (howitzer, gatling, gun), counted from the howitzer back;
  // -1 (none) for any other kind rather than reading past the group.
  std::int32_t wasted_gun(int cannon_kind) const {
    return cannon_kind >= 0 && cannon_kind <= 2 ? wasted[2 - cannon_kind] : -1;
  }
};

// One override row per unit kind. Keep values (the defaults) tell the reader to use what the
// original unit tables give.
struct UnitStatRow {
  std::int32_t dat_index = -1;
  std::int32_t hp = 0;
  std::int32_t speed_byte = 0;
  float move_pps = 0.0f;
  std::int32_t armor_flat = -1;
  std::int32_t crew_hp = 0;
  std::int32_t squad = 0;
  float range = 0.0f;
  float aggro = 0.0f;
  std::int32_t damage = 0;
  std::int32_t fire_rate = -1;
  std::int32_t shot_speed = 0;
  std::int32_t intelligence = -1;
  float hit_chance = -1.0f;
  float snipe = -1.0f;
  float scatter = -1.0f;
  std::int8_t missile = -1;
  std::int8_t armed = -1;
  std::int32_t aoe_w = 0;
  std::int32_t aoe_h = 0;
  std::int8_t take_grenades = -1;
  std::int8_t break_rock = -1;
  friend bool operator==(const UnitStatRow&, const UnitStatRow&) = default;
};

// Formation offsets in pixels of the three follower slots relative to the squad leader.
struct SquadSlotOffsets {
  std::int32_t x[3] = {-16, 16, 0};
  std::int32_t y[3] = {16, 16, 28};
};

extern UnitStatRow unit_stat_overrides[kUnitKindCount];
extern const UnitStatRow unit_stat_defaults[kUnitKindCount];
extern SquadSlotOffsets squad_slot_offsets;

// Sample base names (AUDIO/<name>.RAW) or comma-separated pools; empty = the built-in choice.
struct UnitSoundRow {
  std::string fire;
  std::string select;
  std::string acknowledge;
  std::string death;
};

struct SoundNamesConfig {
  UnitSoundRow units[kUnitKindCount];
  std::string bld_death;
  std::string fort_death;
  std::string grenade_throw;
  std::string explosion_small;
  std::string explosion_big;
  std::string voice_select;
  std::string voice_acknowledge;
  std::string comp_robot_manufactured;
  std::string comp_vehicle_manufactured;
  std::string comp_territory_lost;
  std::string comp_youre_losing;
  std::string victory;
};

namespace cfg {
extern UnitSpriteSettings units;
extern SoundNamesConfig sounds;
}  // namespace cfg

}  // namespace vorn
