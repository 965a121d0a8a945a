/*
 * Aims an attacker by overwriting its single attack record; the target goes in as a raw handle
 * integer.
 */
#include "world/commands/attack_point.hpp"

#include "ecs/registry.hpp"
#include "world/components/simulation_components.hpp"

namespace vorn {

void place_attack_point(Registry& registry, Entity entity, Entity target, std::int32_t x, std::int32_t y) {
  registry.emplace_or_replace<DosAttackPoint>(entity, DosAttackPoint{to_integral(target), x, y});
}

}  // namespace vorn
