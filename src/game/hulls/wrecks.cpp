#include "game/hulls/wrecks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/effects/steam_puffs.hpp"
#include "game/hulls/hull_items.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kFlameSprite = 1587;

struct SlotWreck {
  std::int32_t slot;
  Entity entity;
};

// Wrecks off the screen neither smoke nor draw: the cosmetic stream only turns for what is seen.
bool wreck_in_view(const Registry& r, const DosItem& item) {
  const FactoryViewport* view = r.ctx().find<FactoryViewport>();
  if (view == nullptr || view->w < 1) return true;
  const std::int32_t dx = item.x - view->x;
  const std::int32_t dy = item.y - view->y;
  return dx >= -31 && dy >= -31 && dx < view->w && dy < view->h;
}

// The puff variant of this tick, or -1 for no puff.
std::int32_t smoke_variant(World& world, DosWreck& wreck, const DosItem& item) {
  if (is_native_mode(world)) {
    const std::uint32_t state = lcg_step(wreck.generator);
    if (wreck.effects[0] == kNullEntity || (state & 0x7F0000u) != 0) return -1;
    return static_cast<std::int32_t>((state >> 8) & 3);
  }
  if (wreck.effects[0] == kNullEntity || !wreck_in_view(world.registry, item)) return -1;
  DosCosmeticRandom& stream = cosmetic_random(world.registry);
  if ((cosmetic_random_raw(stream, 0x45D9E) & 0x7F) != 0) return -1;
  return cosmetic_random_raw(stream, 0x28D29) & 3;
}

// The puffs live in the drawn registry; the cap counts them with the demolition explosions. On
// DOS maps a puff of this spot that has not drifted sideways refuses a second one.
void puff(World& world, std::int32_t px, std::int32_t py, std::int32_t variant) {
  if (!is_native_mode(world) && steam_puff_waiting_at(world, px, py, false)) return;
  if (count_steam_and_explosions(world, true) >= kSteamPuffCap) return;
  make_steam_puff(world, px, py, variant);
}

void wreck_tick(World& world, std::int32_t phase) {
  Registry& r = world.registry;
  register_abandoned_hulls(world);
  const Storage<DosWreck>* wrecks = r.find_storage<DosWreck>();
  if (wrecks == nullptr || wrecks->size() == 0) return;
  // A wreck always carries its item; one that somehow lost it is left to whoever removed it.
  std::vector<SlotWreck> order;
  order.reserve(wrecks->size());
  for (std::size_t i = wrecks->size(); i-- > 0;) {
    const Entity e = wrecks->entities()[i];
    if (const DosItem* item = r.try_get<DosItem>(e)) order.push_back({item->slot, e});
  }
  std::stable_sort(order.begin(), order.end(), [](const SlotWreck& a, const SlotWreck& b) { return a.slot < b.slot; });
  DSprites* bank = native_sprite_bank();
  for (const SlotWreck& listed : order) {
    const Entity e = listed.entity;
    if (!r.valid(e) || !r.all_of<DosWreck, DosItem>(e)) continue;
    DosWreck& wreck = r.get<DosWreck>(e);
    const Entity flame = wreck.effects[1];
    if (bank != nullptr && flame != kNullEntity && r.valid(flame)) {
      if (Sprite* sprite = r.try_get<Sprite>(flame)) sprite->texture = bank->texture(kFlameSprite + phase, 0);
    }
    if (wreck.countdown > 0 && --wreck.countdown == 0) {
      const DosItem item = r.get<DosItem>(e);
      explode_items_at(world, item.x + 17, item.y + 27, 80, 0, 0, true, false);
      if (r.valid(e)) {
        destroy_wreck_effects(r, e);
        r.destroy(e);
      }
      continue;
    }
    const std::int32_t variant = smoke_variant(world, wreck, r.get<DosItem>(e));
    if (variant >= 0) puff(world, wreck.x + 4, wreck.y + 8, variant);
  }
}

}  // namespace

void run_wreck_pass(World& world, float dt) {
  DosWreckClock& clock = world.registry.ctx().emplace<DosWreckClock>();
  clock.accumulator += static_cast<double>(std::max(dt, 0.0f) * 17.5f);
  while (clock.accumulator + 0.000001 >= 1.0) {
    clock.accumulator -= 1.0;
    clock.phase = (clock.phase + 1) % 6;
    wreck_tick(world, clock.phase);
  }
}

}  // namespace vorn
