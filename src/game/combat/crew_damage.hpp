#pragma once
// A direct hit of a projectile on a unit: the group is alerted, then either the crew of a manned
// vehicle or gun is struck (a crew shot, or a snipe roll) or the hull takes the damage less its
// armour.
#include "ecs/entity.hpp"

namespace vorn {

struct World;
struct Projectile;

// Applies the projectile's hit to the unit. The snipe roll and the armour chip draw from the World's
// shared generator, so it takes the World.
void damage_vehicle_crew(World& world, Entity entity, const Projectile& projectile);

}  // namespace vorn
