#pragma once
// What the territory code tells the computer player.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// A zone changed hands: the computer teams re-collect their zone lists. The computer player's
// runtimes are not built yet, so until then this does nothing.
void ai_on_zone_captured(World& world, Entity zone);

}  // namespace vorn
