#pragma once
// Pushes overlapping robots and vehicles that do not walk by the DOS rules gently apart.

namespace vorn {

struct World;

// dt: the step's elapsed time in seconds.
void run_separation_pass(World& world, float dt);

}  // namespace vorn
