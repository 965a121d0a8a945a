/*
 * Scans the SelectedLead tags for a living entity of the given team and returns the null entity
 * when there is none.
 */
#include "game/commands/selection_lead.hpp"

#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

Entity selected_lead_of_team(const World& world, std::uint8_t team) {
  const Registry& r = world.registry;
  const Storage<SelectedLead>* leads = r.find_storage<SelectedLead>();
  if (leads == nullptr) return kNullEntity;
  Entity best = kNullEntity;
  for (const Entity e : leads->entities()) {
    const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
    if (owner == nullptr || owner->team != team || r.all_of<Dying>(e)) continue;
    // Taking the lowest entity value keeps the answer independent of the order in which the tags
    // were added.
    if (best == kNullEntity || to_integral(e) < to_integral(best)) best = e;
  }
  return best;
}

}  // namespace vorn
