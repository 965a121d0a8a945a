/*
 * Saves a group's state into context records indexed by group number when the last holder of that
 * number loses its DosGroupIndex. The early returns filter out a World without DosGroupRest,
 * Minion entities and numbers out of range or still in use. The entity's components must still be
 * readable during the call, since the saved values come from them.
 */
#include "world/groups/group_index_listener.hpp"

#include <algorithm>
#include <cmath>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {

void on_group_index_destroyed(Registry& registry, Entity entity) {
  auto* rest = registry.ctx().find<DosGroupRest>();
  if (rest == nullptr || registry.all_of<Minion>(entity)) return;
  const Storage<DosGroupIndex>* groups = registry.find_storage<DosGroupIndex>();
  if (groups == nullptr || !groups->contains(entity)) return;
  const std::uint8_t number = groups->get(entity).group;
  if (number >= kDosGroupCount) return;
  // One other holder of the number keeps the group alive, so nothing is written before the last
  // one goes.
  for (std::size_t i = 0; i < groups->size(); ++i) {
    if (groups->entities()[i] != entity && groups->components()[i].group == number) return;
  }

  rest->rest[number] = 200;
  rest->route[number] = registry.all_of<DosGroupRoute>(entity) ? 1 : 0;

  auto* retired = registry.ctx().find<DosRetiredAiRecords>();
  if (const AiSquad* squad = registry.try_get<AiSquad>(entity); squad != nullptr && retired != nullptr) {
    const OwnerTeam* owner = registry.try_get<OwnerTeam>(entity);
    retired->team[number] = owner != nullptr ? owner->team : 2;
    RetiredAiRecord& record = retired->records[number];
    record.squad = *squad;
    record.valid = 1;
    record.squad.ref_a = -1;
    record.squad.flags = static_cast<std::uint8_t>(record.squad.flags & ~0x18u);
  }

  DosGroupLast& last = rest->last[number];
  last = DosGroupLast{0, 0, {}, entity};
  if (const SquadTimers* timers = registry.try_get<SquadTimers>(entity)) {
    // Alert becomes a count of passes that must fit a byte: 2.0 gives 35, while 20.0 gives 350 and
    // is held at 255.
    const double passes = std::round(static_cast<double>(timers->alert) * 17.5);
    last.countdown = static_cast<std::uint8_t>(std::clamp(passes, 0.0, 255.0));
    const DosGroupFormation* formation = registry.try_get<DosGroupFormation>(entity);
    last.flags = formation != nullptr ? (formation->renumber & 1) : 0;
    registry.remove<SquadTimers>(entity);
  }
}

}  // namespace vorn
