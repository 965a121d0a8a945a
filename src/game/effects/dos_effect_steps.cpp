#include "game/effects/dos_effect_steps.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/fx_list.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

void step_blast_impacts(World& world) {
  Registry& r = world.registry;
  std::vector<std::pair<std::int32_t, Entity>> order;
  for (const Entity e : r.view<BlastImpact, DeathEffect>()) {
    const BlastImpact& impact = r.get<BlastImpact>(e);
    const std::int32_t key = impact.frame_counter < r.get<DeathEffect>(e).frame_count ? impact.slot : kBlastFireballSlots;
    order.emplace_back(key, e);
  }
  // Spent fireballs share key 50; the entity value keeps their order the same on every peer.
  std::sort(order.begin(), order.end());
  for (const auto& [key, e] : order) {
    if (!r.valid(e) || !r.all_of<BlastImpact, DeathEffect>(e)) continue;
    if (!blast_impact_step(world, e, r.get<BlastImpact>(e), r.get<DeathEffect>(e))) r.destroy(e);
  }
}

void step_fx_pool(World& world) {
  Registry& r = world.registry;
  DosFxPool* pool = r.ctx().find<DosFxPool>();
  if (pool == nullptr) return;
  // The three storages are fetched once (a particle has all three, so without one there is none):
  // landings may add components and so move component values, but never the storages themselves. The slot list is read afresh each time,
  // as a landing can grow it.
  Storage<BlastBody>* bodies = r.find_storage<BlastBody>();
  Storage<Transform>* transforms = r.find_storage<Transform>();
  Storage<Sprite>* sprites = r.find_storage<Sprite>();
  if (bodies == nullptr || transforms == nullptr || sprites == nullptr) return;
  for (std::size_t i = 0; i < pool->slots.size(); ++i) {
    const Entity e = pool->slots[i];
    if (e == kNullEntity) continue;
    BlastBody* body = bodies->try_get(e);
    Transform* t = transforms->try_get(e);
    Sprite* sprite = sprites->try_get(e);
    if (body == nullptr || t == nullptr || sprite == nullptr) continue;
    run_fx_list(world, e, *body, *t, *sprite);
  }
}

}  // namespace vorn
