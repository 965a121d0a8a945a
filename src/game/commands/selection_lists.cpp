/*
 * Rebuilds the Selected and SelectedLead tags from one stored list of group numbers. Byte 0 of a
 * list is the lead group and the remaining bytes are members; each number is resolved to its
 * group's leader and kept only if that leader is on the local team.
 */
#include "game/commands/selection_lists.hpp"

#include <vector>

#include "ecs/registry.hpp"
#include "game/groups/group_records.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

// Marks an unused place in a list.
constexpr std::uint8_t kEmpty = 255;

Entity local_leader(const Registry& r, std::uint8_t group, std::uint8_t team) {
  if (group == kEmpty) return kNullEntity;
  const Entity leader = group_leader_by_index(r, group);
  if (leader == kNullEntity) return kNullEntity;
  const OwnerTeam* owner = r.try_get<OwnerTeam>(leader);
  return owner != nullptr && owner->team == team ? leader : kNullEntity;
}

template <typename Tag>
void clear_tag(Registry& r) {
  // The tagged entities are collected first, because removing a tag while walking its view would
  // change the storage being walked.
  std::vector<Entity> tagged;
  for (const Entity e : r.view<Tag>()) tagged.push_back(e);
  for (const Entity e : tagged) r.remove<Tag>(e);
}

}  // namespace

void clear_selection(Registry& registry) {
  clear_tag<Selected>(registry);
  clear_tag<SelectedLead>(registry);
}

void select_group_list(Registry& registry, std::size_t list) {
  // Clearing comes before the checks, so a bad list number still leaves an empty selection.
  clear_selection(registry);
  const DosSelectionLists* lists = registry.ctx().find<DosSelectionLists>();
  if (lists == nullptr || list >= lists->lists.size()) return;
  const auto& bytes = lists->lists[list];
  const std::uint8_t team = local_team_or_default(registry);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const Entity leader = local_leader(registry, bytes[i], team);
    if (leader != kNullEntity) registry.emplace_or_replace<Selected>(leader);
  }
  // The lead is tagged last and separately, so it is selected even when it is not among the
  // members.
  const Entity lead = local_leader(registry, bytes[0], team);
  if (lead != kNullEntity) {
    registry.emplace_or_replace<Selected>(lead);
    registry.emplace_or_replace<SelectedLead>(lead);
  }
}

}  // namespace vorn
