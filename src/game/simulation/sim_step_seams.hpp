#pragma once
// A pass of the step that is still being written: it runs at its place in the step and does
// nothing yet. The real pass replaces this body.
namespace vorn {

class DSprites;
struct World;

// Sequence, frame and texture of every robot; the bank is the drawing context of its sprites.
void run_unit_animation_pass(World& world, DSprites* bank, float dt);

}  // namespace vorn
