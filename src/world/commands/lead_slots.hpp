#pragma once
// The nine per-team lead slots of a networked match, which name each team's leading unit by its
// stable id.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// Replaces the dying unit's stable id in the lead slots by `successor` (a stable id, -1 none).
// There are no lead slots offline, so this does nothing until networked matches keep them.
void hand_over_lead_slot(World& world, Entity dying, std::int32_t successor);

}  // namespace vorn
