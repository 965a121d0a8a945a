#pragma once
// The fireball of a deferred blast, which deals the blast's damage to units and animals on its
// third DOS tick, and the pass that animates every fireball-like effect: blast fireballs, death
// fireballs, building explosions and, without original map data, the effect particles.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct BlastImpact;
struct DeathEffect;

inline constexpr std::int32_t kBlastFireballSlots = 50;

// The new fireball, or the null entity when all 50 fireball slots are busy.
Entity spawn_death_effect(Registry& registry, std::int32_t x, std::int32_t y, std::int32_t damage, bool splash,
                          std::int32_t terrain_set);

// One DOS tick of a blast fireball; false once it has ended.
bool blast_impact_step(World& world, Entity entity, BlastImpact& impact, DeathEffect& effect);

void run_blast_pass(World& world, float dt);

}  // namespace vorn
