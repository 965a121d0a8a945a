#pragma once
// The short frame-timed effects (sparks, puffs) and the debris a death throws: both run in
// simulation time, every step after the blast pass. A landing piece explodes or leaves a dust puff.
namespace vorn {

struct World;

// terrain_set: the loaded level's terrain set; kind-2 effects have pictures on the volcanic set.
void run_sprite_lifetime_pass(World& world, float dt, int terrain_set);
void run_debris_pass(World& world, float dt);

}  // namespace vorn
