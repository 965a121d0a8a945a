/*
 * Plays out the end of a beaten team on two clocks kept in DosMissionEnd. run_mission_end_pass
 * counts its own calls and, whenever the countdown runs out, halts or kills the team's units and
 * moves end_slot up the actor slots. run_team_wipe_pass turns seconds into phases and acts on
 * phases 2 and 3. Both work from actor_list, a snapshot, so entities are checked again before they
 * are touched.
 */
#include "game/mission/mission_end.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/death/death_system.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The slot is a copy, so it can still be compared after a death earlier in the same walk.
struct Actor {
  std::int32_t slot;
  Entity entity;
};

// Every living robot, vehicle and gun with a DOS actor slot, by slot and then entity value: the
// order decides who dies or moves first, and deaths draw random numbers.
std::vector<Actor> actor_list(Registry& r) {
  std::vector<Actor> list;
  for (const Entity e : r.view<DosActorSlot, OwnerTeam, Health>(exclude<Dying>)) {
    if (r.get<Health>(e).current <= 0 || !r.any_of<Robot, Vehicle, Cannon>(e)) continue;
    list.push_back({r.get<DosActorSlot>(e).slot, e});
  }
  std::sort(list.begin(), list.end(), [](const Actor& a, const Actor& b) {
    return a.slot != b.slot ? a.slot < b.slot : to_integral(a.entity) < to_integral(b.entity);
  });
  return list;
}

std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  return owner != nullptr ? owner->team : 0;
}

void kill_now(World& world, Entity e) {
  if (!world.registry.valid(e)) return;
  if (Health* h = world.registry.try_get<Health>(e)) h->current = 0;
  run_death_system(world, e);
}

// Orders units of other teams that stand in the beaten team's fort to a point outside it. The
// first fort found counts, whatever its health, and the square tested is 160 by 160 from its
// position, edges included. Cannons stay.
void march_out_of_fort(World& world, std::uint8_t beaten, const std::vector<Actor>& list) {
  Registry& r = world.registry;
  if (list.empty()) return;
  Entity fort = kNullEntity;
  for (const Entity e : r.view<Building, OwnerTeam, Transform>()) {
    if (r.get<Building>(e).kind <= 1 && r.get<OwnerTeam>(e).team == beaten) {
      fort = e;
      break;
    }
  }
  if (fort == kNullEntity) return;
  const Transform f = r.get<Transform>(fort);
  const std::int32_t exit_x = f.x + 72;
  // For a fort at (320, 640) the exit is (392, 932) when team 2 is beaten and (392, 332)
  // otherwise.
  const std::int32_t exit_y = beaten == 2 ? f.y + 292 : f.y - 308;
  std::vector<Entity> members;
  for (const Actor& a : list) {
    const Entity e = a.entity;
    if (!r.valid(e) || r.all_of<Cannon>(e) || team_of(r, e) == beaten) continue;
    const Transform* t = r.try_get<Transform>(e);
    if (t == nullptr || t->x < f.x || t->x > f.x + 160 || t->y < f.y || t->y > f.y + 160) continue;
    // Orders go to the leader, so one member inside sends the whole group, even if the leader
    // stands elsewhere. Several members inside just write the same destination again.
    const Entity leader = group_leader_or_self(r, e);
    if (!r.all_of<Waypoint>(leader)) continue;
    // Read before the cancel and written back after it, so the leader keeps its mode whatever the
    // cancel does to the waypoint.
    const std::uint8_t mode = r.get<Waypoint>(leader).mode;
    cancel_move_orders(world, leader);
    Waypoint& wp = r.get<Waypoint>(leader);
    wp.mode = mode;
    wp.x = exit_x;
    wp.y = exit_y;
    wp.order_x = exit_x;
    wp.order_y = exit_y;
    wp.active = 1;
    wp.order_code = 1;
    group_members(members, r, leader);
    if (CombatTarget* ct = r.try_get<CombatTarget>(leader)) ct->active = 0;
    for (const Entity m : members) {
      if (CombatTarget* ct = r.try_get<CombatTarget>(m)) ct->active = 0;
    }
    DosGroupOrder order;
    order.kind = 1;
    order.x = exit_x;
    order.y = exit_y;
    order.target = kNullEntity;
    order.dispatch = 3;
    r.emplace_or_replace<DosGroupOrder>(leader, order);
    cancel_fire_orders(world, leader);
    // A leader without a dispatch record gets one, so the winners do march out.
    DosPendingDispatch& dispatch =
        r.all_of<DosPendingDispatch>(leader) ? r.get<DosPendingDispatch>(leader) : r.emplace<DosPendingDispatch>(leader);
    dispatch.route_kind = 1;
  }
}

}  // namespace

void kill_with_zero_health(World& world, Entity entity) { kill_now(world, entity); }

void run_mission_end_pass(World& world) {
  Registry& r = world.registry;
  if (is_native_mode(world)) return;
  DosMissionEnd* end = r.ctx().find<DosMissionEnd>();
  if (end == nullptr || is_ai_team(r, static_cast<std::int8_t>(end->team))) return;
  if (end->end_slot < 0) return;
  // The value before the decrement is tested: after a reset to 17, seventeen calls return here and
  // the eighteenth acts.
  const std::int32_t before = end->end_countdown--;
  if (before > 0) return;

  const std::vector<Actor> list = actor_list(r);
  end->end_countdown = 17;
  if (list.empty()) {
    end->end_slot = -1;
    return;
  }
  const std::uint8_t beaten = end->team;
  const std::int32_t end_slot = end->end_slot;
  for (const Actor& a : list) {
    if (!r.valid(a.entity) || team_of(r, a.entity) != beaten) continue;
    const CombatTarget* ct = r.try_get<CombatTarget>(a.entity);
    if (ct != nullptr && ct->engaged == 1) {
      kill_now(world, a.entity);
    } else {
      group_halt(world, a.entity, 1);
    }
  }
  const auto free_actor = [&](const Actor& a) { return r.valid(a.entity) && !r.any_of<Dying, Minion>(a.entity); };
  // The DOS sequence takes the actor at the slot whatever its team.
  for (const Actor& a : list) {
    // With end_slot 5, the actor in slot 5 dies here; if the beaten team's next free unit then
    // holds slot 7, the loop below sets end_slot to 8.
    if (a.slot == end_slot && free_actor(a)) {
      kill_with_zero_health(world, a.entity);
      break;
    }
  }
  // Looked up again because the halts and deaths above ran other systems on the registry.
  end = r.ctx().find<DosMissionEnd>();
  if (end == nullptr) return;
  for (const Actor& a : list) {
    if (a.slot >= end_slot && free_actor(a) && team_of(r, a.entity) == beaten) {
      end->end_slot = a.slot + 1;
      simulation_sounds().unit_voice_event(r, a.entity, 9);
      return;
    }
  }
  // No free unit of the beaten team is left at or above the slot; the negative value makes later
  // calls return early.
  end->end_slot = -1;
}

void run_team_wipe_pass(World& world, float step_seconds) {
  Registry& r = world.registry;
  DosMissionEnd* end = r.ctx().find<DosMissionEnd>();
  if (end == nullptr) return;
  // A step that is not a positive number (NaN included) advances nothing; a huge one ends at 170.
  const double t = step_seconds > 0.0f ? std::min(static_cast<double>(step_seconds), 1.0e6) : 0.0;
  const double a = t * 17.5 + end->phase_fraction;
  const auto n = static_cast<std::int64_t>(a + 0.000001);
  // The tolerance can round up past a: 2.9999995 gives n = 3 and a remainder just below zero,
  // which is cut to 0. Normally a step of 0.1 with 0.5 carried gives 2.25, so two phases and 0.25
  // left.
  end->phase_fraction = std::max(a - static_cast<double>(n), 0.0);
  const std::int32_t old_phase = end->phase;
  end->phase = static_cast<std::int32_t>(std::min<std::int64_t>(old_phase + n, kMissionEndLastPhase));
  const std::int32_t new_phase = end->phase;
  // Placed after the phase update, so in native mode the phase still climbs but nobody is killed
  // or marched out.
  if (is_native_mode(world)) return;
  const std::uint8_t beaten = end->team;
  // Walks each phase passed, not just the last: from 1 to 4 in one step, the kills of phase 2
  // still come before the march of phase 3. The list is rebuilt for each, so the march does not
  // see units already dying.
  for (std::int32_t s = old_phase + 1; s <= new_phase; ++s) {
    if (s != 2 && s != 3) continue;
    const std::vector<Actor> list = actor_list(r);
    if (s == 3) march_out_of_fort(world, beaten, list);
    if (s == 2 && beaten == 2) {
      for (const Actor& a : list) {
        if (team_of(r, a.entity) == 2) kill_now(world, a.entity);
      }
    }
  }
}

}  // namespace vorn
