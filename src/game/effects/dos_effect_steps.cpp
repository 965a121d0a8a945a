/*
 * Advances the blast fireballs in an order fixed by slot, and hands the effect particles to the
 * pool walk.
 */
#include "game/effects/dos_effect_steps.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/fx_list.hpp"
#include "world/components/effect_components.hpp"
#include "world/world.hpp"

namespace vorn {

void step_blast_impacts(World& world) {
  Registry& r = world.registry;
  // The order is settled before any step runs, so a step cannot change the walk by altering the
  // storage.
  std::vector<std::pair<std::int32_t, Entity>> order;
  for (const Entity e : r.view<BlastImpact, DeathEffect>()) {
    const BlastImpact& impact = r.get<BlastImpact>(e);
    const std::int32_t key = impact.frame_counter < r.get<DeathEffect>(e).frame_count ? impact.slot : kBlastFireballSlots;
    order.emplace_back(key, e);
  }
  // Spent fireballs share key 50; the entity value keeps their order the same on every peer.
  std::sort(order.begin(), order.end());
  for (const auto& [key, e] : order) {
    // Checked again here because the list was built before the earlier steps ran.
    if (!r.valid(e) || !r.all_of<BlastImpact, DeathEffect>(e)) continue;
    if (!blast_impact_step(world, e, r.get<BlastImpact>(e), r.get<DeathEffect>(e))) r.destroy(e);
  }
}

void step_fx_pool(World& world) { run_fx_pool(world); }

}  // namespace vorn
