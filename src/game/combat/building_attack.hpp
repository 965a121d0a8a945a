#pragma once
// Infantry attacking a building on a DOS map, one step per combat pass.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct DosAttackPoint;

// One step of a robot's attack on a building: fire (the squad joining in), hand over to a member
// with a grenade, walk to the attack point, or give up.
void acquire_infantry_target(World& world, Entity robot, Entity building);

// Removes the entity's attack point: a squad member fighting beside its leader takes the leader's.
void clear_attack_point(Registry& registry, Entity entity, const DosAttackPoint& point);

}  // namespace vorn
