#pragma once
// A blast's damage to living things: the robots, vehicles and guns of the DOS box (with the
// victims' reaction to the unit that caused it), the configurable box of maps without original
// data, and the chain of animals near the point.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// Box flag 1: an immediate blast (the wide box, the firing team is hurt, no reaction). Box flag 0:
// a fireball's deferred damage (the 44 x 32 box, team immunity, the victims strike back).
void blast_damage_units(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::uint8_t team,
                        bool box_flag, Entity source);

// Maps without original data: a box of the given size (0: the combat.aoe settings) about the point.
void blast_damage_units_box(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::uint8_t team,
                            std::int32_t box_width, std::int32_t box_height);

// Kills the animals near the point, each kill moving the test point to the animal just killed.
void blast_damage_animals(World& world, std::int32_t x, std::int32_t y, bool wide);

// The damage a vehicle or gun takes from a blast after its armour (a fully absorbed hit chips off 1
// half of the time, from the shared generator), with the quarter-mark slowdown applied; anything
// else takes the damage whole. 0 for a damage below 1.
std::int32_t blast_hull_damage(World& world, Entity entity, std::int32_t damage);

}  // namespace vorn
