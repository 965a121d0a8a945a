#pragma once
// The tunable look of every death: the profile rows of the configuration, their resolution into
// concrete parameters (an inherit value takes the built-in choice of the entity's class), and the
// fireballs, debris showers and rock chips they produce. Showers draw from the World's effects
// generator, rock chips from its rock chip generator, so every World throws the same pieces.
#include <array>
#include <cstdint>
#include <string>

#include "core/config/death_config.hpp"
#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

using ParticleGroup = DeathParticles;

// What the caller knows of the dying entity's class.
struct DeathClass {
  std::uint8_t building = 0;
  std::uint8_t fort = 0;
  std::uint8_t bridge_span = 0;
  std::uint8_t robot = 0;
  std::uint8_t vehicle = 0;
  std::uint8_t gun = 0;
  std::uint8_t has_wreck_texture = 0;
  std::int32_t robot_death_frames = 0;
  float robot_death_frame_time = 0.0f;
  std::int32_t bridge_deck_tiles = 0;
};

struct DeathExplosion {
  std::int32_t sprite = 457;
  std::int32_t frames = 7;
  float frame_time = 0.13f;
  std::int32_t draw_order = 1000;
};

// How a shower picks each piece's sprite.
enum DeathPickStyle : std::int32_t { kPickConfigured = 0, kPickBuildingRubble = 1, kPickFortRubble = 2 };

struct ResolvedParticleGroup {
  ParticleGroup group;
  std::int32_t pick_style = kPickConfigured;
  std::int32_t draw_order = 1100;
};

struct DeathFxParams {
  float duration = 0.0f;
  DeathExplosion explosion;
  float scale = 1.0f;
  std::int32_t fireballs = 0;
  float stagger = 0.0f;
  float spread = 0.0f;
  ResolvedParticleGroup debris;
  ResolvedParticleGroup sparks;
  std::int32_t wreck_sprite = -2;
  float wreck_linger = 0.0f;
  std::int32_t turret_sprite = -1;
  float turret_life = 0.0f;
  float turret_arc = 0.0f;
  float turret_spin = 0.0f;
  std::int32_t turret_dist_lo = 0;
  std::int32_t turret_dist_hi = 0;
  std::int32_t turret_damage = 0;
  std::string sound_pool;
};

// One group of rock pieces: chips, chunks or the boulder.
struct RockChipGroup {
  std::array<std::int32_t, 4> bases = {-1, -1, -1, -1};
  std::int32_t frames = 1;
  std::uint8_t land_fx = 0;
  std::int32_t count = 0;
  float scatter = 0.0f;
  float arc_lo = 0.0f;
  float arc_hi = 0.0f;
  float life_lo = 0.0f;
  float life_hi = 0.0f;
  float spin = 0.0f;
  float scale = 1.0f;
  std::int32_t draw_order = 1100;
};

struct RockShatterParams {
  DeathExplosion fireball;
  float fireball_scale = 1.5f;
  std::int32_t fireball_count = 1;
  float fireball_stagger = 0.0f;
  float start_delay_jitter = 0.25f;
  RockChipGroup chips;
  RockChipGroup chunks;
  RockChipGroup boulder;
  float boulder_chance = 0.5f;
  std::int32_t rubble_sprite = 2458;
  std::int32_t rubble_variants = 5;
  std::int32_t rubble_draw_order = 6;
  std::string sound_pool;
};

// The profile row of a dying entity: by Robot, Vehicle, Cannon, then Building kind (the first of
// them present decides); the built-in row for a kind out of range or none of them.
const DeathProfile& death_profile_of(const Registry& registry, Entity entity);
// The built-in row: every field at its inherit value.
const DeathProfile& builtin_death_profile();

DeathFxParams resolve_death_fx(const DeathProfile& profile, const DeathClass& cls);
RockShatterParams resolve_rock_shatter_fx();

// One fireball entity centred by its scale; no draw.
Entity spawn_death_fireball(Registry& registry, const DeathExplosion& explosion, std::int32_t x, std::int32_t y,
                            float start_delay, float scale);

// The group's count of Debris pieces from (x, y); nothing for a count below 1.
void spawn_death_particles(World& world, const ResolvedParticleGroup& group, std::int32_t x, std::int32_t y);

// n rock pieces of a group from (x, y); nothing for n below 1.
void spawn_rock_chips(World& world, const RockChipGroup& group, std::int32_t count, std::int32_t x, std::int32_t y);

}  // namespace vorn
