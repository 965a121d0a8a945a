#pragma once
// Cosmetic animation of vehicles and flags, run once per simulation step with the elapsed time:
// a vehicle's chassis picture and tread cycle (with the jeep's underside and the damaged hulls of the
// light and medium tanks), the territory flags waving in their owners' colours, and the fort flags
// that follow their forts and go when the fort is gone. Nothing here draws a random number.
#include "ecs/entity.hpp"

namespace vorn {

struct World;
class DSprites;

// Step clock of the vehicle pass: 17.5 steps a second of elapsed time. A standing jeep's tread
// flickers on it.
struct AnimationClock {
  double steps = 0.0;
};

// Ramp base of the flag cloth for a team: 16 x team for teams 1..4, the grey ramp 77 otherwise.
int flag_ramp_base(int team);

void run_vehicle_anim_pass(World& world, DSprites* bank, float elapsed);
void run_flag_anim_pass(World& world, DSprites* bank, float elapsed);
// Uses the match's sprite bank; nothing happens without one.
void run_fort_flag_pass(World& world, float elapsed);

}  // namespace vorn
