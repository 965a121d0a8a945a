#pragma once
#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// Destruction listener of DosGroupIndex: a dissolved group number rests for 200 passes and keeps
// its route flag, its computer-player record and its last leader's timers for reuse.
void on_group_index_destroyed(Registry& registry, Entity entity);

}  // namespace vorn
