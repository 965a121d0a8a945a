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

}  // namespace vorn
