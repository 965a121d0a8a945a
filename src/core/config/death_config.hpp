#pragma once
// Death profiles: how the death of every unit kind, building kind and the rock column looks and
// sounds. Most values are sentinels that let the death handling use its own choice for the kind.
#include <cstdint>
#include <string>

#include "core/config/settings_units.hpp"

namespace vorn {

// Record positions in death_profiles.
constexpr int kDeathFirstRobot = 0;
constexpr int kDeathFirstVehicle = kFirstVehicleRow;  // 6
constexpr int kDeathFirstCannon = kFirstCannonRow;    // 13
constexpr int kDeathFirstBuilding = kUnitKindCount;   // 17
constexpr int kDeathRock = kDeathFirstBuilding + 8;   // 25
constexpr int kDeathProfileCount = kDeathRock + 1;

// One particle burst.
struct DeathParticles {
  std::int32_t base[4] = {-1, -1, -1, -1};  // first frames of up to four strips; -1 = none
  std::int32_t frames = 12;
  std::int32_t count = -1;  // -1 = the object's built-in burst, 0 = none
  float spd_lo = 30.0f;
  float spd_hi = 85.0f;
  float arc_lo = 2.0f;
  float arc_hi = 5.0f;
  float life = 1.7f;
  float life_jitter = 0.4f;
  float spin = 240.0f;
  float scale = 1.0f;
  bool land_fx = false;
  friend bool operator==(const DeathParticles&, const DeathParticles&) = default;
};

struct DeathProfile {
  float duration = 0.0f;
  std::int32_t explosion = -1;
  std::int32_t explosion_frames = 0;
  float explosion_frame_s = 0.0f;
  float explosion_scale = 0.0f;
  std::int32_t fireballs = -1;
  float fireball_stagger = 0.0f;
  float fireball_spread = 0.0f;
  DeathParticles debris;
  DeathParticles sparks;
  std::int32_t wreck = -2;  // -2 = built-in, -1 = none
  float wreck_linger = 0.0f;
  std::int32_t turret = -2;  // -2 = built-in, -1 = none
  float turret_life = 0.0f;
  float turret_arc = -1.0f;
  float turret_spin = -1.0f;
  std::int32_t turret_dist_lo = -1;
  std::int32_t turret_dist_hi = -1;
  std::int32_t turret_damage = -1;
  std::string sfx;  // comma-separated pool of sample names; empty = the built-in pool
  friend bool operator==(const DeathProfile&, const DeathProfile&) = default;
};

// Draw orders of the death effects and the delay of the outcome art.
struct DeathGlobals {
  std::int32_t z_explosion = 1000;
  std::int32_t z_debris = 1100;
  std::int32_t z_spark = 500;
  std::int32_t z_ruin = 4;  // permanent rubble must stay below units
  float outcome_art_delay = -1.0f;
  friend bool operator==(const DeathGlobals&, const DeathGlobals&) = default;
};

extern DeathProfile death_profiles[kDeathProfileCount];
extern const DeathProfile death_profile_defaults[kDeathProfileCount];

namespace cfg {
extern DeathGlobals death;
}  // namespace cfg

}  // namespace vorn
