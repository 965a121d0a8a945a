#pragma once
// What a flying projectile hits at the point it has reached, and the damage primitives the blast
// damage and the DOS pass share with it: the DOS hit point rule (a counter of exactly 0 is still
// alive), the wear of a vehicle or gun through its quarter marks, the destruction burst, and the
// search of the actors in a rectangle through the robot buckets.
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct Projectile;
class UnitsNear;

// Tests the projectile's current point against the terrain, then against units, and applies the
// hit. True when the projectile is used up. With `units`, the projectile pass's unit grid, a point
// with nobody near it is answered without the search.
bool projectile_impact(World& world, Projectile& projectile, UnitsNear* units = nullptr);

// Subtracts `damage` from `hit_points` (the entity's Health.current): counting from 0 under a
// DosHealthZero, and landing on exactly 0 keeps 1 with the tag instead.
void apply_health_damage(Registry& registry, Entity entity, std::int32_t& hit_points, std::int32_t damage);

// Called before the damage is subtracted: a hit that carries the hit points through a quarter mark
// cuts the aim, the fire rate and a vehicle's DOS speed; the first damage keeps the original speed.
void apply_damage_slowdown(Registry& registry, Entity entity, std::int32_t damage);

// The destruction burst of a destroyed unit, its sound, and the hand-over to the death system.
// Once per entity.
void destroy_with_fx(World& world, Entity entity, bool with_sound);

// The DOS actors whose centre lies in the rectangle (bounds included), from the 3 x 3 buckets
// around its top-left corner; empty without the robot buckets.
std::vector<Entity> robots_in_box(const Registry& registry, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                  std::int32_t y1);

// A shot that came down at (x, y) at the end of its range: a spurt in the first free slot when the
// ground there is sand-like. False when it made none (no slot, the wrong ground, off the map).
bool leave_sand_spurt(World& world, std::int32_t x, std::int32_t y);

}  // namespace vorn
