#pragma once
// The mark of a unit killed by a blast.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// Adds BlastDeath 0 to the entity, or sets an existing one to 0: the death system throws its body.
void set_blast_death(Registry& registry, Entity entity);

}  // namespace vorn
