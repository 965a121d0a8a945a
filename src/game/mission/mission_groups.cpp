#include "game/mission/mission_groups.hpp"

#include <algorithm>
#include <utility>

#include "ecs/registry.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {

// The mission statistics that read the state's worth are not kept yet; the group is made and
// attached so that its members share one record from the start.
void create_mission_group(Registry& registry, Entity entity, std::int32_t worth) {
  auto state = std::make_shared<MissionGroupState>();
  state->worth = std::max(worth, 0);
  attach_mission_group(registry, entity, std::move(state));
}

void attach_mission_group(Registry& registry, Entity entity, std::shared_ptr<MissionGroupState> state) {
  if (!registry.valid(entity)) return;
  registry.emplace_or_replace<MissionGroup>(entity, MissionGroup{std::move(state)});
}

}  // namespace vorn
