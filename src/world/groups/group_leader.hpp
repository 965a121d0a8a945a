#pragma once
#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// The leader named by the entity's Minion link while that leader is alive, else the entity itself.
Entity group_leader_or_self(const Registry& registry, Entity entity);

}  // namespace vorn
