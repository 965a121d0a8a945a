#pragma once
// Components of the effects a death, a blast or a shattered rock leaves behind: thrown debris, the
// fireball animations and the marks of sprites made for the death system's effect lists, and the
// level's decorations.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

// One piece thrown by a death or a shattered rock. While flying it is drawn at
// (x + age vx, y + age vy - 30 arc age (1 - age / life)), rounded; the debris pass lands it when
// its age reaches its life.
struct Debris {
  float x = 0.0f;
  float y = 0.0f;
  float vx = 0.0f;  // pixels per second
  float vy = 0.0f;
  float arc = 0.0f;  // hop height factor: the piece rises 7.5 x arc x life pixels at half its life
  float age = 0.0f;
  float life = 1.5f;
  float rotation = 0.0f;  // degrees
  float spin = 0.0f;      // degrees per second
  std::int32_t sprite = 0;
  std::uint8_t frame = 0;
  std::uint8_t frames = 6;  // strip length; frames loop
  float frame_time = 0.1f;
  float frame_timer = 0.0f;
  float scale = 1.0f;
  std::uint8_t explode_on_landing = 0;
  std::int32_t landing_damage = 0;
  std::uint8_t land_fx = 0;  // 1: a dust puff where the piece comes to rest
};

// A fireball-like animation stepped by the blast and debris passes.
struct DeathEffect {
  float elapsed = 0.0f;  // seconds into the current frame
  float frame_time = 0.0f;
  std::uint8_t frame = 0;
  std::uint8_t frame_count = 0;
  float delay = 0.0f;  // seconds before the animation starts
  float scale = 1.0f;
};

// First sprite of a fireball's strip.
struct DeathFxSprite {
  std::int32_t sprite = 457;
};

// A sprite made for the death system's effect list with draw order 7.
struct DosActorListSprite {};

// A decoration of the level: its DOS object kind, tile, and an entity drawn with it (-1 none).
struct Decor {
  std::uint8_t kind = 0;
  std::uint16_t tile_x = 0;
  std::uint16_t tile_y = 0;
  Entity linked = kNullEntity;
};

// The splash of an animal diving away: three sprites, two passes each.
struct DosFaunaDive {
  std::int32_t frame = 0;
  std::int32_t countdown = 2;
};

// A blast fireball: the blast point, its size (the damage clamped to 0..127, also what it deals),
// DOS ticks owed to it, the steps taken and its slot (0..49) among the live blast fireballs.
struct BlastImpact {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t size = 0;
  double step_accumulator = 0.0;
  std::int32_t frame_counter = 0;
  std::int32_t slot = 0;
};

// The deferred damage a blast fireball carries to units and animals on its third step: the team of
// the blast (0 none), the box of the legacy unit damage (0: the setting) and the unit that caused it.
struct BlastDamage {
  std::uint8_t team = 0;
  std::int32_t box_width = 0;
  std::int32_t box_height = 0;
  Entity source = kNullEntity;
};

// The place 0..7 in the cycle of explosion sounds.
struct DosBlastSound {
  std::uint8_t position = 0;
};

}  // namespace vorn
