#pragma once
// Calls the combat and projectile passes make into behaviour that is built elsewhere: the attack of
// infantry on a building at the DOS pace keeps its call point and does nothing until its owner
// fills it. The flinch of infantry a shell passes over is the idle life's (infantry_idle.hpp).
#include "ecs/entity.hpp"
#include "game/groups/infantry_idle.hpp"

namespace vorn {

struct World;

// One step of a robot's attack on a building: fire, hand over to a grenadier, walk or give up.
void acquire_infantry_target(World& world, Entity robot, Entity building);

}  // namespace vorn
