#pragma once
// The hit of a projectile on a unit of a world without DOS map data: group alert, crew snipe and
// damage by the engine's own rules.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct Projectile;

// Applies the projectile's hit to the unit. The combat pass of such worlds is not built yet: until
// it is, a hit there changes nothing.
void damage_vehicle_crew(Registry& registry, Entity entity, const Projectile& projectile);

}  // namespace vorn
