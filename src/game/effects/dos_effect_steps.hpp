#pragma once
// The effect steps of a DOS pass: the blast fireballs, one DOS tick each in slot order, and the
// effect particles in the order of their DOS pool slots.
namespace vorn {

struct World;

// Even passes: every blast fireball, the live ones by slot and the spent ones last, takes one step;
// a fireball that has ended is destroyed.
void step_blast_impacts(World& world);

// One DOS tick of every effect particle in pool order; particles made during the walk (they append
// or fill free slots) are reached in the same walk when their slot lies ahead.
void step_fx_pool(World& world);

}  // namespace vorn
