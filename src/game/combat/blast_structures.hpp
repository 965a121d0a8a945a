#pragma once
// A blast against the structures of the DOS world: the one building whose hit box holds the point,
// the fort halves of the other side, and an animal hut near the point (which frees its ground).
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

void blast_damage_buildings(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t team,
                            Entity source);
void blast_damage_forts(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t team,
                        Entity source, bool own_forts_too);
void blast_damage_animal_homes(World& world, std::int32_t x, std::int32_t y);

}  // namespace vorn
