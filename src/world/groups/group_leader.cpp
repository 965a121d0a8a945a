/*
 * Resolves an entity to its leader in one step; a leader's own Minion link is not followed
 * further.
 */
#include "world/groups/group_leader.hpp"

#include "ecs/registry.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {

Entity group_leader_or_self(const Registry& registry, Entity entity) {
  const Minion* link = registry.try_get<Minion>(entity);
  if (link != nullptr && registry.valid(link->leader)) return link->leader;
  return entity;
}

}  // namespace vorn
