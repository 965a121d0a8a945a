/*
 * Starts blast fireballs and carries fireballs, building explosions and particles through their
 * frames, mostly on a clock of 17.5 ticks a second. spawn_death_effect makes the entity; on later
 * passes run_fireballs hands it to blast_impact_step once per due tick, and the third tick deals
 * damage if the entity carries BlastDamage. Fireballs without BlastImpact share that loop but run
 * on elapsed seconds. The ticked effects each keep their part ticks in an accumulator of their
 * own, so a pass of any length yields whole ticks. Damage can add or destroy entities, so
 * run_fireballs works from a copied list and destroys ended effects last.
 */
#include "game/effects/blast_fireballs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/config/death_config.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/combat/blast_units.hpp"
#include "game/effects/fx_list.hpp"
#include "game/effects/particle_spawners.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr double kTicksPerSecond = 17.5;
// Summed frame times can stop just short of a whole tick, so 0.9999995 already counts as 1. The
// accumulator then drops slightly below zero, and the next tick pays the difference back.
constexpr double kTickTolerance = 1e-6;
constexpr std::int32_t kPlainFireball = 379;
constexpr std::int32_t kPlainFireballFrames = 12;
constexpr std::int32_t kDemoSplash = 2184;
constexpr std::int32_t kDeathFireball = 457;
constexpr std::int32_t kDamageStep = 3;
// Frames 0..11 of a blast fireball; a 13-frame splash holds the last entry past the table.
constexpr std::array<std::int32_t, 12> kFrameOffset = {14, 9, 2, 0, 0, 0, 0, 0, 0, 0, 6, 10};

// One step of growth for each full 8 points above 48: 48 and 55 give 0, 56 gives 1, and the
// largest size, 127, gives 79 >> 3 = 9.
std::int32_t growth_of(std::int32_t size) { return size > 48 ? (size - 48) >> 3 : 0; }
// Added to y, so a negative value raises the sprite. Sizes up to 48 sit 16 lower, 49 to 55 give 0,
// and 127 gives -27.
std::int32_t lift_of(std::int32_t size) { return size > 48 ? -3 * growth_of(size) : 16; }
std::int32_t frame_offset(std::int32_t frame) {
  if (frame < 0) return kFrameOffset.front();
  return kFrameOffset[std::min<std::size_t>(static_cast<std::size_t>(frame), kFrameOffset.size() - 1)];
}

struct FireballStrip {
  std::int32_t sprite = kPlainFireball;
  std::int32_t frames = kPlainFireballFrames;
};

// The first sprite and frame count of a fireball. A splash takes the second pair of its terrain
// row below size 25 and the first pair from there up; terrain sets of 5 and more share row 3.
FireballStrip fireball_strip(std::int32_t size, bool splash, std::int32_t terrain_set) {
  if (!splash) return {};
  const TerrainFxRow& row = full_game_fx_row(terrain_set >= 5 ? 3 : terrain_set);
  const std::size_t pick = size < 25 ? 2 : 0;
  FireballStrip strip{row[pick], row[pick + 1]};
  const DSprites* bank = native_sprite_bank();
  if (bank != nullptr && bank->layout == kSpriteLayoutFull) {
    if (strip.sprite >= 0) strip.sprite |= kRawSpriteIndexBase;
  } else {
    // Without a full-layout bank the row's sprite is replaced, but its frame count stays.
    strip.sprite = kDemoSplash;
  }
  return strip;
}

SDL_Texture* bank_texture(std::int32_t sprite, int tint) {
  DSprites* bank = native_sprite_bank();
  return bank != nullptr ? bank->texture(sprite, tint) : nullptr;
}

// Takes one tick off the accumulator if one is due, so callers loop on it: 1.75 gives one tick and
// leaves 0.75 for the next pass.
bool tick_due(double& accumulator) {
  if (accumulator + kTickTolerance < 1.0) return false;
  accumulator -= 1.0;
  return true;
}

// Whether this pass ticks blast fireballs and particles itself. When it is false, run_fireballs
// still sets the texture and place of a blast fireball from its stored frame.
bool stepping(const World& world) { return is_native_mode(world) || world.dos_pass == 0; }

void run_fireballs(World& world, float dt) {
  Registry& r = world.registry;
  const bool step = stepping(world);
  // A fireball's damage can kill, spawn particles and make death fireballs: the list is taken first
  // and every component is looked up again after a step.
  std::vector<Entity> fireballs;
  for (const Entity e : r.view<DeathEffect, Sprite>()) fireballs.push_back(e);
  std::vector<Entity> ended;
  for (const Entity e : fireballs) {
    // The damage of a fireball earlier in the list may have destroyed this one.
    if (!r.valid(e) || !r.all_of<DeathEffect, Sprite>(e)) continue;
    if (r.all_of<BlastImpact>(e)) {
      if (step) {
        r.get<BlastImpact>(e).step_accumulator += static_cast<double>(dt) * kTicksPerSecond;
        bool alive = true;
        // The references are fetched anew for each tick, because a tick that deals damage may move
        // the component storage.
        while (alive && r.valid(e) && tick_due(r.get<BlastImpact>(e).step_accumulator)) {
          alive = blast_impact_step(world, e, r.get<BlastImpact>(e), r.get<DeathEffect>(e));
        }
        if (!alive) {
          ended.push_back(e);
          continue;
        }
      }
      const BlastImpact& impact = r.get<BlastImpact>(e);
      const DeathEffect& effect = r.get<DeathEffect>(e);
      const DeathFxSprite* strip = r.try_get<DeathFxSprite>(e);
      if (native_sprite_bank() != nullptr) {
        r.get<Sprite>(e).texture = bank_texture((strip ? strip->sprite : kDeathFireball) + effect.frame, 0);
      }
      const std::int32_t g = growth_of(impact.size);
      // Frame 0 has offset 14, and 14 - 26 = -12, the same place spawn_death_effect chose, so the
      // first tick causes no jump.
      if (Transform* t = r.try_get<Transform>(e)) {
        *t = Transform{impact.x - g - 16, impact.y + frame_offset(effect.frame) + lift_of(impact.size) - 26};
      }
      continue;
    }
    DeathEffect& effect = r.get<DeathEffect>(e);
    float t = dt;
    // Time left over from the delay counts toward the first frame: a delay of 0.04 s and a dt of
    // 0.1 s start the effect with 0.06 s elapsed.
    if (effect.delay > 0.0f) {
      effect.delay -= dt;
      if (effect.delay > 0.0f) continue;
      t = -effect.delay;
      effect.delay = 0.0f;
    }
    effect.elapsed += t;
    // The test against frame_count also ends the loop when frame_time is 0; such an effect runs
    // out in one pass.
    while (effect.elapsed >= effect.frame_time && effect.frame < effect.frame_count) {
      effect.elapsed -= effect.frame_time;
      ++effect.frame;
    }
    if (effect.frame < effect.frame_count) {
      const DeathFxSprite* strip = r.try_get<DeathFxSprite>(e);
      const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
      // Teams 2 to 4 map to tints 1 to 3; any other team, or no owner, gets tint 0.
      const int tint = owner != nullptr && owner->team >= 2 && owner->team <= 4 ? owner->team - 1 : 0;
      if (native_sprite_bank() != nullptr) {
        r.get<Sprite>(e).texture = bank_texture((strip ? strip->sprite : kDeathFireball) + effect.frame, tint);
      }
    } else {
      ended.push_back(e);
    }
  }
  for (const Entity e : ended)
    if (r.valid(e)) r.destroy(e);
}

void run_building_explosions(World& world, float dt) {
  Registry& r = world.registry;
  std::vector<Entity> ended;
  for (const Entity e : r.view<BuildingExplosion, Transform, Sprite>()) {
    BuildingExplosion& x = r.get<BuildingExplosion>(e);
    x.tick_accumulator += static_cast<double>(dt) * kTicksPerSecond;
    while (tick_due(x.tick_accumulator)) {
      // The flag set after the last frame is acted on one tick later. The break keeps an entity
      // with several ticks due from being listed twice.
      if (x.finished != 0) {
        ended.push_back(e);
        break;
      }
      if (DSprites* bank = native_sprite_bank()) {
        Sprite& sprite = r.get<Sprite>(e);
        sprite.texture = bank->texture(x.sprite + x.frame, 0);
        // Scaling widens the frame to the right, so the offset moves it back to stay centred. A
        // width of 32 at size 8 gives scale 1.5 and trunc(16 - 24) = -8. The width's offset serves
        // for y as well.
        const float scale = 1.0f + static_cast<float>(x.size) / 16.0f;
        sprite.scale = scale;
        const auto w = static_cast<float>(bank->width(x.sprite + x.frame));
        const auto o = static_cast<std::int32_t>(std::trunc(w / 2.0f - scale * w / 2.0f));
        r.get<Transform>(e) = Transform{x.x + o, x.y + o};
      }
      x.finished = 0;
      // The countdown must start at 1 or more, since the test is for exactly zero. Each new frame
      // rises two pixels and grows by a sixteenth.
      if (--x.tick_countdown == 0) {
        x.tick_countdown = x.ticks_per_frame;
        x.y -= 2;
        ++x.frame;
        ++x.size;
        if (x.frame >= x.frames) x.finished = 1;
      }
    }
  }
  for (const Entity e : ended)
    if (r.valid(e)) r.destroy(e);
}

void run_particles(World& world, float dt) {
  Registry& r = world.registry;
  std::vector<Entity> bodies;
  for (const Entity e : r.view<BlastBody, Transform, Sprite>()) bodies.push_back(e);
  for (const Entity e : bodies) {
    if (!r.valid(e) || !r.all_of<BlastBody>(e)) continue;
    r.get<BlastBody>(e).step_accumulator += static_cast<double>(dt) * kTicksPerSecond;
    // A step may remove the body, so it is checked again before each further tick; a false result
    // drops its remaining ticks for this pass.
    while (r.valid(e) && r.all_of<BlastBody>(e) && tick_due(r.get<BlastBody>(e).step_accumulator)) {
      if (!run_fx_list(world, e)) break;
    }
  }
}

}  // namespace

// The damage argument sets just the size of the fireball. No BlastDamage is attached here, so a
// fireball hurts nothing unless the caller adds one before its third tick.
Entity spawn_death_effect(Registry& registry, std::int32_t x, std::int32_t y, std::int32_t damage, bool splash,
                          std::int32_t terrain_set) {
  std::array<bool, kBlastFireballSlots> busy{};
  for (const Entity e : registry.view<BlastImpact, DeathEffect>()) {
    const BlastImpact& impact = registry.get<BlastImpact>(e);
    const DeathEffect& effect = registry.get<DeathEffect>(e);
    // Slots are worked out from the live fireballs rather than stored apart. One that has shown
    // its last frame frees its slot even before its entity is destroyed.
    if (impact.frame_counter < effect.frame_count && impact.slot >= 0 && impact.slot < kBlastFireballSlots)
      busy[static_cast<std::size_t>(impact.slot)] = true;
  }
  const auto free_slot = std::find(busy.begin(), busy.end(), false);
  if (free_slot == busy.end()) return kNullEntity;
  const auto slot = static_cast<std::int32_t>(free_slot - busy.begin());

  const std::int32_t size = std::clamp(damage, 0, 127);
  const FireballStrip strip = fireball_strip(size, splash, terrain_set);
  const std::int32_t g = growth_of(size);
  const Entity e = registry.create();
  registry.emplace<Transform>(e, Transform{x - g - 16, y + lift_of(size) - 12});
  registry.emplace<BlastImpact>(e, BlastImpact{x, y, size, 0.0, 0, slot});
  registry.emplace<DeathEffect>(
      e, DeathEffect{0.0f, static_cast<float>(1.0 / kTicksPerSecond), 0, static_cast<std::uint8_t>(strip.frames), 0.0f, 1.0f});
  registry.emplace<DeathFxSprite>(e, DeathFxSprite{strip.sprite});
  Sprite sprite;
  sprite.texture = bank_texture(strip.sprite, 0);
  sprite.z = cfg::death.z_explosion;
  // A growth of 9 gives scale 1.5625. A 32-pixel frame widens by twice the growth, which the shift
  // of x by the growth balances.
  sprite.scale = 1.0f + static_cast<float>(g) / 16.0f;
  registry.emplace<Sprite>(e, sprite);
  return e;
}

// The tick shows frame f and leaves the counter at f + 1, so a 12-frame strip shows frames 0 to 11
// on ticks 1 to 12 and ends on tick 13. A strip of fewer than 3 frames would end without dealing
// damage.
bool blast_impact_step(World& world, Entity entity, BlastImpact& impact, DeathEffect& effect) {
  const std::int32_t f = impact.frame_counter;
  if (f >= effect.frame_count) return false;
  impact.frame_counter = f + 1;
  effect.frame = static_cast<std::uint8_t>(f);
  if (f + 1 == kDamageStep) {
    Registry& r = world.registry;
    if (const BlastDamage* carried = r.try_get<BlastDamage>(entity)) {
      const BlastDamage damage = *carried;  // the steps below may add components and move storage
      // Copied for the same reason as the damage record: impact and effect may dangle once damage
      // has been dealt, so nothing below reads them.
      const std::int32_t x = impact.x;
      const std::int32_t y = impact.y;
      const std::int32_t size = impact.size;
      blast_damage_animals(world, x, y, false);
      // With robot buckets in the context, damage goes by size and passes on its source; otherwise
      // the record's own box bounds it.
      if (r.ctx().contains<DosRobotBuckets>()) {
        blast_damage_units(world, x, y, size, damage.team, false, damage.source);
      } else {
        blast_damage_units_box(world, x, y, size, damage.team, damage.box_width, damage.box_height);
      }
    }
  }
  return true;
}

// Fireballs go first, so particles thrown by their damage can be picked up by run_particles in the
// same pass. Death fireballs made by that damage wait for the next pass, since the list was
// already taken.
void run_blast_pass(World& world, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  run_fireballs(world, dt);
  run_building_explosions(world, dt);
  if (stepping(world)) run_particles(world, dt);
}

}  // namespace vorn
