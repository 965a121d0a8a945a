// The infantry states of an actor turn after the fire stage. The leader of a group ordered onto a
// hull boards it from here. Wildlife fire, the path wait, standing, idling and holding a formation
// slot come before boarding in this stage; they are built with the infantry idle life, and until
// then a unit they would handle goes on as below.
#include "ecs/registry.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/hulls/boarding.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

namespace {
constexpr std::uint8_t kFormationSlotState = 7;
}  // namespace

TurnFlow wildlife_fire_and_infantry_states(ActorTurn& turn) {
  if (!turn.dos_pass || turn.report.attack_continue != 0) return TurnFlow::kContinue;
  if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
  const DosInfantry* inf = turn_infantry(turn);
  if (inf == nullptr || turn.waypoint->active == 0) return TurnFlow::kContinue;
  // A walking formation follower steps with its group; the group order goes on.
  if (inf->action_code == kFormationSlotState && inf->moving != 0) return TurnFlow::kContinue;
  if (turn_minion(turn) != nullptr) return TurnFlow::kContinue;
  return board_hull_step(turn.world, turn.actor) ? TurnFlow::kEnd : TurnFlow::kContinue;
}

}  // namespace vorn
