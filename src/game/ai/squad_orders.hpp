#pragma once
// The computer player's orders that belong to a squad rather than to one robot.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// Copies the computer player's squad orders (AiSquad, DosGroupOrder, InitialAiOrder) that `from`
// holds onto `to`; a record `from` lacks is left as `to` has it.
void ai_copy_orders(World& world, Entity from, Entity to);

}  // namespace vorn
