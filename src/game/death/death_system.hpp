#pragma once
// The one road by which anything dies: every entity whose hit points are spent is settled (groups,
// selection, statistics, the DOS dead-actor table), leaves its hull item, rubble and effects, plays
// its death sound and is marked Dying. Nothing is destroyed here; the Dying expiry removes it.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// With `only` null every entity with spent health dies; otherwise only that one, if it qualifies.
// Safe to call while the caller walks views of its own; passengers of a carrier die through it
// first.
void run_death_system(World& world, Entity only = kNullEntity);

}  // namespace vorn
