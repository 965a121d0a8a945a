// The call points of an actor turn. Each is filled by the work on its own behaviour (walking,
// targeting, crewing, ...); until then it lets the turn go on unchanged. The walking steps live in
// game/movement.
#include "game/dos_pass/turn_steps.hpp"

namespace vorn {

void gun_turn(World&, Entity) {}

TurnFlow pending_dispatch_and_handed_moves(ActorTurn&) { return TurnFlow::kContinue; }
TurnFlow group_order_steps(ActorTurn&) { return TurnFlow::kContinue; }
TurnFlow vehicle_fire_steps(ActorTurn&) { return TurnFlow::kContinue; }
TurnFlow leader_group_order(ActorTurn&) { return TurnFlow::kContinue; }

}  // namespace vorn
