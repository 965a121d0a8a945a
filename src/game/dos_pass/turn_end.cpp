// The end-of-turn step: slide facing, vehicle ground effects, point and turret fire, carrier side
// ports and the deferred infantry steps, each testing its own conditions, in that order.
#include "game/dos_pass/turn_end.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/gun_fire.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/combat/vehicle_turret.hpp"
#include "game/combat/vehicle_weapons.hpp"
#include "game/effects/vehicle_effects.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/route_legs.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/slide_facing.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/components/vehicle_effect_records.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kCarrier = 4;
constexpr std::uint8_t kFlamer = 15;
constexpr std::int8_t kPointFireResume = 12;

std::uint8_t dos_direction_of(const Heading& h) { return static_cast<std::uint8_t>((h.direction + 2) & 7); }

// The order the carrier looks at its sides in, with each side's direction offset.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 4> kSideOrder = {{{1, 2}, {3, 6}, {0, 0}, {2, 4}}};

// Port offsets of a carrier by side, DOS direction and port (three a side): x, y.
constexpr std::uint8_t kPorts[4][8][3][2] = {
    {{{11, 2}, {14, 2}, {17, 2}}, {{20, 2}, {22, 4}, {24, 6}}, {{27, 9}, {27, 11}, {27, 13}},
     {{23, 17}, {21, 19}, {19, 21}}, {{17, 20}, {14, 20}, {11, 20}}, {{9, 21}, {7, 19}, {5, 17}},
     {{2, 14}, {2, 12}, {2, 10}}, {{5, 7}, {7, 5}, {9, 3}}},
    {{{26, 5}, {26, 10}, {26, 15}}, {{20, 17}, {17, 20}, {14, 23}}, {{6, 17}, {11, 17}, {16, 17}},
     {{8, 18}, {5, 15}, {2, 12}}, {{3, 15}, {3, 10}, {3, 5}}, {{6, 7}, {9, 4}, {12, 1}},
     {{13, 3}, {18, 3}, {23, 3}}, {{21, 3}, {24, 6}, {27, 9}}},
    {{{11, 16}, {14, 16}, {17, 16}}, {{9, 19}, {7, 17}, {5, 15}}, {{1, 13}, {1, 11}, {1, 9}},
     {{2, 7}, {4, 5}, {6, 3}}, {{17, 4}, {14, 4}, {11, 4}}, {{24, 6}, {22, 4}, {20, 2}},
     {{29, 9}, {29, 11}, {29, 13}}, {{21, 20}, {23, 18}, {25, 16}}},
    {{{4, 5}, {4, 10}, {4, 15}}, {{8, 3}, {5, 6}, {2, 9}}, {{6, 3}, {11, 3}, {16, 3}},
     {{22, 7}, {19, 4}, {16, 1}}, {{26, 15}, {26, 10}, {26, 5}}, {{20, 19}, {23, 16}, {26, 13}},
     {{13, 17}, {18, 17}, {23, 17}}, {{8, 16}, {11, 19}, {14, 22}}},
};

// The passes a carrier's ports wait after a volley: c = the tier's fire-rate gap scaled, 1.5 c,
// or c / 2 once 1.5 c no longer fits in seven bits.
std::uint8_t port_cooldown(Registry& r, Entity carrier) {
  const std::uint32_t clamped = fire_cooldown_ticks(r, carrier);
  const auto v = static_cast<std::uint8_t>(clamped + clamped / 2);
  return (v & 0x80) != 0 ? static_cast<std::uint8_t>(clamped / 2) : v;
}

// `vehicle` is the actor's vehicle record as the caller just found it (null for every other actor).
void point_and_turret_fire(World& world, const TurnEndReport& report, const TurnEndCalls& calls, const Vehicle* vehicle) {
  Registry& r = world.registry;
  const Entity e = report.entity;
  if (const DosVehiclePointFire* p = std::as_const(r).try_get<DosVehiclePointFire>(e)) {
    const CombatTarget* t = std::as_const(r).try_get<CombatTarget>(e);
    if (p->mode == 1 && !is_native_mode(world) && t != nullptr && t->engaged == 1 && uses_dos_turret_step(world, e)) {
      // Retaliating: the turret answers the attacker instead of the point.
      r.remove<DosVehiclePointFire, DosTerrainFire>(e);
      calls.turret_step(world, e);
      resume_group_order(world, e);
      return;
    }
    if ((p->mode & 1) != 0) {
      const std::int32_t x = p->x;
      const std::int32_t y = p->y;
      r.remove<DosVehiclePointFire>(e);
      if (!r.all_of<Dying>(e)) calls.fire_at_point(world, e, x, y);
      if (!r.valid(e)) return;
      if (!r.all_of<DosVehiclePointFire>(e)) r.remove<DosTerrainFire>(e);
      resume_group_order(world, e);
      return;
    }
  }
  if (report.target_dropped == 1) return;
  // The turret step acts only for a vehicle: the other actors, most of them, are spared the call.
  if (vehicle == nullptr && calls.turret_step == &dos_turret_fire_step) return;
  const DosVehicleSighting* sighting = std::as_const(r).try_get<DosVehicleSighting>(e);
  if (sighting == nullptr || sighting->expiry_pass <= world.dos_pass) calls.turret_step(world, e);
}

// The actor's vehicle record, read-only (null for every other actor).
const Vehicle* vehicle_of(const Registry& r, Entity e) { return r.try_get<Vehicle>(e); }

void side_port_fire(World& world, Entity carrier, const TurnEndCalls& calls) {
  Registry& r = world.registry;
  if (is_native_mode(world)) return;
  const Vehicle* vehicle = vehicle_of(r, carrier);
  if (vehicle == nullptr || vehicle->kind != kCarrier || r.all_of<Dying>(carrier) || r.all_of<DosItem>(carrier) ||
      !r.all_of<DosActorSlot, Combat, Transform, Heading, OwnerTeam>(carrier)) {
    return;
  }
  if (get_or_add<DosTurretScan>(r, carrier).fire_countdown != 0) return;
  DosApcSideLook& look = r.ctx().emplace<DosApcSideLook>();
  // The looks only read what they find: a writable access would send the next look down the long
  // way of the sighting query.
  const Registry& seen = r;
  auto range = static_cast<std::uint32_t>(static_cast<std::int32_t>(seen.get<Combat>(carrier).range));
  range = range < 8 ? 8 : range & ~7u;
  const std::uint32_t reach = range * range;
  const std::uint8_t d = dos_direction_of(seen.get<Heading>(carrier));
  const Transform at = seen.get<Transform>(carrier);

  std::array<Entity, 4> target{kNullEntity, kNullEntity, kNullEntity, kNullEntity};
  std::array<bool, 4> found{};
  bool any = false;
  for (const auto& [side, offset] : kSideOrder) {
    look.side[side] = 255;
    const Entity enemy = find_sighted_enemy(world, carrier, static_cast<std::uint8_t>((d + offset) & 7)).enemy;
    if (!seen.valid(enemy)) continue;
    const Transform* there = seen.try_get<Transform>(enemy);
    if (there == nullptr) continue;
    const auto dx = static_cast<std::int16_t>(at.x - there->x);
    const auto dy = static_cast<std::int16_t>(at.y - there->y);
    const std::uint32_t dist2 = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy);
    if (dist2 > reach) continue;
    target[side] = enemy;
    found[side] = true;
    any = true;
    if (const DosActorSlot* slot = seen.try_get<DosActorSlot>(enemy)) {
      look.side[side] = static_cast<std::uint8_t>(slot->slot & 0xFF);
    }
  }
  if (!any) return;

  const std::uint8_t cooldown = port_cooldown(r, carrier);
  r.get<DosTurretScan>(carrier).fire_countdown = cooldown;
  const std::uint8_t weapon = driver_weapon_class(r, carrier);
  const std::vector<Entity> crew = vehicle_and_passengers(r, carrier);
  std::uint32_t j = 0;
  for (const Entity member : crew) {
    if (!r.valid(member)) continue;
    DosApcShotCount& shots = get_or_add<DosApcShotCount>(r, member);
    shots.count = static_cast<std::uint8_t>((shots.count + 1) & 15);
    // A flamer crew member holds fire for six of every sixteen turns.
    if (shots.count >= 10 && weapon == kFlamer) continue;
    while (!found[j & 3]) {
      if (++j == 12) return;
    }
    const std::uint32_t side = j & 3;
    const Entity enemy = target[side];
    if (r.valid(enemy)) {
      if (const Transform* there = seen.try_get<Transform>(enemy)) {
        const std::uint8_t* port = kPorts[side][d][j >> 2];
        const std::int32_t tx = there->x + (r.all_of<Cannon>(enemy) ? 8 : 0);
        calls.crew_fire(world, carrier, at.x + port[0] - 6, at.y + port[1] - 6, tx, there->y, weapon);
      }
    }
    if (++j == 12) return;
  }
}

// A leader's formation faces the way the unit goes (`heading`, the unit's own) and re-forms once its
// countdown is out. Written only where a value changes: a walking leader mostly keeps both, and a
// writable look-up would send the readers that watch the formation to look again.
void turn_formation(Registry& r, Entity e, bool minion, const Heading& heading) {
  if (minion) return;
  const DosGroupFormation* seen = std::as_const(r).try_get<DosGroupFormation>(e);
  if (seen == nullptr) return;
  const std::uint8_t facing = dos_direction_of(heading);
  const bool reform = seen->reform_countdown == 0 && seen->reform != 1;
  if (seen->facing == facing && !reform) return;
  DosGroupFormation& f = r.get<DosGroupFormation>(e);
  f.facing = facing;
  if (reform) f.reform = 1;
}

// `held` is the turn's records while they stand, else null.
void deferred_infantry_steps(World& world, const TurnEndReport& report, const ActorComponents* held) {
  Registry& r = world.registry;
  const Entity e = report.entity;
  // Read-only look-ups, whose records the walk checks below read before anything is added or removed.
  const DosInfantry* inf = nullptr;
  const Waypoint* wp = nullptr;
  const Heading* heading = nullptr;
  if (held != nullptr) {
    inf = held->infantry;
    wp = inf != nullptr ? held->waypoint : nullptr;
    heading = wp != nullptr ? held->heading : nullptr;
#ifndef NDEBUG
    const DosInfantry* fresh = std::as_const(r).try_get<DosInfantry>(e);
    if (fresh != inf || (inf != nullptr && (std::as_const(r).try_get<Waypoint>(e) != held->waypoint ||
                                            std::as_const(r).try_get<Heading>(e) != held->heading ||
                                            std::as_const(r).try_get<Minion>(e) != held->minion ||
                                            std::as_const(r).try_get<Transform>(e) != held->transform ||
                                            std::as_const(r).try_get<OwnerTeam>(e) != held->team))) {
      throw std::logic_error("deferred infantry steps: kept answer went stale");
    }
#endif
  } else {
    inf = std::as_const(r).try_get<DosInfantry>(e);
    wp = inf != nullptr ? std::as_const(r).try_get<Waypoint>(e) : nullptr;
    heading = wp != nullptr ? std::as_const(r).try_get<Heading>(e) : nullptr;
  }
  if (heading == nullptr) return;
  // Nothing below adds or removes before the formation turns: the held Minion record answers.
  const auto is_minion = [&] { return held != nullptr ? held->minion != nullptr : r.all_of<Minion>(e); };
  if (report.attack_continue == 1) {
    turn_formation(r, e, is_minion(), *heading);
    infantry_attack_upkeep(world, e, report.attack_x, report.attack_y, report.attack_step, report.arrived == 1);
    return;
  }
  // The records as they stand here, for the idle and pickup steps: nothing before either adds or removes.
  const HeldRobot records = held != nullptr ? HeldRobot{.transform = held->transform,
                                                        .heading = heading,
                                                        .waypoint = wp,
                                                        .infantry = inf,
                                                        .team = held->team,
                                                        .minion = held->minion,
                                                        .minion_held = true}
                                            : HeldRobot{.heading = heading, .waypoint = wp, .infantry = inf};
  if (report.idle_step_due == 1) {
    infantry_formation_idle_step(world, e, report.idle_direction, records);
    return;
  }
  // A walker (action 2) never waits for its path; the others are asked only where it matters.
  const std::uint8_t action = inf->action_code;
  const auto waiting = [&] { return action != 2 && r.all_of<PathPending>(e); };
  const bool active = wp->active == 1;
  if (report.leader_walk_check == 1) {
    if (active && !waiting()) infantry_seek_pickup(world, e, records);
  } else if (report.walk_check == 1) {
    if (active) {
      turn_formation(r, e, is_minion(), *heading);
      if (report.arrived != 1 && !waiting()) infantry_seek_pickup(world, e, records);
    } else if (!r.all_of<PathPending>(e)) {
      infantry_arrived(world, e);
    }
  }
}

// Whether the turn raised a flag the deferred infantry steps act on; most turns raise none.
bool deferred_steps_due(const TurnEndReport& report) {
  return report.attack_continue == 1 || report.idle_step_due == 1 || report.leader_walk_check == 1 ||
         report.walk_check == 1;
}

// Whether the turret step has nothing to do for the actor (see point_and_turret_fire): the engine's
// own step acts only for a vehicle or for an actor with a point to fire at.
bool turret_step_idle(const Registry& r, Entity e, const TurnEndCalls& calls, const Vehicle* vehicle) {
  return vehicle == nullptr && calls.turret_step == &dos_turret_fire_step && !r.all_of<DosVehiclePointFire>(e);
}

}  // namespace

const TurnEndCalls& default_turn_end_calls() {
  static const TurnEndCalls calls{&dos_turret_fire_step, &fire_vehicle_at_point, &fire_crew_weapon};
  return calls;
}

void clear_turn_end_flags(TurnEndReport& report) {
  report.idle_direction = 0;
  report.idle_step_due = 0;
  report.walk_check = 0;
  report.arrived = 0;
  report.vehicle_walked = 0;
  report.slid = 0;
  report.leader_walk_check = 0;
  report.target_dropped = 0;
  report.attack_continue = 0;
  report.attack_x = 0;
  report.attack_y = 0;
  report.attack_step = 0;
}

void resume_group_order(World& world, Entity vehicle) {
  Registry& r = world.registry;
  if (r.all_of<Minion>(vehicle)) return;
  // Read-only until the order is resumed.
  const Registry& seen = r;
  const DosGroupOrder* found = seen.try_get<DosGroupOrder>(vehicle);
  if (found == nullptr || !r.all_of<Waypoint>(vehicle)) return;
  const DosGroupOrder g = *found;
  if (g.kind != 1 && g.kind != 2) return;
  if (const CombatTarget* t = seen.try_get<CombatTarget>(vehicle)) {
    const bool retaliating = seen.get<Waypoint>(vehicle).order_code != kPointFireResume && (t->engaged & 1) != 0;
    if (retaliating || (t->held & 1) != 0) return;  // it keeps fighting
  }
  set_pending_dispatch(r, vehicle, static_cast<std::uint8_t>(g.dispatch != 0 ? 1 : 0), 1);
  Waypoint& w = r.get<Waypoint>(vehicle);
  w.order_code = static_cast<std::int8_t>(g.kind);
  w.order_x = g.x;
  w.order_y = g.y;
}

void finish_actor_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls) {
  finish_actor_turn(world, report, calls, nullptr, ~std::uint64_t{0});
}

namespace {

// The rest of the turn's end for an actor with a vehicle or a point to fire at, `vehicle` its vehicle
// record as just found. Kept out of line: the common turn, which ends before it, runs lighter.
[[gnu::noinline]] void finish_vehicle_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls,
                                           const Vehicle* vehicle, std::uint64_t vehicle_at,
                                           const ActorComponents* held) {
  Registry& r = world.registry;
  const Entity e = report.entity;
  std::uint64_t found_at = r.layout_changes();
  const auto current_vehicle = [&] {
    if (found_at != r.layout_changes()) {
      vehicle = vehicle_of(r, e);
      found_at = r.layout_changes();
    }
    return vehicle;
  };
  // Only vehicles leave ground marks, and only when they have moved since the turn began (the
  // effects ask that first, reading only); only carriers fire from side ports.
  if (report.arrived == 0 && vehicle != nullptr) {
    const Transform* at = std::as_const(r).try_get<Transform>(e);
    if (at != nullptr && (at->x != report.start_x || at->y != report.start_y)) {
      emit_vehicle_ground_effects(world, e, report.start_x, report.start_y);
    }
  }
  if (!r.valid(e)) return;
  // A step may have dropped the vehicle since: asked again, and the call spared when idle.
  if (const Vehicle* v = current_vehicle(); !turret_step_idle(r, e, calls, v)) point_and_turret_fire(world, report, calls, v);
  if (!r.valid(e)) return;
  if (const Vehicle* v = current_vehicle(); v != nullptr && v->kind == kCarrier) side_port_fire(world, e, calls);
  if (!r.valid(e)) return;
  // Most turns end with none of the flags the deferred infantry steps act on: no call then.
  if (deferred_steps_due(report)) {
    deferred_infantry_steps(world, report, vehicle_at == r.layout_changes() ? held : nullptr);
  }
}

// `held` (null for none) holds the actor's records as found at the layout count `vehicle_at`, as
// held_vehicle does its vehicle record.
void finish_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls, const Vehicle* held_vehicle,
                 std::uint64_t vehicle_at, const ActorComponents* held) {
  Registry& r = world.registry;
  const Entity e = report.entity;
  if (!r.valid(e)) return;
  // Only a vehicle that walked this turn has a slide facing to count down.
  if (report.vehicle_walked == 1) update_slide_facing(world, report);
  // The vehicle record is looked up once (unless the turn's holds) and again only after a step
  // added or removed a component somewhere (which may move or drop it); the steps read its kind
  // through the pointer.
  const Vehicle* vehicle = vehicle_at == r.layout_changes() ? held_vehicle : vehicle_of(r, e);
  // Most actors have no vehicle and no point to fire at: nothing below but the deferred steps can
  // act for them, and nothing before those has run to remove or change the actor.
  if (turret_step_idle(r, e, calls, vehicle)) {
    if (deferred_steps_due(report)) deferred_infantry_steps(world, report, vehicle_at == r.layout_changes() ? held : nullptr);
    return;
  }
  finish_vehicle_turn(world, report, calls, vehicle, vehicle_at, held);
}

}  // namespace

void finish_actor_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls, const Vehicle* held_vehicle,
                       std::uint64_t vehicle_at) {
  finish_turn(world, report, calls, held_vehicle, vehicle_at, nullptr);
}

void finish_actor_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls, const ActorComponents& held,
                       std::uint64_t held_at) {
  finish_turn(world, report, calls, held.vehicle, held_at, &held);
}

void finish_actor_turn(World& world, TurnEndReport& report) {
  finish_actor_turn(world, report, default_turn_end_calls());
}

}  // namespace vorn
