#pragma once
// Passes of the step that are still being written: each runs at its place in the step and does
// nothing yet. The real passes replace these bodies.
namespace vorn {

class DSprites;
struct World;

// Sequence, frame and texture of every robot; the bank is the drawing context of its sprites.
void run_unit_animation_pass(World& world, DSprites* bank, float dt);
// Turrets and gunners of crewed vehicles outside the DOS pace.
void run_turret_pass(World& world, DSprites* bank, float dt);
// Turning and animation of the fixed guns.
void run_cannon_pass(World& world, DSprites* bank, float dt);

}  // namespace vorn
