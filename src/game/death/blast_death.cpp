/*
 * Marks an entity with a default BlastDeath, replacing any mark already there.
 */
#include "game/death/blast_death.hpp"

#include "ecs/registry.hpp"
#include "world/components/death_components.hpp"

namespace vorn {

void set_blast_death(Registry& registry, Entity entity) { registry.emplace_or_replace<BlastDeath>(entity); }

}  // namespace vorn
