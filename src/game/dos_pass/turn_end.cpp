// The end-of-turn step: slide facing, vehicle ground effects, point and turret fire, carrier side
// ports and the deferred infantry steps. It arrives with the vehicle weapons work; until then it
// only keeps its place after every turn.
#include "game/dos_pass/dos_pass.hpp"

namespace vorn {

void finish_actor_turn(World&, TurnEndReport&) {}

}  // namespace vorn
