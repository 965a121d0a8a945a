/*
 * Steps two kinds of short-lived pictures by elapsed time. Frame-timed sprites run through their
 * frames and are destroyed after the last one. Thrown debris flies along a parabola until its life
 * is over, then either sets off a blast or turns into a dust puff. Both passes gather the finished
 * entities in a list and destroy them after the walk, so the registry does not lose entities while
 * it is being iterated.
 */
#include "game/effects/short_effects.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/config/death_config.hpp"
#include "core/config/settings.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/combat/blast_damage.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr int kVolcanicSet = 1;
constexpr std::uint8_t kVolcanicKind = 2;
constexpr std::int32_t kVolcanicSprite = 1203;
constexpr std::uint8_t kVolcanicFrames = 5;
constexpr std::uint8_t kDustFrames = 7;
constexpr float kDustScale = 0.6f;

std::int32_t round_px(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// The landing point comes from the start point and the whole life, not from the last drawn
// position, so the step length does not shift it: x 100, vx 20 and life 1.5 land at 130. A blast
// takes the place of the puff.
void land_piece(World& world, const Debris& d) {
  const std::int32_t lx = round_px(static_cast<double>(d.x) + static_cast<double>(d.life) * d.vx);
  const std::int32_t ly = round_px(static_cast<double>(d.y) + static_cast<double>(d.life) * d.vy);
  if (d.explode_on_landing == 1) {
    BlastArgs a;
    a.x = lx;
    a.y = ly;
    a.damage = d.landing_damage;
    a.fireball = true;
    a.items = true;
    blast_damage(world, a);
    return;
  }
  if (d.land_fx != 1) return;
  // The puff is made with or without pictures: whether a sprite bank is loaded must not decide
  // which entities exist.
  Registry& r = world.registry;
  const Entity puff = r.create();
  r.emplace<Transform>(puff, Transform{lx - 8, ly - 8});
  r.emplace<DeathEffect>(puff, DeathEffect{0.0f, sim_settings().vfx.explosion_frame, 0, kDustFrames, 0.0f, kDustScale});
  Sprite sprite;
  sprite.z = cfg::death.z_explosion;
  sprite.scale = kDustScale;
  r.emplace<Sprite>(puff, sprite);
}

}  // namespace

void run_sprite_lifetime_pass(World& world, float dt, int terrain_set) {
  Registry& r = world.registry;
  DSprites* bank = native_sprite_bank();
  std::vector<Entity> ended;
  for (const Entity e : r.view<Vfx, Sprite>()) {
    Vfx& fx = r.get<Vfx>(e);
    fx.elapsed += dt;
    // A long step can pass several frames: 0.25 s elapsed at 0.1 s a frame advances two and keeps
    // 0.05 s. The frame limit ends the loop even for a zero frame time.
    while (fx.elapsed >= fx.frame_time && fx.frame < fx.frame_count) {
      fx.elapsed -= fx.frame_time;
      ++fx.frame;
    }
    if (fx.frame < fx.frame_count) {
      Sprite& sprite = r.get<Sprite>(e);
      sprite.texture = nullptr;
      if (terrain_set == kVolcanicSet && bank != nullptr && fx.frame < kVolcanicFrames && fx.kind == kVolcanicKind) {
        sprite.texture = bank->texture(kVolcanicSprite + fx.frame, 0);
      }
    } else {
      ended.push_back(e);
    }
  }
  for (const Entity e : ended)
    if (r.valid(e)) r.destroy(e);
}

void run_debris_pass(World& world, float dt) {
  Registry& r = world.registry;
  DSprites* bank = native_sprite_bank();
  std::vector<Entity> pieces;
  for (const Entity e : r.view<Debris, Transform, Sprite>()) pieces.push_back(e);
  std::vector<Entity> landed;
  for (const Entity e : pieces) {
    if (!r.valid(e) || !r.all_of<Debris, Transform, Sprite>(e)) continue;
    Debris& d = r.get<Debris>(e);
    d.age += dt;
    if (d.age < d.life) {
      const double t = d.age;
      // The height is zero at both ends of the flight and peaks halfway: life 2 and arc 1 give 30
      // * 0.5 * 1 = 15 pixels at t = 1. It is subtracted below because y grows downward.
      const double rise = 30.0 * (1.0 - t / static_cast<double>(d.life)) * t * static_cast<double>(d.arc);
      r.get<Transform>(e) = Transform{round_px(static_cast<double>(d.x) + t * d.vx),
                                      round_px(static_cast<double>(d.y) + t * d.vy - rise)};
      d.rotation += d.spin * dt;
      d.frame_timer += dt;
      if (d.frame_timer >= d.frame_time) {
        while (d.frame_timer >= d.frame_time) {
          d.frame_timer -= d.frame_time;
          // With a frame count of zero the frame number climbs on and wraps only at the end of its
          // byte.
          d.frame = static_cast<std::uint8_t>(d.frames == 0 ? d.frame + 1 : (d.frame + 1) % d.frames);
          if (d.frame_time <= 0.0f) break;  // a zero frame time would never drain the clock
        }
      }
      Sprite& sprite = r.get<Sprite>(e);
      if (bank != nullptr) sprite.texture = bank->texture(d.sprite + d.frame, 0);
      sprite.scale = d.scale;
      sprite.rotation = d.rotation;
      sprite.z = cfg::death.z_debris;
      continue;
    }
    landed.push_back(e);
  }
  for (const Entity e : landed) {
    if (!r.valid(e) || !r.all_of<Debris>(e)) continue;
    // Copied, since the landing may run a blast or create a puff, and the registry can change
    // under a reference.
    const Debris d = r.get<Debris>(e);
    land_piece(world, d);
  }
  // Landed pieces go only after every landing, so a landing's blast never reuses their ids.
  for (const Entity e : landed)
    if (r.valid(e)) r.destroy(e);
}

}  // namespace vorn
