// The infantry fire stage of an actor turn: the attack order, the attack state's approach, and
// the weapon-state cadence of a unit that is firing.
#include <utility>

#include "ecs/registry.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/hulls/boarding.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

TurnFlow infantry_attack_and_fire(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // The turn's held record (looked up again only once a component was added or removed).
  const DosInfantry* unit = turn.dos_pass ? turn_infantry(turn) : nullptr;
  if (unit == nullptr) return TurnFlow::kContinue;
  if (is_vehicle_ride_state(unit->action_code) && vehicle_ride_step(turn.world, e)) return TurnFlow::kEnd;

  // A group split between a hull and the ground keeps its attack order until it is whole again.
  bool attack_ran = false;
  if (r.all_of<DosAttackOrder>(e) && !turn.boarding_split) {
    release_group_hold(turn.world, e);
    attack_ran = true;
    if (infantry_attack_step(turn.world, e)) return TurnFlow::kEnd;
  }
  // The attack step ends with the fire step itself; without it a unit in the attack state takes
  // the fire step here, and while its target is out of reach the end of the turn keeps it coming.
  if (!attack_ran && r.valid(e)) {
    const DosInfantry* inf = turn_infantry(turn);
    if (inf != nullptr && inf->action_code == kAttackState && !r.all_of<DosInfantryFire>(e)) {
      if (infantry_fire_step(turn.world, e)) return TurnFlow::kEnd;
      TurnEndReport& report = turn.report;
      report.attack_continue = 1;
      if (const Transform* t = std::as_const(r).try_get<Transform>(e)) {
        report.attack_x = t->x;
        report.attack_y = t->y;
      }
      report.attack_step = turn.pixel_step;
    }
  }
  if (!r.valid(e) || !r.all_of<DosInfantryFire>(e)) return TurnFlow::kContinue;
  return infantry_fire_cadence(turn);
}

}  // namespace vorn
