#pragma once
// The flight and the end of every projectile: bullets walk pixel by pixel and hit what they pass,
// shells and grenades fly the DOS line walk (infantry flinch, duck and dodge as they come in), other
// shots fly straight; each arrival becomes a flame on the ground, a direct hit or a blast with
// secondary blasts for heavy shells, and leaves sand, dust and sparks.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct Projectile;

// One step of dt seconds; also ages the missile trail puffs.
void run_projectile_pass(World& world, float dt);

// `count` ground sparks around (x, y), `spread` px either way.
void spawn_sparks(Registry& registry, std::int32_t x, std::int32_t y, int count, float spread);

}  // namespace vorn
