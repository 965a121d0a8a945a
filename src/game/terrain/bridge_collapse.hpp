#pragma once
// Bridges turn their hit points into their look and their hold on the terrain: intact above half
// their maximum, damaged at or below it, collapsed below 1. A collapse floods the deck, clears the
// roads of the bridge's area, kills the units on the deck and keeps the bridge as a permanent
// Dying entity; a crane that restores its hit points has the deck and the roads rebuilt here.
#include <cstdint>

namespace vorn {

struct World;

// Runs at match set-up, once per step and after anything that damages a bridge, so damage is
// answered in the step it is dealt.
void run_bridge_collapse_pass(World& world);

}  // namespace vorn
