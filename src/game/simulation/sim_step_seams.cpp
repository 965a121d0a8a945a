#include "game/simulation/sim_step_seams.hpp"

namespace vorn {

void run_unit_animation_pass(World& /*world*/, DSprites* /*bank*/, float /*dt*/) {}

}  // namespace vorn
