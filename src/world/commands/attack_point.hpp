#pragma once
// Where an attacker aims: the attack point record and the one call that sets it.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// Emplaces or replaces the entity's DosAttackPoint {target, x, y}.
void place_attack_point(Registry& registry, Entity entity, Entity target, std::int32_t x, std::int32_t y);

}  // namespace vorn
