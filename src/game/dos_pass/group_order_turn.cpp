// The group-order and vehicle steps of a mover's turn: a vehicle approaching its group's attack
// target, the group move follow-up and order code, vehicle point fire arming, the approach delay and
// tank crew fire, sighting expiry, the idle vehicle's dispatch, and a leader taking its group's
// order again after new road routes.
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/tank_crew.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/dos_pass/group_order_turn.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kLightTank = 1;
constexpr std::uint8_t kMediumTank = 2;
constexpr std::uint8_t kPathWaitAction = 15;
constexpr std::uint8_t kWalkAction = 2;
// The shared frame times are compared with this by ==, so only exactly this float, about 0.0571 s,
// counts as unchanged; a setting rounded to 0.057 would not match.
constexpr float kDosHatchFrame = 4.0f / 70.0f;

// An entity with no CombatTarget counts as having no active target, and an active value other than
// exactly 1 does too.
bool target_active(const Registry& r, Entity e) {
  const CombatTarget* ct = r.try_get<CombatTarget>(e);
  return ct != nullptr && ct->active == 1;
}

}  // namespace

bool tank_crew_fires_in_dos_turn(std::uint8_t kind) {
  // The bound is tested first because kind goes straight into the index of the animation rows
  // below.
  if (kind >= kVehicleKindCount) return false;
  const AnimClip* row = sim_settings().unit_anim.units[kFirstVehicleRow + kind];
  return row[kPartLid].frame_s == 0.0f && row[kPartCrew].frame_s == 0.0f &&
         sim_settings().unit.vehicle_lid_frame == kDosHatchFrame && sim_settings().unit.vehicle_crew_frame == kDosHatchFrame;
}

TurnFlow group_order_steps(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const DosGroupOrder* found = r.try_get<DosGroupOrder>(e);
  const bool has_order = found != nullptr;
  // Taken by value because approach_target gets the whole world to work on; the steps after it
  // still judge by the order as it stood on entry.
  const DosGroupOrder order = has_order ? *found : DosGroupOrder{};

  if (has_order && order.kind == 2 && uses_dos_turret_step(turn.world, turn.actor)) {
    approach_target(turn.world, e, order);
  }

  Waypoint* w = r.try_get<Waypoint>(e);
  if (w == nullptr) return TurnFlow::kContinue;
  if (turn.dos_pass && has_order && order.kind == 1 && (w->active & 1) != 0 && !r.all_of<PathPending>(e)) {
    const Transform* at = std::as_const(r).try_get<Transform>(e);
    DosInfantry* infantry = r.try_get<DosInfantry>(e);
    // Arrival means both coordinates match the waypoint exactly; one unit off still counts as on
    // the way and puts the walk action back.
    const bool there = at != nullptr && at->x == w->x && at->y == w->y;
    if (!there && infantry != nullptr && infantry->action_code != kPathWaitAction) {
      infantry->action_code = kWalkAction;
      infantry->moving = 0;
      // Only a soldier that really was firing gets its combat state cleared. A target with the low
      // bit of held set stays active, so walking on does not drop it.
      if (r.remove<DosInfantryFire>(e) != 0) {
        if (Combat* c = r.try_get<Combat>(e)) c->firing = 0;
        if (CombatTarget* ct = r.try_get<CombatTarget>(e); ct != nullptr && (ct->held & 1) == 0) ct->active = 0;
      }
      // Fetched again because a component was removed since w was taken, and the order code below
      // is written through it.
      w = &r.get<Waypoint>(e);
    }
  }

  // Without an order the code is cleared only when this turn asks for an immediate dispatch. An
  // order that fits neither branch below leaves it as it was.
  if (!has_order) {
    if (turn.dispatch_move_now != 0) w->order_code = 0;
  } else if (order.kind == 1) {
    // An active waypoint of 1 gives -1 and an inactive one gives 0; leader_group_order writes the
    // same pair, active 1 with code -1.
    w->order_code = static_cast<std::int8_t>(-static_cast<std::int32_t>(w->active));
  } else if (order.kind == 2 && uses_dos_turret_step(turn.world, turn.actor)) {
    w->order_code = 0;
  }
  return TurnFlow::kContinue;
}

TurnFlow vehicle_fire_steps(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // Only a vehicle is given a point to fire at or a sighting: every other actor would only look
  // both up and find neither.
  if (turn_vehicle(turn) == nullptr) {
#ifndef NDEBUG
    if (r.any_of<DosVehiclePointFire, DosVehicleSighting>(e)) {
      throw std::logic_error("vehicle fire steps: an actor without a vehicle holds a fire point or a sighting");
    }
#endif
    return TurnFlow::kContinue;
  }
  // Arming happens on every call, before the DOS pass test, and clears the waypoint's order code
  // each time the fire point is present.
  if (DosVehiclePointFire* fire = r.try_get<DosVehiclePointFire>(e)) {
    fire->mode = 1;
    if (Waypoint* w = r.try_get<Waypoint>(e)) w->order_code = 0;
  }
  if (!turn.dos_pass) return TurnFlow::kContinue;

  if (uses_dos_turret_step(turn.world, turn.actor)) {
    // Read first, taken for writing only to count down; the kind is only read.
    if (const DosApproachDelay* delay = std::as_const(r).try_get<DosApproachDelay>(e); delay != nullptr && delay->countdown != 0) {
      // The countdown rests at zero, since the test above keeps the decrement from wrapping it.
      --r.get<DosApproachDelay>(e).countdown;
    }
    const std::uint8_t kind = std::as_const(r).get<Vehicle>(e).kind;
    if ((kind == kLightTank || kind == kMediumTank) && tank_crew_fires_in_dos_turn(kind)) {
      tank_crew_fire(world, e);
      // Crew fire can leave the vehicle itself gone, and everything below reads its components, so
      // the turn has to end here.
      if (!r.valid(e)) return TurnFlow::kEndKeepVelocity;
    }
  }

  // The pass named by expiry_pass is already too late: a sighting with expiry_pass 100 goes on
  // pass 100, or on the first later pass that gets here.
  if (const DosVehicleSighting* sighting = std::as_const(r).try_get<DosVehicleSighting>(e);
      sighting != nullptr && sighting->expiry_pass <= world.dos_pass) {
    // Copied out before the removal, which destroys the record that sighting points into.
    const Entity sighted = sighting->sighted;
    r.remove<DosVehicleSighting>(e);
    drop_dead_target(world, e, sighted);
    turn.report.target_dropped = 1;
  }

  // The idle vehicle dispatch below: only a vehicle resumes its group's move.
  if (turn_vehicle(turn) == nullptr) return TurnFlow::kContinue;
  const Waypoint* w = std::as_const(r).try_get<Waypoint>(e);
  const DosGroupOrder* order = std::as_const(r).try_get<DosGroupOrder>(e);
  // The group's move is resumed only by a vehicle with nothing else in hand: waypoint inactive, no
  // path or dispatch pending, no active target. A Minion is left out as well.
  if (w == nullptr || order == nullptr || order->kind != 1 || (w->active & 1) != 0 ||
      r.any_of<PathPending, DosPendingDispatch, Minion>(e) || target_active(r, e)) {
    return TurnFlow::kContinue;
  }
  const Transform* at = std::as_const(r).try_get<Transform>(e);
  // A vehicle standing exactly on the ordered point has nothing to resume; without this test it
  // would be sent out again on every DOS pass.
  if (at == nullptr || (at->x == order->x && at->y == order->y)) return TurnFlow::kContinue;
  reissue_group_move(r, e, kResumeWalk, *order);
  return TurnFlow::kContinue;
}

TurnFlow leader_group_order(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  if (r.all_of<Minion>(e)) return TurnFlow::kContinue;
  const DosGroupOrder* found = r.try_get<DosGroupOrder>(e);
  if (found == nullptr) return TurnFlow::kContinue;
  // A copy, because the order's coordinates are still needed after cancel_move_orders has worked
  // on the entity.
  const DosGroupOrder order = *found;
  if (order.kind == 1 && !target_active(r, e)) {
    // Old orders are cancelled before the waypoint is written, so the cancelling cannot undo the
    // new destination.
    cancel_move_orders(world, e);
    if (Waypoint* w = r.try_get<Waypoint>(e)) {
      w->x = w->order_x = order.x;
      w->y = w->order_y = order.y;
      w->active = 1;
      w->order_code = -1;
    }
    // The formation goes back to its saved kind together with the renewed move.
    if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->kind = f->saved_kind;
  } else if (order.kind == 2 && uses_dos_turret_step(world, e)) {
    // A leader already engaged, by the low bit, keeps its present target; one without a
    // CombatTarget is free to approach.
    const CombatTarget* ct = r.try_get<CombatTarget>(e);
    if (ct == nullptr || (ct->engaged & 1) == 0) approach_target(world, e, order);
  }
  return TurnFlow::kContinue;
}

}  // namespace vorn
