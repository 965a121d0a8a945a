#pragma once
// Calls the order and vehicle steps of the DOS pass make into weapon behaviour built elsewhere. Each
// keeps its call point and does nothing until its owner fills it.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// A light or medium tank's crew at the hatch: pops up, fires its own weapon and ducks again.
void tank_crew_fire(World& world, Entity vehicle);

}  // namespace vorn
