#pragma once
// Passes of the bridge and rock subsystem that blasts run after every hit. They are not built yet:
// these seams keep the call points and do nothing, so a damaged bridge or rock keeps its health
// until the real passes decide what follows.
namespace vorn {

struct World;

void run_bridge_collapse_pass(World& world);
void run_rock_destruction_pass(World& world, bool no_boulder);

}  // namespace vorn
