// The call points of an actor turn. Each is filled by the work on its own behaviour (walking,
// targeting, crewing, ...); until then it lets the turn go on unchanged. The walking steps live in
// game/movement.
#include "game/dos_pass/turn_steps.hpp"

namespace vorn {

TurnFlow group_point_fire(ActorTurn&) { return TurnFlow::kContinue; }
TurnFlow infantry_terrain_fire(ActorTurn&) { return TurnFlow::kContinue; }
TurnFlow infantry_fire_cadence(ActorTurn&) { return TurnFlow::kContinue; }

}  // namespace vorn
