// The pending dispatch of a mover's turn: the group order the computer player or an order step
// handed the unit becomes its waypoint, route tag, formation row, squad timers and factory hurry.
#include <cstdint>
#include <utility>

#include "ecs/registry.hpp"
#include "game/combat/approach_orders.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/hulls/boarding.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/crane_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kHurryDispatch = 3;
constexpr std::uint8_t kHurryMode = 12;
constexpr std::uint8_t kExitShieldPasses = 32;
constexpr float kFreshHoldAlerted = 120.0f / 17.5f;
constexpr float kFreshHold = 30.0f / 17.5f;

bool computer_team(const Registry& r, Entity e) {
  const OwnerTeam* team = r.try_get<OwnerTeam>(e);
  return team != nullptr && is_ai_team(r, team->team);
}

// A minion whose group move is still waiting for dispatch follows the leader's walk instead.
[[gnu::always_inline]] inline void settle_minion_order(const ActorTurn& turn, Waypoint& w) {
  if (turn.dos_pass && w.order_code == 1 && turn_minion(turn) != nullptr) {
    w.order_code = static_cast<std::int8_t>(-static_cast<std::int32_t>(w.active));
  }
}

// The dispatch waiting for the actor. Out of line: few turns have one, and the rest need not pay
// for its frame.
[[gnu::noinline]] TurnFlow take_pending_dispatch(ActorTurn& turn, Waypoint* w) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  if (w->order_code < 0 && r.all_of<DosPendingDispatch>(e)) r.remove<DosPendingDispatch, DosHandedMove>(e);

  if (turn.dos_pass && r.all_of<DosPendingDispatch, PathPending>(e) && !r.all_of<Cannon>(e) && computer_team(r, e)) {
    // A computer unit still waiting for its path drops its detours and route and keeps its waypoint.
    clear_detour_orders(r, e);
    if (PathFollow* path = r.try_get<PathFollow>(e)) {
      path->nodes.clear();
      path->next = 0;
    }
    if (r.all_of<Vehicle>(e)) {
      if (CombatTarget* ct = r.try_get<CombatTarget>(e); ct != nullptr && (ct->held & 1) == 0) ct->active = 0;
    }
    return TurnFlow::kContinue;
  }

  if (turn.boarding_split || !r.all_of<DosPendingDispatch>(e)) {
    settle_minion_order(turn, *w);
    return TurnFlow::kContinue;
  }

  if (turn.dos_pass) release_group_hold(world, e);
  r.remove<DosRouteBonus>(e);
  bool attack_taken = false;
  const DosGroupOrder* order = r.try_get<DosGroupOrder>(e);
  const std::uint8_t order_kind = order != nullptr ? order->kind : 0;
  const DosGroupOrder given = order != nullptr ? *order : DosGroupOrder{};

  if (r.remove<DosHandedMove>(e) != 0 && order_kind == 1) {
    const std::uint8_t mode = r.get<Waypoint>(e).mode;
    cancel_move_orders(world, e);
    w = &r.get<Waypoint>(e);
    w->mode = mode;
    w->x = given.x;
    w->y = given.y;
    w->active = 1;
  }

  if (order_kind == 2) {
    if (SquadTimers* timers = r.try_get<SquadTimers>(e)) timers->hold = 0.0f;
    attack_taken = true;
  } else {
    if (order != nullptr && given.dispatch == kHurryDispatch) {
      r.get<Waypoint>(e).mode = kHurryMode;
      r.emplace_or_replace<DosForcedHurry>(e);
      DosExitShield& shield = get_or_add<DosExitShield>(r, e);
      if (shield.countdown == 0) shield.countdown = kExitShieldPasses;
      shield.shielded = 1;
      shield.started = 1;
    }
    if (r.all_of<DosFreshOrder, OwnerTeam>(e) && !r.all_of<Minion>(e) && !computer_team(r, e)) {
      SquadTimers& timers = get_or_add<SquadTimers>(r, e);
      timers.hold = timers.alert > 0.0f ? kFreshHoldAlerted : kFreshHold;
    }
  }

  r.remove<DosFreshOrder>(e);
  const DosPendingDispatch pending = r.get<DosPendingDispatch>(e);
  if (pending.route_kind == 1) {
    r.emplace_or_replace<DosGroupRoute>(e);
  } else {
    r.remove<DosGroupRoute>(e);
  }
  w = &r.get<Waypoint>(e);
  w->route_kind = pending.route_kind;
  if (!attack_taken && !r.all_of<Minion>(e)) {
    if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->kind = f->saved_kind;
  }

  r.remove<DosPendingDispatch>(e);
  turn.dispatch_move_now = pending.move_now;
  if ((w->active & 1) != 0) {
    if (!attack_taken) {
      if (CombatTarget* ct = r.try_get<CombatTarget>(e)) ct->engaged = 0;
    }
    if (!r.any_of<DosItemOrder, DosFactoryExit, DosForcedHurry, PathPending>(e)) w->mode = 0;
  }

  if (pending.move_now != 0 && order_kind == 1) {
    const Transform* at = r.try_get<Transform>(e);
    if (at != nullptr && at->x == given.x && at->y == given.y) {
      PathFollow& path = get_or_add<PathFollow>(r, e);
      path.nodes.assign(1, PathNode{given.x, given.y});
      path.next = 0;
      r.remove<DosGroupOrder>(e);
    } else {
      cancel_move_orders(world, e);
      Waypoint& moved = r.get<Waypoint>(e);
      moved.x = given.x;
      moved.y = given.y;
      moved.active = 1;
      moved.mode = 0;
      if (CombatTarget* ct = r.try_get<CombatTarget>(e)) ct->engaged = 0;
      if (!computer_team(r, e)) {
        if (SquadCombat* squad = r.try_get<SquadCombat>(e)) squad->target = kNullEntity;
      }
    }
  }
  turn.skip_group_orders = false;
  return TurnFlow::kContinue;
}

}  // namespace

TurnFlow pending_dispatch_and_handed_moves(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  turn.dispatch_move_now = 0;
  turn.skip_group_orders = true;
  // The turn holds the waypoint while no component was added or removed since it was found.
  Waypoint* w = turn_components_current(turn) ? turn.waypoint : r.try_get<Waypoint>(e);
  if (w == nullptr) return TurnFlow::kContinue;
  // Most turns have no dispatch waiting: its steps would only settle a minion's order.
  if (const Storage<DosPendingDispatch>* waiting = std::as_const(r).find_storage<DosPendingDispatch>();
      waiting == nullptr || !waiting->contains(e)) {
    settle_minion_order(turn, *w);
    return TurnFlow::kContinue;
  }
  return take_pending_dispatch(turn, w);
}

}  // namespace vorn
