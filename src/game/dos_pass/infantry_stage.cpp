// The infantry fire stage of an actor turn: the attack order, the attack state's approach, and
// the weapon-state cadence of a unit that is firing.
#include <stdexcept>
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
  // Until a step runs the actor is as the turn found it: alive (it holds an infantry record) and with
  // that same record, so neither needs asking again.
  bool stepped = is_vehicle_ride_state(unit->action_code);
  if (stepped && vehicle_ride_step(turn.world, e)) return TurnFlow::kEnd;

  // A group split between a hull and the ground keeps its attack order until it is whole again.
  bool attack_ran = false;
  // Attack orders are rare: while none is held anywhere the actor needs no look-up.
  const Storage<DosAttackOrder>* orders = std::as_const(r).find_storage<DosAttackOrder>();
  if (orders != nullptr && !orders->empty() && orders->contains(e) && !turn.boarding_split) {
    release_group_hold(turn.world, e);
    attack_ran = true;
    stepped = true;
    if (infantry_attack_step(turn.world, e)) return TurnFlow::kEnd;
  }
  // Found after the steps above, which may have made it.
  const Storage<DosInfantryFire>* fires = std::as_const(r).find_storage<DosInfantryFire>();
#ifndef NDEBUG
  if (!stepped && (!r.valid(e) || unit != turn_infantry(turn))) {
    throw std::logic_error("infantry fire stage: the actor changed while no step ran");
  }
#endif
  // The attack step ends with the fire step itself; without it a unit in the attack state takes
  // the fire step here, and while its target is out of reach the end of the turn keeps it coming.
  if (!attack_ran && (!stepped || r.valid(e))) {
    const DosInfantry* inf = stepped ? turn_infantry(turn) : unit;
    if (inf != nullptr && inf->action_code == kAttackState && !held_by(fires, e)) {
      stepped = true;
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
  if (stepped ? !r.valid(e) || !r.all_of<DosInfantryFire>(e) : !held_by(fires, e)) return TurnFlow::kContinue;
  return infantry_fire_cadence(turn);
}

}  // namespace vorn
