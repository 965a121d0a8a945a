// The infantry states of an actor turn after the fire stage: wildlife fire, the wait for a path
// (DOS action 15) and the walk taken up again once it has come, standing, idling, holding a
// formation slot, and the leader of a group ordered onto a hull boarding it.
#include "game/dos_pass/infantry_states.hpp"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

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

// What the step asks of the actor at every turn: none of it changes unless a component of these
// types is added or removed, and the target's value is still read through the pointer.
struct InfantryStateFacts {
  bool occupied = false;       // dying, ducking, throwing or leaving a factory
  bool wildlife_shot = false;  // a shot at wildlife is queued
  const CombatTarget* target = nullptr;
  bool operator==(const InfantryStateFacts&) const = default;
};

// The facts as the registry gives them now.
InfantryStateFacts find_state_facts(const Registry& r, Entity e) {
  InfantryStateFacts facts;
  facts.occupied = r.any_of<Dying, DuckState, GrenadeThrowState, DosFactoryExit>(e);
  facts.wildlife_shot = r.all_of<DosWildlifeShot>(e);
  facts.target = r.try_get<CombatTarget>(e);
  return facts;
}

// The facts of each actor by entity index. The registry's layout count would not say when they
// stand: in a battle every shot and effect moves it, while these storages seldom change. Listeners on
// the storages forget the facts of an entity whose component was added or removed, and all of them
// when a CombatTarget was (that moves the others' records in memory).
struct StateFactsWatch {
  struct Kept {
    Entity entity = kNullEntity;  // null once forgotten
    std::uint64_t found_at = 0;   // the count when found
    InfantryStateFacts facts;
  };
  std::uint64_t count = 0;  // grows whenever every kept answer is forgotten
  std::array<const StorageBase*, 6> watched{};  // null while the type has no storage
  bool complete = false;                        // all six watched
  // held_layout (less `looked_churn`) when the missing storages were last looked for: one made since
  // holds nothing while it stands.
  std::uint64_t looked_at = ~std::uint64_t{0};
  const LayoutChurn* looked_churn = nullptr;
  std::vector<Kept> kept;
};

void forget_facts_of(void* instance, Registry&, Entity e) {
  StateFactsWatch& watch = *static_cast<StateFactsWatch*>(instance);
  if (const std::size_t index = entity_index(e); index < watch.kept.size()) watch.kept[index].entity = kNullEntity;
}

void forget_all_facts(void* instance, Registry&, Entity) { ++static_cast<StateFactsWatch*>(instance)->count; }

// Takes up the storages made since the last look.
void watch_fact_storages(const ActorTurn& turn, StateFactsWatch& watch) {
  Registry& r = turn.registry;
  std::uint64_t& count = watch.count;
  watch.looked_at = held_layout(r, *turn.churn);
  watch.looked_churn = turn.churn;
  bool all = true;  // &= looks for every one, as && would stop at the first missing
  all &= watch_storage_changes<Dying>(r, watch.watched[0], count, &forget_facts_of, &watch);
  all &= watch_storage_changes<DuckState>(r, watch.watched[1], count, &forget_facts_of, &watch);
  all &= watch_storage_changes<GrenadeThrowState>(r, watch.watched[2], count, &forget_facts_of, &watch);
  all &= watch_storage_changes<DosFactoryExit>(r, watch.watched[3], count, &forget_facts_of, &watch);
  all &= watch_storage_changes<DosWildlifeShot>(r, watch.watched[4], count, &forget_facts_of, &watch);
  all &= watch_storage_changes<CombatTarget>(r, watch.watched[5], count, &forget_all_facts, &watch);
  watch.complete = all;
}

// Whether no storage missing at the last look can hold anything yet.
[[gnu::always_inline]] inline bool none_missing_made(const ActorTurn& turn, const StateFactsWatch& watch) {
  return watch.complete ||
         (watch.looked_churn == turn.churn && watch.looked_at == held_layout(turn.registry, *turn.churn));
}

// The kept facts of the actor when they stand, else null.
[[gnu::always_inline]] inline const InfantryStateFacts* kept_facts(const ActorTurn& turn, const StateFactsWatch& watch) {
  const std::size_t index = entity_index(turn.actor);
  if (index >= watch.kept.size() || !none_missing_made(turn, watch)) return nullptr;
  const StateFactsWatch::Kept& kept = watch.kept[index];
  return kept.entity == turn.actor && kept.found_at == watch.count ? &kept.facts : nullptr;
}

// Test builds: kept facts must be the ones the registry gives now.
const InfantryStateFacts& checked_facts(const ActorTurn& turn, const InfantryStateFacts& kept) {
#ifndef NDEBUG
  if (!(kept == find_state_facts(turn.registry, turn.actor))) throw std::logic_error("infantry states: kept facts went stale");
#else
  (void)turn;
#endif
  return kept;
}

// Looks for the missing storages, then finds the facts afresh unless they still stand. Out of line:
// they seldom change.
[[gnu::noinline]] InfantryStateFacts find_and_keep_facts(const ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  StateFactsWatch* found = r.ctx().find<StateFactsWatch>();
  StateFactsWatch& watch = found != nullptr ? *found : r.ctx().emplace<StateFactsWatch>();
  if (!none_missing_made(turn, watch)) {
    watch_fact_storages(turn, watch);
    if (const InfantryStateFacts* kept = kept_facts(turn, watch)) return checked_facts(turn, *kept);
  }
  const std::size_t index = entity_index(e);
  if (index >= watch.kept.size()) watch.kept.resize(index + 1);
  StateFactsWatch::Kept& kept = watch.kept[index];
  kept.entity = e;
  kept.found_at = watch.count;
  kept.facts = find_state_facts(r, e);
  return kept.facts;
}

// The actor's facts: the kept ones while they stand, else found again and kept.
[[gnu::always_inline]] inline InfantryStateFacts state_facts(const ActorTurn& turn) {
  if (const StateFactsWatch* watch = std::as_const(turn.registry).ctx().find<StateFactsWatch>()) {
    if (const InfantryStateFacts* kept = kept_facts(turn, *watch)) return checked_facts(turn, *kept);
  }
  return find_and_keep_facts(turn);
}

// Units busy with something else than their orders take none of the idle logic.
bool busy(const InfantryStateFacts& facts) {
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
  // The turn's record, read only: a writable look-up is taken where the state is written.
  const DosInfantry* inf = turn_infantry(turn);
  if (inf == nullptr) return TurnFlow::kContinue;
  Registry& r = turn.registry;
  const Entity e = turn.actor;

  // The default wildlife fire answers no at once for a unit with no shot queued, nearly every unit:
  // the facts settle that without the call and its writable look-up. They serve the busy test below
  // too: only the calls that may add or remove records make them and the record be found again.
  InfantryStateFacts facts = state_facts(turn);
  if (calls.fire_at_wildlife != &fire_at_wildlife || facts.wildlife_shot) {
    if (calls.fire_at_wildlife(turn.world, e)) return TurnFlow::kEnd;
    if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
    inf = turn_infantry(turn);
    if (inf == nullptr) return TurnFlow::kContinue;
    facts = state_facts(turn);
  }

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
    facts = state_facts(turn);
  }

  if (busy(facts)) return boarding(turn, act, calls);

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
