#pragma once
// One DOS tick of one effect particle: it flies, and when it lands it does what its kind says, from
// nothing to a full blast; kinds 2 and 9 on dry ground linger as a small fireball.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// True while the particle lives on; false when it was destroyed or is not a particle (an entity
// without BlastBody, Transform or Sprite is left alone).
bool run_fx_list(World& world, Entity entity);

}  // namespace vorn
