// The end-of-turn step: slide facing, vehicle ground effects, point and turret fire, carrier side
// ports and the deferred infantry steps. The rest arrives with the vehicle weapons work; until
// then it keeps its place after every turn and the slide facing's upkeep.
#include "game/dos_pass/dos_pass.hpp"
#include "game/movement/slide_facing.hpp"

namespace vorn {

void finish_actor_turn(World& world, TurnEndReport& report) { update_slide_facing(world, report); }

}  // namespace vorn
