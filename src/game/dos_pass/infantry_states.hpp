#pragma once
// The infantry states step of an actor turn (wildlife_fire_and_infantry_states, declared with the
// other turn steps) with the calls it makes into the idle life, wildlife fire and boarding, which
// tests may replace.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/dos_pass/turn_steps.hpp"

namespace vorn {

struct World;

struct InfantryStateCalls {
  bool (*fire_at_wildlife)(World&, Entity) = nullptr;  // true: the shot ran, the turn ends
  bool (*infantry_idle_step)(World&, Entity) = nullptr;  // true: the idle step ended the turn
  void (*infantry_formation_idle_step)(World&, Entity, std::uint32_t) = nullptr;  // facing as an octant code
  bool (*board_hull_step)(World&, Entity) = nullptr;  // true: the unit boards, the turn ends
};
const InfantryStateCalls& default_infantry_state_calls();

TurnFlow infantry_states_step(ActorTurn& turn, const InfantryStateCalls& calls);

}  // namespace vorn
