// The turret step of armed vehicles in the DOS pass and the pursuit and break-off of a target.
#include "game/combat/vehicle_turret.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/gun_fire.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/squad_dodge.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/combat/vehicle_weapons.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/hulls/crewing.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/line_walk.hpp"
#include "game/movement/road_routes.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kJeep = 0;
constexpr std::uint8_t kCarrier = 4;
constexpr std::uint8_t kScanCountdown = 10;
constexpr std::uint8_t kTurnPause = 2;
constexpr std::uint8_t kLookPause = 7;
// Compared after a cast to one byte, so an order code stored as -5 matches too.
constexpr std::uint8_t kResumeAfterDodge = 251;

// One walk step by DOS direction.
constexpr std::array<std::array<std::int32_t, 2>, 8> kStep = {
    {{0, -4}, {4, -4}, {4, 0}, {4, 4}, {0, 4}, {-4, 4}, {-4, 0}, {-4, -4}}};

bool odd_pass(const World& world) { return (world.dos_pass & 1) != 0; }

// Turret and hull directions are stored two steps behind the DOS ones, in which 0 is up and 2 is
// right: DOS 0 is stored as 6. turret_dos_direction undoes this, and mixing the two forms turns
// things by a quarter circle.
std::uint8_t stored(std::uint32_t dos_direction) { return static_cast<std::uint8_t>((dos_direction + 6) & 7); }

std::uint8_t turret_dos_direction(const VehicleTurret& t) { return static_cast<std::uint8_t>((t.direction + 2) & 7); }

// Twice the range in 8-pixel steps, the unit the sighting distance is compared in.
std::int32_t doubled_reach_steps(const Registry& r, Entity v) {
  const Combat* c = r.try_get<Combat>(v);
  // A range of 100 gives 25, then 24 once the low bit is cleared, which is twice its 12 whole
  // steps. Without Combat the reach is 0.
  return c != nullptr ? (static_cast<std::int32_t>(c->range) >> 2) & ~1 : 0;
}

std::uint32_t squared_gap(const Transform& a, const Transform& b) {
  // Differences wrap to 16 bits, so each square is at most 2^30 and the sum fits the unsigned
  // result.
  const std::int32_t dx = static_cast<std::int16_t>(a.x - b.x);
  const std::int32_t dy = static_cast<std::int16_t>(a.y - b.y);
  return static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy);
}

std::uint32_t reach_squared(const Combat& c) {
  // The range is cut to whole 8-pixel steps and one step is added: 100 becomes 104, so a target
  // 103 pixels away is still in reach.
  const std::uint32_t reach = static_cast<std::uint32_t>((static_cast<std::int32_t>(c.range) & ~7) + 8);
  return reach * reach;
}



// One turret step toward `wanted`: clockwise unless the way round is shorter the other way.
void turn_turret_toward(VehicleTurret& turret, std::uint8_t wanted) {
  const std::uint8_t now = turret_dos_direction(turret);
  // Differences of 0 to 3 go clockwise and 4 to 7 the other way, so an exact half turn goes
  // counterclockwise. A difference of 0 would also move the turret, so callers check alignment
  // first.
  const std::uint8_t next = ((wanted - now) & 4) == 0 ? (now + 1) & 7 : (now + 7) & 7;
  turret.direction = stored(next);
}

void engage_sighted(World& world, Entity v, VehicleTurret& turret, std::uint8_t d, Entity e) {
  turret.direction = stored(d);
  engage_target(world, v, e);
}

// A look in DOS direction d while scanning.
void scan_look(World& world, Entity v, std::uint8_t d) {
  Registry& r = world.registry;
  const SightedEnemy seen = find_sighted_enemy(world, v, d);
  VehicleTurret& turret = r.get<VehicleTurret>(v);
  if (seen.enemy == kNullEntity) {
    turret.direction = stored(d);
    // An empty look also resets a crew whose phase is under way, unless its crew_counter is -1.
    if (DosTankCrew* crew = r.try_get<DosTankCrew>(v); crew != nullptr && crew->phase >= 0 && crew->crew_counter != -1) {
      crew->phase = -1;
      crew->timer = 25;
    }
    return;
  }
  // With a range of 100 the limit is 24, so an enemy at distance 12 is taken and one at 13 is not.
  // A refused enemy still leaves the turret facing the look direction.
  if (2 * static_cast<std::int32_t>(seen.distance) > doubled_reach_steps(r, v) || !is_hostile_target(r, v, seen.enemy)) {
    turret.direction = stored(d);
    return;
  }
  engage_sighted(world, v, turret, d, seen.enemy);
}

// Searches for a target in two ways, chosen by the parity of the pass. Even passes step
// sweep_facing round all eight directions without moving the turret unless an enemy is taken; odd
// passes look along the turret itself and now and then turn it to the next direction in
// direction_mask.
void scan(World& world, Entity v, CombatTarget& t) {
  Registry& r = world.registry;
  DosTurretScan& s = get_or_add<DosTurretScan>(r, v);
  s.dos_track = 0;
  s.aligned = 0;
  VehicleTurret& turret = r.get<VehicleTurret>(v);
  if (!odd_pass(world)) {
    const std::uint8_t previous = turret.direction;
    t.sweep_facing = static_cast<std::uint8_t>((t.sweep_facing + 1) & 7);
    const std::uint8_t look = t.sweep_facing;
    const SightedEnemy seen = find_sighted_enemy(world, v, look);
    if (seen.enemy != kNullEntity && 2 * static_cast<std::int32_t>(seen.distance) <= doubled_reach_steps(r, v) &&
        is_hostile_target(r, v, seen.enemy)) {
      engage_sighted(world, v, r.get<VehicleTurret>(v), look, seen.enemy);
    } else {
      r.get<VehicleTurret>(v).direction = previous & 7;
    }
    return;
  }
  std::uint8_t d = turret_dos_direction(turret);
  // Read as a signed byte, a countdown of 10 lasts through ten odd passes and drops below zero on
  // the eleventh, when the turret may move on.
  if (static_cast<std::int8_t>(--s.countdown) < 0) {
    const std::uint8_t others = static_cast<std::uint8_t>(s.direction_mask & ~(1u << d));
    if (others != 0) {
      d = static_cast<std::uint8_t>((d + 1) & 7);
      // A direction outside the mask is passed through without a look, and the countdown stays
      // negative so the next odd pass turns again. With directions 1 and 3 in the mask, a turret
      // at 1 moves to 2 and returns, then reaches 3 on the next odd pass, resets the countdown and
      // looks.
      if ((s.direction_mask & (1u << d)) == 0) {
        turret.direction = stored(d);
        return;
      }
    }
    s.countdown = kScanCountdown;
  }
  scan_look(world, v, d);
}

// Only the marks are cleared; the target entity stays stored in CombatTarget.
void stand_down_targets(Registry& r, Entity v) {
  if (CombatTarget* t = r.try_get<CombatTarget>(v)) {
    t->active = 0;
    t->held = 0;
    t->engaged = 0;
  }
  if (Combat* c = r.try_get<Combat>(v)) c->firing = 0;
}

// cancel_move_orders with a waiting path request kept on a DOS map.
void cancel_moves_keeping_path(World& world, Entity v) {
  Registry& r = world.registry;
  std::optional<PathPending> pending;
  // The request is copied by value before the cancel, so it can be put back whatever becomes of
  // the component.
  if (const PathPending* p = r.try_get<PathPending>(v)) pending = *p;
  cancel_move_orders(world, v);
  if (pending && !is_native_mode(world)) r.emplace_or_replace<PathPending>(v, *pending);
}

bool is_human_team(const Registry& r, Entity v) {
  const OwnerTeam* owner = r.try_get<OwnerTeam>(v);
  return !is_ai_team(r, owner != nullptr ? owner->team : 0);
}

// The short straight run of a retaliating human vehicle: a sixteenth of the way, at least a step.
void straight_run(World& world, Entity v, const Transform& from, const Transform& to) {
  Registry& r = world.registry;
  // Every other source of movement is taken off first, so that only the new segment steers the
  // vehicle.
  r.remove<PathFollow>(v);
  r.remove<DosDetour>(v);
  r.remove<PathPending>(v);
  r.remove<DosRoadOrder>(v);
  const std::int32_t dx = to.x - from.x;
  const std::int32_t dy = to.y - from.y;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const std::int32_t major = x_major ? std::abs(dx) : std::abs(dy);
  const std::int32_t minor = x_major ? std::abs(dy) : std::abs(dx);
  const std::int32_t sx = dx < 0 ? -1 : 1;
  const std::int32_t sy = dy < 0 ? -1 : 1;
  const std::int32_t steps = std::max(major >> 4, 1);
  std::int32_t error = major / 2;
  std::int32_t m = from.x;
  std::int32_t n = from.y;
  // Steps along the longer axis, with an error term deciding when to step the shorter one. From
  // (0, 0) to (100, 40) there are 6 steps and the error starts at 50, so the run ends at (6, 2).
  // When both points are equal the loop does not run and the end is the start.
  for (std::int32_t i = 0; i < std::min(steps, major); ++i) {
    if (x_major) {
      m += sx;
    } else {
      n += sy;
    }
    error -= minor;
    if (error < 0) {
      error += major;
      if (x_major) {
        n += sy;
      } else {
        m += sx;
      }
    }
  }
  vehicle_start_move(r, v, dy < 0 ? -1 : (dy > 0 ? 1 : 0));
  if (Heading* h = r.try_get<Heading>(v)) {
    // The heading is taken toward the real target, not the short run's end, whose few pixels would
    // give a coarser direction.
    h->direction = stored(dos_direction8(static_cast<std::int16_t>(from.x), static_cast<std::int16_t>(from.y),
                                         static_cast<std::int16_t>(to.x), static_cast<std::int16_t>(to.y)));
  }
  DosWalkSegment& seg = get_or_add<DosWalkSegment>(r, v);
  seg.start_x = seg.current_x = from.x;
  seg.start_y = seg.current_y = from.y;
  seg.target_x = m;
  seg.target_y = n;
  seg.major = major;
  seg.minor = minor;
  seg.step_x = sx;
  seg.step_y = sy;
  seg.x_major = x_major ? 1 : 0;
  // The walk begins again at the start point, so it needs the initial error and not the one the
  // loop above ended with.
  seg.error = major / 2;
  seg.steps_left = steps;
  seg.active = 1;
  r.emplace_or_replace<DosPointWalk>(v, DosPointWalk{m, n, 0});
  if (Waypoint* w = r.try_get<Waypoint>(v)) {
    w->x = m;
    w->y = n;
    w->active = 1;
  }
}

// Handles a target that no longer counts as hostile. It acts only once the countdown has run out,
// and it sets resume, with n replaced, when another member of the target's group can be fought in
// the same pass.
void lost_target(World& world, Entity v, CombatTarget& t, Entity& n, bool& resume) {
  Registry& r = world.registry;
  resume = false;
  DosTurretScan& s = get_or_add<DosTurretScan>(r, v);
  if (static_cast<std::int8_t>(--s.countdown) >= 0) return;
  // The decrement has just wrapped the byte to a negative value, so it is put back to 0.
  s.countdown = 0;
  // A target recorded in DosTurretRobotTarget ends here: the marks are cleared without looking for
  // another group member and without standing down.
  if (const DosTurretRobotTarget* blast = r.try_get<DosTurretRobotTarget>(v); blast != nullptr && blast->target == n) {
    gain_group_experience(world, v);
    t.active = 0;
    t.held = 0;
    t.engaged = 0;
    r.remove<DosTurretRobotTarget>(v);
    return;
  }
  if (r.valid(n) && is_infantry(r, n)) {
    if (const Entity g = nearest_target_group_member(r, v, n); g != kNullEntity) {
      t.target = g;
      n = g;
      resume = true;
      return;
    }
  }
  gain_group_experience(world, v);
  if (!is_native_mode(world) && r.all_of<Vehicle>(v)) vehicle_stand_down(world, v);
  // The component is looked up again because vehicle_stand_down has run in between.
  if (CombatTarget* again = r.try_get<CombatTarget>(v)) {
    again->active = 0;
    again->engaged = 0;
  }
}

// Steps 4 to 8 of an engaged vehicle: track, plan, turn and fire at N.
void engage(World& world, Entity v, Entity n) {
  Registry& r = world.registry;
  DosTurretScan& scan_state = get_or_add<DosTurretScan>(r, v);
  scan_state.dos_track = 1;
  // From here n stands for the target's identity and group, while q, the nearest member, is the
  // one measured, aimed at and fired on.
  const Entity q = nearest_target_group_member(r, v, n);
  if (q == kNullEntity || !r.all_of<Transform>(q) || !r.all_of<Combat, VehicleTurret, Transform>(v)) return;
  const Transform p = std::as_const(r).get<Transform>(v);
  const Transform pq = std::as_const(r).get<Transform>(q);
  const std::uint32_t d2 = squared_gap(p, pq);
  const std::uint32_t reach2 = reach_squared(r.get<Combat>(v));
  const bool in_reach = d2 <= reach2;
  // Units are chased when out of reach and can need a clear line of sight. Other targets are only
  // fired on when already in reach.
  const bool unit = r.any_of<Robot, Vehicle, Cannon>(n);
  // Values 1 to 128 wait; 0 and 129 to 255, the latter negative as signed bytes, go on. The pause
  // of 2 after a turn therefore costs two calls.
  if (scan_state.countdown >= 1 && scan_state.countdown <= 128) {
    --scan_state.countdown;
    scan_state.aligned = 0;
    return;
  }
  const Entity their_leader = group_leader_or_self(r, n);
  if (is_infantry(r, n) || r.all_of<DosGroupIndex>(their_leader)) {
    // The target's group is told who is attacking it, unless its leader is dying.
    if (!r.all_of<Dying>(their_leader)) get_or_add<SquadCombat>(r, their_leader).target = v;
  }
  CombatTarget& t = r.get<CombatTarget>(v);
  // Ends the retaliation but leaves held alone, and zeroes the countdown so that the next step
  // does not wait.
  const auto drop_retaliation = [&] {
    t.active = 0;
    t.engaged = 0;
    get_or_add<DosTurretScan>(r, v).countdown = 0;
  };
  bool willing = true;
  if (t.engaged == 1) {
    if (is_infantry(r, n)) {
      if (const SquadCombat* sc = r.try_get<SquadCombat>(their_leader); sc != nullptr && r.valid(sc->target)) {
        willing = group_leader_or_self(r, sc->target) != group_leader_or_self(r, v);
      }
    }
    const Transform& at = std::as_const(r).get<Transform>(n);
    const std::uint8_t dist = dos_tile_distance(p.x, p.y, at.x, at.y);
    if (dist == 255) {
      drop_retaliation();
      return;
    }
    // Beyond reach, retaliation goes on only if this vehicle's group has no order and the target
    // is infantry whose squad is aiming at this same group. Within reach willing is always true.
    if (doubled_reach_steps(r, v) < 2 * static_cast<std::int32_t>(dist)) {
      if (group_has_order(r, v) || willing) {
        drop_retaliation();
        return;
      }
      willing = false;
    } else {
      willing = true;
    }
  }
  if (t.held == 1 && in_reach && !unit) tank_crew_target_reaction(world, v, q);
  const auto approach_or_stand_down = [&] {
    // A retaliating vehicle whose group has an order returns to that order; otherwise it drives
    // toward q. The marks are read again because other calls have run since t was fetched.
    const CombatTarget& now = r.get<CombatTarget>(v);
    if (now.engaged == 1 && willing && group_has_order(r, v)) {
      get_or_add<DosTurretScan>(r, v).countdown = 0;
      vehicle_stand_down(world, v);
    } else {
      approach_target_by_path(world, v, q);
    }
  };
  enum class Next { kAim, kAimNoCancel, kTurnAt } next = Next::kAim;
  AimPointXY aim{pq.x + 12, pq.y + 8};
  if (unit) {
    const bool sight_needed = needs_line_of_sight(r, v);
    const bool los = sight_needed && line_of_sight(world, v, q);
    if (sight_needed && !los) {
      // With the view blocked, a retaliating vehicle already in reach gives up, while others move
      // on to find a better position.
      if (in_reach && t.engaged == 1) {
        get_or_add<DosTurretScan>(r, v).countdown = 0;
        drop_vehicle_target(world, v);
      } else {
        approach_target_by_path(world, v, q);
      }
      return;
    }
    if (!in_reach) {
      approach_or_stand_down();
      return;
    }
    // Cancelling the approach would also remove ShellDodging, so a vehicle that needs no sight
    // line keeps dodging while it aims.
    next = !sight_needed && r.all_of<ShellDodging>(v) ? Next::kAimNoCancel : Next::kAim;
  } else if (!in_reach) {
    next = Next::kTurnAt;
  }
  if (unit) {
    const CombatTarget& now = r.get<CombatTarget>(v);
    // A vehicle that retaliates while its group has an order keeps moving, since its movement may
    // belong to that order.
    if (next == Next::kAim && !(group_has_order(r, v) && (now.engaged & 1) != 0)) cancel_approach(world, v);
    tank_crew_target_reaction(world, v, q);
  }
  const CombatTarget& marks = r.get<CombatTarget>(v);
  const bool plain = plain_aim_flag(r, v, marks.held, marks.engaged);
  if (next != Next::kTurnAt) {
    aim = lead_aim_point(world, v, q, plain);
    // Against a gun or turret vehicle the vehicle takes it up as its own (engaged) target.
    if (q != v && in_reach && has_gun_or_dos_turret(world, q)) aim_at_target(world, q, v);
  }
  // Turn.
  DosTurretScan& s = get_or_add<DosTurretScan>(r, v);
  VehicleTurret& turret = r.get<VehicleTurret>(v);
  // Both ends are offset from the stored positions: the vehicle by (14, 12) and the target by (12,
  // 8) plus any lead.
  const std::uint8_t dir = dos_direction8(static_cast<std::int16_t>(p.x + 14), static_cast<std::int16_t>(p.y + 12),
                                          static_cast<std::int16_t>(aim.x), static_cast<std::int16_t>(aim.y));
  const std::uint8_t dt = turret_dos_direction(turret);
  s.countdown = 0;
  if (!in_reach) {
    s.aligned = 0;
    return;
  }
  // The turret turns only on odd passes. On an even pass a misaligned turret falls through, is
  // marked not aligned and does not fire.
  if (dir != dt && odd_pass(world)) {
    turn_turret_toward(turret, dir);
    s.countdown = kTurnPause;
    s.aligned = 0;
    return;
  }
  s.aligned = dir == dt ? 1 : 0;
  if (dir != dt || s.fire_countdown != 0) return;
  // Fire.
  const std::uint8_t kind = std::as_const(r).get<Vehicle>(v).kind;
  if (kind == kCarrier) {
    const AimPointXY at = lead_aim_point(world, v, q, plain);
    // A crew that did not fire starts no cooldown, so the next step can try again at once.
    if (!apc_crew_fire(world, v, at.x, at.y, unit)) {
      get_or_add<DosTurretScan>(r, v).countdown = 0;
      return;
    }
  } else if (kind >= 1 && kind <= 3) {
    fire_tank_cannon(world, v, q);
  } else if (kind == kJeep) {
    fire_jeep_gun(world, v, q);
  }
  // The vehicle is checked again after firing, before its components are touched.
  if (!r.valid(v)) return;
  DosTurretScan& after = get_or_add<DosTurretScan>(r, v);
  after.fire_countdown = fire_cooldown_ticks(r, v);
  after.countdown = 0;
  if (Combat* c = r.try_get<Combat>(v)) {
    c->elapsed = 0.0f;
    c->second_timer = 0.0f;
    c->firing = 1;
  }
}

}  // namespace

// A jeep needs a clear line in every case, a carrier only while its driver's weapon is not of the
// rocket class. Other vehicles and non-vehicles do not.
bool needs_line_of_sight(const Registry& registry, Entity vehicle) {
  const Vehicle* v = registry.try_get<Vehicle>(vehicle);
  if (v == nullptr) return false;
  if (v->kind == kJeep) return true;
  return v->kind == kCarrier && driver_weapon_class(registry, vehicle) != kRocketClass;
}

AimPointXY lead_aim_point(World& world, Entity shooter, Entity target, bool plain_aim) {
  Registry& r = world.registry;
  const Transform* found = std::as_const(r).try_get<Transform>(target);
  if (found == nullptr) return {};
  const Transform at = *found;
  const Combat* c = r.try_get<Combat>(shooter);
  const float speed = c != nullptr ? c->shot_speed * sim_settings().combat.projectile_speed_scale : 0.0f;
  const TargetLead lead = vehicle_shot_lead(world, shooter, target, plain_aim ? 1 : 0, nullptr, speed);
  // A target at (100, 50) with a lead of (6, -3) gives (118, 55). The same offsets are used for
  // the unled aim point in engage.
  return {at.x + static_cast<std::int32_t>(lead.dx) + 12, at.y + static_cast<std::int32_t>(lead.dy) + 8};
}

// Runs one turret step and picks its branch in a fixed order: scan when no target is marked, clear
// the target while the group is on hold, attack a bridge point, replace or drop a lost target, and
// last engage. Vehicles without an owner or on team 0 do nothing.
void dos_turret_fire_step(World& world, Entity v) {
  Registry& r = world.registry;
  if (!uses_dos_turret_step(world, v) || r.all_of<Dying>(v)) return;
  const OwnerTeam* owner = std::as_const(r).try_get<OwnerTeam>(v);
  if (owner == nullptr || owner->team == 0) return;
  CombatTarget* target = r.try_get<CombatTarget>(v);
  if (target == nullptr || !r.all_of<VehicleTurret>(v)) return;
  CombatTarget& t = *target;
  if (!(t.active == 1 && ((t.held & 1) != 0 || t.engaged == 1))) {
    scan(world, v, t);
    return;
  }
  // Fire at terrain takes precedence over a held target but not over retaliation.
  if (r.all_of<DosTerrainFire>(v) && t.engaged != 1) return;
  Entity n = t.target;
  const Entity leader = group_leader_or_self(r, v);
  if (const SquadTimers* timers = r.try_get<SquadTimers>(leader); timers != nullptr && timers->hold > 0.0f) {
    t.active = 0;
    t.held = 0;
    t.engaged = 0;
    revalidate_group_target(world, v);
    return;
  }
  if (const DosAttackPoint* p = r.try_get<DosAttackPoint>(v);
      p != nullptr && p->kind == to_integral(n) && !is_native_mode(world) && r.valid(n) && r.all_of<BridgeState>(n)) {
    const DosAttackPoint point = *p;
    attack_bridge_point(world, v, point.x, point.y);
    return;
  }
  if (!is_hostile_target(r, v, n)) {
    bool resume = false;
    // n is passed by reference, so on resume the engage call below gets the new group member.
    lost_target(world, v, t, n, resume);
    if (!resume) return;
  }
  engage(world, v, n);
}

// Drives to and fires at a fixed point as long as a bridge is there; once it is gone, the point is
// removed and the vehicle stands down.
void attack_bridge_point(World& world, Entity v, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  if (!bridge_at(r, x, y)) {
    r.remove<DosAttackPoint>(v);
    vehicle_stand_down(world, v);
    return;
  }
  if (!r.all_of<Transform, Combat, VehicleTurret, Waypoint>(v)) return;
  DosTurretScan& s = get_or_add<DosTurretScan>(r, v);
  s.dos_track = 1;
  const Transform at = std::as_const(r).get<Transform>(v);
  const Transform point{x, y};
  if (reach_squared(r.get<Combat>(v)) < squared_gap(at, point)) {
    Waypoint& w = r.get<Waypoint>(v);
    // The waypoint is the point less 8 on both axes. If it is already set, or a path request is
    // waiting, nothing is reissued, so the approach does not restart on every pass.
    if (!(w.active == 1 && w.x == x - 8 && w.y == y - 8)) {
      if (!r.all_of<PathPending>(v)) {
        cancel_move_orders(world, v);
        Waypoint& again = r.get<Waypoint>(v);
        again.x = x - 8;
        again.y = y - 8;
        again.active = 1;
      }
    }
    r.get<Combat>(v).firing = 0;
    return;
  }
  if (r.get<Waypoint>(v).active == 1) cancel_approach(world, v);
  DosTurretScan& scan_state = get_or_add<DosTurretScan>(r, v);
  if (static_cast<std::int8_t>(--scan_state.countdown) >= 0) return;
  scan_state.countdown = 0;
  VehicleTurret& turret = r.get<VehicleTurret>(v);
  const std::uint8_t dir = dos_direction8(static_cast<std::int16_t>(at.x + 14), static_cast<std::int16_t>(at.y + 12),
                                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  const bool aligned = dir == turret_dos_direction(turret);
  if (!aligned && odd_pass(world)) {
    scan_state.countdown = kTurnPause;
    turn_turret_toward(turret, dir);
  }
  // aligned was measured before any turn above, so a pass that turns the turret does not fire.
  scan_state.aligned = aligned ? 1 : 0;
  if (aligned && scan_state.fire_countdown == 0) {
    fire_vehicle_at_point(world, v, x, y);
    r.remove<DosTerrainFire>(v);
  }
}

// Clears the target and movement, returns the vehicle to its group's order, then runs one step of
// an idle watch. In that watch the hull turns toward u.vertical_step, which holds a DOS direction,
// and looks for enemies once it faces that way as well as during the turn.
void vehicle_stand_down(World& world, Entity v) {
  Registry& r = world.registry;
  stand_down_targets(r, v);
  cancel_moves_keeping_path(world, v);
  const bool minion = r.all_of<Minion>(v);
  if (Waypoint* w = r.try_get<Waypoint>(v)) {
    w->active = 0;
    if (static_cast<std::uint8_t>(w->order_code) == kResumeAfterDodge) w->order_code = 0;
  }
  // Only a vehicle that is not a minion clears the squad target and, below, reissues the order,
  // since both concern the whole group.
  if (!minion) {
    if (SquadCombat* sc = r.try_get<SquadCombat>(v)) sc->target = kNullEntity;
  }
  revalidate_group_target(world, v);
  if (!minion) reissue_group_order(world, v);
  // The group calls above come first, so the vehicle and its components are checked again before
  // the watch.
  if (!r.valid(v) || !r.all_of<Vehicle, Heading, Waypoint, Transform>(v)) return;
  DosVehicleStand& u = get_vehicle_stand(r, v);
  const std::uint8_t h = r.get<Heading>(v).direction;
  const std::uint8_t dh = static_cast<std::uint8_t>((h + 2) & 7);
  std::uint8_t look = 0;
  if (dh == u.vertical_step) {
    DosTurretScan& s = get_or_add<DosTurretScan>(r, v);
    // Set to 7, the countdown lets through every seventh call, provided nothing else changes it.
    if (static_cast<std::int8_t>(--s.countdown) > 0) return;
    s.countdown = kLookPause;
    // From 7 this goes negative on the eighth look, and only then can a new direction be chosen.
    if (static_cast<std::int8_t>(--u.look_countdown) < 0) {
      u.look_countdown = 7;
      if (CombatTarget* t = r.try_get<CombatTarget>(v)) t->engaged = 0;
      if ((dos_rng_next(world, kSweepLookSite) & 0x7F) <= u.look_threshold) {
        bool picked = false;
        // The turn draw is made only if the skill draw exceeds the tier's intelligence, so the
        // number of draws varies. Higher intelligence makes a random direction rarer, and from 127
        // up it cannot happen.
        if ((dos_rng_next(world, kSweepSkillSite) & 0x7F) > get_vehicle_tier(r, v).intelligence &&
            (dos_rng_next(world, kSweepTurnSite) & 1) != 0) {
          u.vertical_step = static_cast<std::uint8_t>(dos_rng_next(world, kSweepDirectionSite) & 7);
          picked = true;
        }
        // h is the stored heading, so the result lies five DOS steps clockwise of the present one:
        // stored 0, which is DOS 2, gives 7.
        if (!picked) u.vertical_step = static_cast<std::uint8_t>((h + 7) & 7);
        // The result is -1 or 1. As a byte -1 is 255, which still means one step back after the &
        // 7 used when turning.
        u.turn_step = static_cast<std::uint8_t>((dos_rng_next(world, kSweepStepSite) & 2) - 1);
      }
    }
    const std::uint16_t m6 = dos_rng_next(world, kSweepSpareSite);
    // Two bits of one draw add 0, 1 or 2 clockwise steps, so the look covers the facing and the
    // two directions beside it.
    look = static_cast<std::uint8_t>((dh + (m6 & 1) + ((m6 >> 8) & 1)) & 7);
  } else {
    if (!odd_pass(world)) return;
    const std::uint8_t x = static_cast<std::uint8_t>((dh + u.turn_step) & 7);
    r.get<Heading>(v).direction = stored(x);
    if (Animation* a = r.try_get<Animation>(v)) a->frame = 0;
    // On reaching the wanted direction the vehicle rolls one 4-pixel step that way and leaves the
    // group walk.
    if (x == u.vertical_step) {
      r.get<Waypoint>(v).mode = 2;
      const Transform at = std::as_const(r).get<Transform>(v);
      start_line_walk(world, v, at.x + kStep[x][0], at.y + kStep[x][1]);
      if (DosGroupFormation* f = r.try_get<DosGroupFormation>(group_leader_or_self(r, v))) f->reform = 0;
      r.remove<DosVehicleGroupWalk>(v);
      return;
    }
    look = x;
  }
  const SightedEnemy seen = find_sighted_enemy(world, v, look);
  if (seen.enemy != kNullEntity && 2 * static_cast<std::int32_t>(seen.distance) <= doubled_reach_steps(r, v) &&
      is_hostile_target(r, v, seen.enemy)) {
    // A sighted enemy is noted and driven at here, but not marked as the target; that is left to
    // the turret step.
    ai_note_threat(world, v, seen.enemy);
    if (Waypoint* w = r.try_get<Waypoint>(v)) w->mode = 2;
    const Transform at = std::as_const(r).get<Transform>(seen.enemy);
    start_line_walk(world, v, at.x, at.y);
    return;
  }
  if (!is_native_mode(world) && r.all_of<PathPending>(v)) return;
  if (r.all_of<DosFactoryExit>(v)) return;
  r.get<Waypoint>(v).mode = r.all_of<DosVehicleGroupWalk>(v) ? 4 : 0;
}

void approach_target_by_path(World& world, Entity v, Entity target) {
  Registry& r = world.registry;
  if (!r.all_of<Transform>(target) || !r.all_of<Transform>(v)) return;
  DosApproachDelay& delay = get_or_add<DosApproachDelay>(r, v);
  const CombatTarget* t = r.try_get<CombatTarget>(v);
  const std::uint8_t retaliation = t != nullptr ? t->engaged : 0;
  // The delay limits how often a route is planned; retaliation ignores it.
  if ((retaliation & 1) == 0 && delay.countdown != 0) return;
  const std::uint8_t i = get_vehicle_tier(r, v).intelligence;
  // Better tiers replan sooner: intelligence 40 waits 43, 95 waits 16, and 96 or more waits 15.
  std::uint8_t wait = i < 96 ? static_cast<std::uint8_t>(63 - i / 2) : 15;
  const Entity leader = group_leader_or_self(r, v);
  if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(leader); order != nullptr && order->kind == 2) {
    const Entity g = order->target;
    if (r.valid(g) && r.all_of<Transform>(g) && !r.all_of<Dying>(g)) {
      if (r.all_of<Cannon>(g)) {
        wait = 127;
      } else {
        const Transform& a = std::as_const(r).get<Transform>(g);
        const Transform& b = std::as_const(r).get<Transform>(v);
        const std::int64_t dx = a.x - b.x;
        const std::int64_t dy = a.y - b.y;
        const std::int64_t d = dx * dx + dy * dy;
        // The distance is to the group order's target, not to the target being approached. An
        // offset of (300, 200) gives 130000 and a wait of 36; up to 49999 the tier's wait stands,
        // and the cap is 127.
        if (d > 49999) wait = d / 5000 < 117 ? static_cast<std::uint8_t>(d / 5000 + 10) : 127;
      }
    }
  }
  r.get<DosApproachDelay>(v).countdown = wait;
  const Transform from = std::as_const(r).get<Transform>(v);
  const Transform to = std::as_const(r).get<Transform>(target);
  if (is_human_team(r, v) && retaliation != 0) {
    straight_run(world, v, from, to);
    return;
  }
  cancel_moves_keeping_path(world, v);
  std::vector<MapPoint> route = plan_vehicle_route(world, v, MapPoint{to.x - 8, to.y - 8});
  // The fallback keeps the route from being empty, which the front() calls below rely on.
  if (route.empty()) route.push_back(MapPoint{to.x - 8, to.y - 8});
  PathFollow& follow = get_or_add<PathFollow>(r, v);
  follow.nodes.clear();
  for (const MapPoint& m : route) follow.nodes.push_back(PathNode{m.x, m.y});
  follow.next = 0;
  r.emplace_or_replace<DosRoadOrder>(v, DosRoadOrder{to.x - 8, to.y - 8});
  if (Waypoint* w = r.try_get<Waypoint>(v)) {
    w->x = route.front().x;
    w->y = route.front().y;
    w->active = 1;
    w->mode = 0;
  }
  start_line_walk(world, v, route.front().x, route.front().y);
}

// Unlike vehicle_stand_down, this neither saves a waiting path request nor reissues the group
// order, and it does no idle watch.
void drop_vehicle_target(World& world, Entity v) {
  Registry& r = world.registry;
  stand_down_targets(r, v);
  cancel_move_orders(world, v);
  r.remove<ShellDodging>(v);
  if (Waypoint* w = r.try_get<Waypoint>(v)) w->active = 0;
  revalidate_group_target(world, v);
}

// Stops all movement but leaves the target marks alone, so the vehicle can halt in reach and go on
// fighting.
void cancel_approach(World& world, Entity v) {
  Registry& r = world.registry;
  drop_route_orders(r, v);
  r.remove<DosPointWalk>(v);
  r.remove<DosWalkSegment>(v);
  r.remove<ShellDodging>(v);
  if (PathFollow* f = r.try_get<PathFollow>(v)) {
    f->nodes.clear();
    f->next = 0;
  }
  if (Waypoint* w = r.try_get<Waypoint>(v)) w->active = 0;
}

}  // namespace vorn
