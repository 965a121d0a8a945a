#pragma once
// Calls the combat steps make into the computer player's dispatch queue, which is built
// elsewhere: a seam with an empty body until its owner fills it. The idle life and pickup searches
// the combat steps also call are declared in the headers below.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/groups/infantry_idle.hpp"
#include "game/pickups/infantry_pickups.hpp"

namespace vorn {

struct World;

// Clears the first queued dispatch entry of the entity in the computer players' runtimes.
void ai_drop_dispatch_entries(World& world, Entity entity);

}  // namespace vorn
