#pragma once
// Calls the combat and projectile passes make into behaviour that is built elsewhere: the attack of
// infantry on a building at the DOS pace and the flinch of infantry a shell passes over. Each keeps
// its call point and does nothing until its owner fills it.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// One step of a robot's attack on a building: fire, hand over to a grenadier, walk or give up.
void acquire_infantry_target(World& world, Entity robot, Entity building);

// The infantry start back from a shell flying over them.
void infantry_flinch(World& world, Entity unit);

}  // namespace vorn
