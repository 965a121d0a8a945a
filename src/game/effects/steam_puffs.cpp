/*
 * Moves smoke puffs through three picture stages and removes them at the end. A puff waits out its
 * start delay; after that each step first dresses it in its current state and then moves it, so
 * the picture shows the position before the rise. When its last stage ends it is only marked done,
 * and the next step destroys it. Puffs live in the drawn registry, while the demolition explosions
 * counted with them live in the main one.
 */
#include "game/effects/steam_puffs.hpp"

#include <vector>

#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/hulls/hull_items.hpp"
#include "world/components/death_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kPuffDrawOrder = 900;

std::int32_t puff_sprite(const FactorySteam& s) {
  if (s.stage == 0) return 2377 + s.variant;
  if (s.stage == 1) return 2402 + s.variant;
  return 2403 + s.frame_counter;
}

// The puff grows with its age at high detail; the picture is re-centred on the puff's point.
void dress_puff(DSprites& bank, std::int32_t detail, const FactorySteam& s, Transform& at, Sprite& sprite) {
  const std::int32_t id = puff_sprite(s);
  const std::int32_t step = detail >= 2 ? s.frame_counter : 0;
  sprite.texture = bank.texture_scaled(id, step);
  sprite.scale = 1.0f;
  const std::int32_t half = bank.width(id) / 2;
  // Keeps the centre in place while the picture grows by sixteenths: with half 8, step 0 gives
  // offset 0 and step 8 gives 8 + (-184 >> 4) = -4, half of the 8 pixels of added width.
  const std::int32_t o = half + ((half * (-16 - step) + 8) >> 4);
  at.x = s.x + o;
  at.y = s.y + o - (s.stage == 2 ? 30 : 20);
}

// One step changes the stage at most once. Leaving stage 0 replaces the usual rise of 2 by one of
// 18, so y 100 becomes 82, and restarts the count at 1; stage 2 carries on from 4 and ends at 16.
void rise(FactorySteam& s) {
  const std::int32_t y_before = s.y;
  s.y -= 2;
  ++s.frame_counter;
  if (s.stage == 0 && s.frame_counter == 10) {
    s.stage = 1;
    s.x -= 8;
    s.y = y_before - 18;
    s.frame_counter = 1;
  } else if (s.stage == 1 && s.frame_counter == 4) {
    s.stage = 2;
  } else if (s.stage == 2 && s.frame_counter == 16) {
    s.done = 1;
  }
}

}  // namespace

std::size_t count_steam_and_explosions(const World& world, bool unfinished_only) {
  std::size_t count = 0;
  if (const Storage<BuildingExplosion>* blasts = world.registry.find_storage<BuildingExplosion>()) {
    count += blasts->size();
  }
  if (const Storage<FactorySteam>* puffs = world.drawn_registry.find_storage<FactorySteam>()) {
    if (!unfinished_only) return count + puffs->size();
    for (const FactorySteam& s : puffs->components()) count += s.done == 0 ? 1 : 0;
  }
  return count;
}

bool steam_puff_waiting_at(const World& world, std::int32_t x, std::int32_t y, bool same_y) {
  const Storage<FactorySteam>* puffs = world.drawn_registry.find_storage<FactorySteam>();
  if (puffs == nullptr) return false;
  for (const FactorySteam& s : puffs->components()) {
    // The shift of 8 pixels at the end of stage 0 is what ends the match on x; with `same_y` the
    // first rise of 2 already ends it.
    if (s.done == 0 && s.x == x && (!same_y || s.y == y) && s.origin_x == x && s.origin_y == y) return true;
  }
  return false;
}

Entity make_steam_puff(World& world, std::int32_t x, std::int32_t y, std::int32_t variant) {
  Registry& drawn = world.drawn_registry;
  const Entity e = drawn.create();
  emplace_factory_steam(drawn, e, x, y, variant);
  drawn.emplace<Transform>(e, Transform{x, y});
  Sprite sprite;
  sprite.z = kPuffDrawOrder;
  sprite.scale = 1.0f;
  drawn.emplace<Sprite>(e, sprite);
  return e;
}

void step_steam_puffs(World& world) {
  Registry& drawn = world.drawn_registry;
  DSprites* bank = native_sprite_bank();
  std::vector<Entity> gone;
  drawn.view<FactorySteam, Transform, Sprite>().each([&](Entity e, FactorySteam& s, Transform& at, Sprite& sprite) {
    if (s.done != 0) {
      gone.push_back(e);
      return;
    }
    if (s.start_delay > 0) {
      --s.start_delay;
      return;
    }
    if (bank != nullptr) dress_puff(*bank, world.fx_detail, s, at, sprite);
    rise(s);
  });
  for (const Entity e : gone) drawn.destroy(e);
}

}  // namespace vorn
