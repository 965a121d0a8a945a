#pragma once
// Mission groups: the shared record that makes the members of one group count as one for the
// mission statistics.
#include <cstdint>
#include <memory>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct MissionGroupState;

// Attaches a new group state with that worth (negative counts as 0) to the entity.
void create_mission_group(Registry& registry, Entity entity, std::int32_t worth);
// Emplaces or replaces the entity's MissionGroup with the given state; a replacement tells the
// storage's update listeners.
void attach_mission_group(Registry& registry, Entity entity, std::shared_ptr<MissionGroupState> state);

}  // namespace vorn
