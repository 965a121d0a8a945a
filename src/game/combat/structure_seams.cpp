#include "game/combat/structure_seams.hpp"

namespace vorn {

void run_bridge_collapse_pass(World& /*world*/) {}
void run_rock_destruction_pass(World& /*world*/, bool /*no_boulder*/) {}

}  // namespace vorn

namespace vorn {

void fill_actor_slot_record(Registry& /*registry*/, DosZone& /*zone*/, Entity /*unit*/) {}

}  // namespace vorn
