#pragma once
// Squad members thrown down by a nearby shell: the projectile pass gives a follower its DuckState
// and the duck animation, and this pass keeps it down one DOS tick at a time while lying down is
// allowed, then lets it stand up.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;
class UnitsNear;
struct World;

// dt is the step's elapsed time in seconds; whole DOS ticks of 1/17.5 s are counted, the rest is
// carried in the DuckState.
void run_duck_pass(World& world, float dt);
bool is_dying_or_blast_dead(const Registry& registry, Entity entity);
// Only followers duck, and only while their leader stands, its squad is not holding, and no enemy
// is within the robot's weapon reach.
bool duck_hold_allowed(World& world, Entity robot);
// The same, asking the projectile pass's unit grid for the enemies near enough to matter.
bool duck_hold_allowed(World& world, Entity robot, UnitsNear* units);

}  // namespace vorn
