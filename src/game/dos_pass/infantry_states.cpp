// The infantry states of an actor turn after the fire stage: wildlife fire, the wait for a path
// (DOS action 15) and the walk taken up again once it has come, standing, idling, holding a
// formation slot, and the leader of a group ordered onto a hull boarding it.
#include "game/dos_pass/infantry_states.hpp"

#include "ecs/registry.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/combat/wildlife_fire.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_idle.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/hulls/boarding.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

namespace {

constexpr std::uint8_t kStand = 1;
constexpr std::uint8_t kWalk = 2;
constexpr std::uint8_t kFormationSlot = 7;
constexpr std::uint8_t kApproachToFire = 8;
constexpr std::uint8_t kPathWait = 15;
constexpr std::uint8_t kRunMode = 4;

// The facts as the registry gives them now.
InfantryStateFacts find_state_facts(const Registry& r, Entity e) {
  InfantryStateFacts facts;
  facts.occupied = r.any_of<Dying, DuckState, GrenadeThrowState, DosFactoryExit>(e);
  facts.wildlife_shot = r.all_of<DosWildlifeShot>(e);
  facts.target = r.try_get<CombatTarget>(e);
  return facts;
}

// The row's facts while nothing but churn was added or removed since they were found, else found
// again (and kept for the next turn of the actor).
InfantryStateFacts state_facts(const ActorTurn& turn) {
  const std::uint64_t now = held_layout(turn.registry, *turn.churn);
  if (turn.state_facts != nullptr && turn.state_facts->found_at == now) return *turn.state_facts;
  InfantryStateFacts facts = find_state_facts(turn.registry, turn.actor);
  facts.found_at = now;
  if (turn.state_facts != nullptr) *turn.state_facts = facts;
  return facts;
}

// Units busy with something else than their orders take none of the idle logic. `held` are the
// facts the turn found earlier when nothing was added or removed since (else null).
bool busy(const ActorTurn& turn, const InfantryStateFacts* held) {
  const InfantryStateFacts facts = held != nullptr ? *held : state_facts(turn);
  return facts.occupied || (facts.target != nullptr && facts.target->active != 0);
}

// The path has come: walk (or approach to fire) again toward the waypoint.
void take_up_walk(ActorTurn& turn, DosInfantry& inf) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const bool to_fire = inf.resume_to_fire != 0;
  inf.action_code = to_fire ? kApproachToFire : kWalk;
  inf.resume_to_fire = 0;
  const bool run = inf.run_after_wait == 1 && inf.action_code == kWalk;
  Waypoint& wp = *turn.waypoint;
  if (!keeps_walk_mode(r, e)) wp.mode = 0;
  if (run) wp.mode = kRunMode;
  const MapPoint at{turn.transform->x, turn.transform->y};
  const MapPoint to{wp.x, wp.y};
  if (at.x != to.x || at.y != to.y) turn.heading->direction = heading_of_octant(octant_of(at, to));
  if (!r.all_of<Minion>(e)) turn_group_formation(world, e, at, to);
}

// The boarding step. With an active waypoint the unit walks this turn (act 1) or only took its
// walk up again (act 0); the end of the turn hears which, for its arrival handling. Inline: most
// turns that come here are a follower's or have no waypoint, and end at once.
[[gnu::always_inline]] inline TurnFlow boarding(ActorTurn& turn, std::uint8_t act, const InfantryStateCalls& calls) {
  if (turn.waypoint->active == 0) return TurnFlow::kContinue;
  turn.report.walk_check = act;
  if (turn_minion(turn) != nullptr) return TurnFlow::kContinue;
  if (!calls.board_hull_step(turn.world, turn.actor)) return TurnFlow::kContinue;
  turn.report.walk_check = 0;
  turn.report.leader_walk_check = act;
  return TurnFlow::kEnd;
}

// The engine's own idle steps, which take the records the turn holds.
constexpr bool (*kIdleStep)(World&, Entity) = &infantry_idle_step;
constexpr void (*kFormationIdleStep)(World&, Entity, std::uint32_t) = &infantry_formation_idle_step;

// The actor's records as the turn holds them, when they are known good; else none.
HeldRobot held_robot(const ActorTurn& turn) {
  if (!turn_components_current(turn)) return {};
  return HeldRobot{turn.transform, turn.heading, turn.waypoint, turn.infantry, turn.team, turn.minion, true};
}

}  // namespace

const InfantryStateCalls& default_infantry_state_calls() {
  static const InfantryStateCalls calls{&fire_at_wildlife, &infantry_idle_step, &infantry_formation_idle_step,
                                        &board_hull_step};
  return calls;
}

TurnFlow infantry_states_step(ActorTurn& turn, const InfantryStateCalls& calls) {
  if (!turn.dos_pass || turn.report.attack_continue != 0) return TurnFlow::kContinue;
  if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
  if (turn_infantry(turn) == nullptr) return TurnFlow::kContinue;
  Registry& r = turn.registry;
  const Entity e = turn.actor;

  // The default wildlife fire answers no at once for a unit with no shot queued, nearly every unit:
  // a read-only look settles that without the call and its writable look-up. The facts then serve
  // the busy test below too while nothing is added or removed in between.
  InfantryStateFacts facts;
  std::uint64_t facts_at = ~std::uint64_t{0};
  bool may_fire = true;
  if (calls.fire_at_wildlife == &fire_at_wildlife) {
    facts = state_facts(turn);
    facts_at = r.layout_changes();
    may_fire = facts.wildlife_shot;
  }
  if (may_fire) {
    if (calls.fire_at_wildlife(turn.world, e)) return TurnFlow::kEnd;
    if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
  }
  // The turn's record, read only: a writable look-up is taken where the state is written.
  const DosInfantry* inf = turn_infantry(turn);
  if (inf == nullptr) return TurnFlow::kContinue;

  // The wait for a path. A walker keeps walking while its request waits; anything else waits in
  // action 15 and no longer holds its group's re-form.
  std::uint8_t act = 1;
  // A walker's answer is never read: each test below that reads it asks for another action first
  // (and the walk taken up again only comes from action 15).
  const bool pending = inf->action_code != kWalk && r.all_of<PathPending>(e);
  if (pending && inf->action_code != kStand && inf->action_code != kWalk) {
    if (inf->action_code != kPathWait && turn_minion(turn) == nullptr) {
      if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->reform = 0;
    }
    r.get<DosInfantry>(e).action_code = kPathWait;
    return TurnFlow::kContinue;
  }
  if (!pending && inf->action_code == kPathWait && turn.waypoint->active != 0) {
    take_up_walk(turn, r.get<DosInfantry>(e));
    if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
    inf = turn_infantry(turn);
    if (inf == nullptr) return TurnFlow::kContinue;
    act = 0;
  }

  if (busy(turn, facts_at == r.layout_changes() ? &facts : nullptr)) return boarding(turn, act, calls);

  if (inf->action_code == kStand && turn.waypoint->active != 0 && !pending) {
    turn.waypoint->active = 0;
    r.remove<DosWalkSegment>(e);
    if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
    inf = turn_infantry(turn);
  }

  if (inf->action_code != kFormationSlot) {
    if (turn.waypoint->active != 0) return boarding(turn, act, calls);
    const bool acted = calls.infantry_idle_step == kIdleStep ? infantry_idle_step(turn.world, e, held_robot(turn))
                                                             : calls.infantry_idle_step(turn.world, e);
    return acted ? TurnFlow::kEnd : TurnFlow::kContinue;
  }

  // A formation follower faces the way its slot was given.
  const auto facing = static_cast<std::uint32_t>((turn.heading->direction + 2) & 7);
  if (turn.waypoint->active != 0) {
    if (inf->moving == 0) return boarding(turn, act, calls);
    turn.report.idle_step_due = 1;
    turn.report.idle_direction = facing;
    return TurnFlow::kContinue;
  }
  if (calls.infantry_formation_idle_step == kFormationIdleStep) {
    infantry_formation_idle_step(turn.world, e, facing, held_robot(turn));
  } else {
    calls.infantry_formation_idle_step(turn.world, e, facing);
  }
  return TurnFlow::kEnd;
}

TurnFlow wildlife_fire_and_infantry_states(ActorTurn& turn) {
  return infantry_states_step(turn, default_infantry_state_calls());
}

}  // namespace vorn
