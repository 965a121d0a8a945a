#include "game/combat/structure_seams.hpp"

namespace vorn {

void run_bridge_collapse_pass(World& /*world*/) {}
void run_rock_destruction_pass(World& /*world*/, bool /*no_boulder*/) {}

}  // namespace vorn
