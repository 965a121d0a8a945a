#pragma once
// A call the projectile pass makes into behaviour that is built elsewhere: the flinch of infantry a
// shell passes over. It keeps its call point and does nothing until its owner fills it.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The infantry start back from a shell flying over them.
void infantry_flinch(World& world, Entity unit);

}  // namespace vorn
