#pragma once
// One DOS tick of one effect particle: it flies, and when it lands it does what its kind says, from
// nothing to a full blast; kinds 2 and 9 on dry ground linger as a small fireball.
#include "ecs/entity.hpp"

namespace vorn {

struct World;
struct BlastBody;
struct Transform;
struct Sprite;

// True while the particle lives on; false when it was destroyed or is not a particle (an entity
// without BlastBody, Transform or Sprite is left alone).
bool run_fx_list(World& world, Entity entity);
// The same for a particle whose three components the caller has already looked up (the pool walk
// does, once per particle per pass); the references must belong to entity.
bool run_fx_list(World& world, Entity entity, BlastBody& body, Transform& transform, Sprite& sprite);

// One DOS tick of every particle in the DosFxPool, in slot order; particles made during the walk
// (they append or fill free slots) are reached in the same walk when their slot lies ahead.
void run_fx_pool(World& world);

}  // namespace vorn
