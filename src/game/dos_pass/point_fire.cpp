// Fire at a map point in the actor turn: a point-fire order shared out over the unit's group (the
// leader's rocket, the members' grenades, flames or lasers, the riflemen's volleys), and the tick
// by tick cadence of one unit's fire at a point until its shot is away.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/vehicle_weapons.hpp"
#include "game/dos_pass/point_fire.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "game/movement/get_or_add.hpp"
#include "core/config/settings_anim.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kFlamerPointState = 73;
constexpr std::uint8_t kLaserPointState = 74;
constexpr std::uint8_t kVolleyState = 20;
constexpr std::int8_t kVehiclePointFireCode = 12;
// Length of one pass in seconds, at 17.5 passes a second. Combat clocks run in seconds while the
// waits and countdowns here run in passes, so conversions multiply or divide by 17.5.
constexpr float kTick = 1.0f / 17.5f;

// Busy states a point-fire order does not interrupt (boarding, riding, capture and the like).
constexpr std::array<std::uint8_t, 12> kRefusingStates = {23, 25, 26, 27, 28, 29, 30, 31, 34, 38, 41, 46};

bool refuses_point_fire(std::uint8_t state) {
  return std::find(kRefusingStates.begin(), kRefusingStates.end(), state) != kRefusingStates.end();
}

// Gate for each shooter. The validity test comes first because the component lookups need a live
// entity, and the four required components are what let callers use unchecked get calls
// afterwards.
bool can_take_point_fire(const Registry& r, Entity e) {
  if (!r.valid(e) || !r.all_of<DosInfantry, Combat, Waypoint, Robot>(e)) return false;
  if (r.any_of<Dying, DuckState>(e)) return false;
  return !refuses_point_fire(r.get<DosInfantry>(e).action_code);
}

// The leader, then its members that hold a place in the formation, by member number.
std::vector<Entity> point_fire_group(const Registry& r, Entity unit) {
  const Entity leader = group_leader_or_self(r, unit);
  // The leader goes in first and unconditionally, so the list is never empty and front() is the
  // unit that fires the rocket.
  std::vector<Entity> out{leader};
  for (const Entity m : group_minions_sorted(r, leader)) {
    if (r.get<Minion>(m).member != 0) out.push_back(m);
  }
  return out;
}

// Turns the unit to one of the octant headings towards the point. Without a position or a heading
// the facing stays as it was.
void face_point(Registry& r, Entity e, std::int32_t x, std::int32_t y) {
  const Transform* t = r.try_get<Transform>(e);
  Heading* h = r.try_get<Heading>(e);
  if (t == nullptr || h == nullptr) return;
  h->direction = heading_of_octant(octant_of(MapPoint{t->x, t->y}, MapPoint{x, y}));
}

void fire_pose(Registry& r, Entity e, std::uint8_t frames) {
  if (Animation* a = r.try_get<Animation>(e)) *a = Animation{2, 0, frames, 0, 0.0f, kTick};
  if (Combat* c = r.try_get<Combat>(e)) c->firing = 1;
}

// Passes until the weapon is ready, counting the hold-off after a shot, clamped to a byte.
std::uint8_t ready_wait(const Combat& c) {
  // The longer of the two timers decides. With second_timer 0, cooldown 2.0 and elapsed 1.0, the
  // remaining second gives 17.5, rounded to 18 passes. An elapsed time beyond both timers gives 0.
  const double w = std::round(static_cast<double>(std::max(c.second_timer, c.cooldown) - c.elapsed) * 17.5);
  return static_cast<std::uint8_t>(std::clamp(w, 0.0, 255.0));
}

// A unit that stops where it stands: a finished route is left holding just the waypoint, which
// goes inactive.
void settle_on_waypoint(Registry& r, Entity e, Waypoint& wp) {
  // Only a finished route is replaced. One with nodes left keeps them, though the waypoint goes
  // inactive in both cases.
  if (route_finished(r, e)) {
    PathFollow& path = get_or_add<PathFollow>(r, e);
    path.nodes.assign(1, PathNode{wp.x, wp.y});
    path.next = 0;
  }
  wp.active = 0;
}

// Starts a new cadence and replaces a record of another mode. The unit must have Combat, since the
// wait is read from its weapon clock.
void give_terrain_fire(Registry& r, Entity e, std::int32_t x, std::int32_t y, std::int32_t mode, std::int8_t countdown) {
  DosInfantryTerrainFire fire;
  fire.x = x;
  fire.y = y;
  fire.mode = mode;
  fire.countdown = countdown;
  fire.wait = ready_wait(r.get<Combat>(e));
  // Marks the setup as done, so infantry_terrain_fire does not face and pose the unit a second
  // time. Callers here do both themselves.
  fire.started = 1;
  r.emplace_or_replace<DosInfantryTerrainFire>(e, fire);
}

// Updates the point of a record of the same mode; false when the unit holds none.
bool retarget_terrain_fire(Registry& r, Entity e, std::int32_t mode, std::int32_t x, std::int32_t y) {
  DosInfantryTerrainFire* fire = r.try_get<DosInfantryTerrainFire>(e);
  if (fire == nullptr || fire->mode != mode) return false;
  // Only the point moves. Phase, countdown and wait run on, so repeating the order shifts the aim
  // without restarting the cadence or shortening the reload.
  fire->x = x;
  fire->y = y;
  return true;
}

// Only the leader fires. If it cannot take the order, no member stands in for it.
void rocket_point_fire(Registry& r, Entity leader, std::int32_t x, std::int32_t y) {
  if (!can_take_point_fire(r, leader)) return;
  face_point(r, leader, x, y);
  if (retarget_terrain_fire(r, leader, kTerrainFireRocket, x, y)) return;
  give_terrain_fire(r, leader, x, y, kTerrainFireRocket, 1);
  r.remove<DosWildlifeShot>(leader);
  fire_pose(r, leader, 3);
}

// Grenades first: while the group holds any, those who carry one throw it and the rest wait; only
// a group without grenades uses its flamers or lasers.
void flame_or_laser_point_fire(Registry& r, const std::vector<Entity>& group, bool laser, std::int32_t x,
                               std::int32_t y) {
  // The stock is summed over the whole group before anyone is tested for readiness, so a carrier
  // who cannot throw just now still keeps the flamers or lasers waiting. Negative stocks count as
  // zero.
  std::int32_t grenades = 0;
  for (const Entity m : group) {
    if (const Grenades* g = r.valid(m) ? r.try_get<Grenades>(m) : nullptr) grenades += std::max(g->stock, 0);
  }
  const std::int32_t mode = laser ? kTerrainFireLaser : kTerrainFireFlamer;
  for (const Entity m : group) {
    if (!can_take_point_fire(r, m)) continue;
    const DosInfantry& inf = r.get<DosInfantry>(m);
    if (inf.boarding != 0 || inf.stowed != 0) continue;
    if (grenades > 0) {
      const Grenades* own = r.try_get<Grenades>(m);
      if (own == nullptr || own->stock < 1) continue;
      face_point(r, m, x, y);
      // Unlike the other modes, a grenade order always writes a new record, so a repeated order
      // begins the throw again with a countdown of 3.
      give_terrain_fire(r, m, x, y, kTerrainFireGrenade, 3);
      r.remove<DosWildlifeShot>(m);
      fire_pose(r, m, 4);
      continue;
    }
    if (retarget_terrain_fire(r, m, mode, x, y)) continue;
    give_terrain_fire(r, m, x, y, mode, 1);
    r.get<DosInfantry>(m).action_code = laser ? kLaserPointState : kFlamerPointState;
    fire_pose(r, m, 3);
  }
}

std::uint8_t volley_frames(const Registry& r, Entity e) {
  // The kind is checked before it indexes the animation table. Unknown kinds and empty clips fall
  // back to 5 frames, and longer clips are capped at 255 to fit the byte.
  const std::uint8_t kind = r.get<Robot>(e).kind;
  const std::int32_t f = kind <= 5 ? sim_settings().unit_anim.units[kind][kClipFire].frames : 0;
  return static_cast<std::uint8_t>(f < 1 ? 5 : std::min(f, 255));
}

void rifle_point_fire(Registry& r, const std::vector<Entity>& group, std::int32_t x, std::int32_t y) {
  for (const Entity m : group) {
    if (!can_take_point_fire(r, m)) continue;
    DosInfantry& inf = r.get<DosInfantry>(m);
    Waypoint& wp = r.get<Waypoint>(m);
    // Tested before moving is cleared below: only a unit already standing gives up its waypoint
    // here. One caught walking is stopped but its waypoint stays active.
    if (wp.active != 0 && inf.moving == 0) settle_on_waypoint(r, m, wp);
    inf.moving = 0;
    r.remove<DosWalkSegment>(m);
    face_point(r, m, x, y);
    // A volley already under way keeps its remaining shots, phase and wait, and only its aim
    // changes.
    if (DosWildlifeShot* held = r.try_get<DosWildlifeShot>(m)) {
      held->x = x;
      held->y = y;
    } else {
      const Combat& c = r.get<Combat>(m);
      const Minion* minion = r.try_get<Minion>(m);
      DosWildlifeShot shot;
      shot.x = x;
      shot.y = y;
      shot.shots = 3;
      // Members with even numbers start in phase 1, odd ones and the leader in phase 2, so the
      // group does not fire in a single step.
      shot.start_phase = minion != nullptr && minion->member % 2 == 0 ? 1 : 2;
      // Passes left on the cooldown alone, without second_timer. Cooldown 1.0 and elapsed 0.2 give
      // 14, and an overrun gives 0.
      shot.wait = static_cast<std::int32_t>(
          std::max(std::round(static_cast<double>(c.cooldown - c.elapsed) * 17.5), 0.0));
      r.emplace<DosWildlifeShot>(m, shot);
    }
    r.get<DosInfantry>(m).action_code = kVolleyState;
    if (Animation* a = r.try_get<Animation>(m)) *a = Animation{2, 3, volley_frames(r, m), 0, 0.0f, 3.0f / 17.5f};
    r.get<Combat>(m).firing = 1;
  }
}

// Closes the cadence: the record and firing flag go first, then a leader's or lone unit's group
// move may be issued again, then the unit halts.
void end_terrain_fire(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  r.remove<DosInfantryTerrainFire>(e);
  if (Combat* c = r.try_get<Combat>(e)) c->firing = 0;
  rest_pose(r, e);
  Waypoint* wp = r.try_get<Waypoint>(e);
  // Read before the reissue and the halt, so the last step judges the waypoint as it was when
  // firing ended.
  const bool was_active = wp != nullptr && wp->active != 0;
  if (turn.dos_pass && wp != nullptr && !r.all_of<Minion>(e)) {
    const DosGroupOrder* order = r.try_get<DosGroupOrder>(e);
    const CombatTarget* ct = r.try_get<CombatTarget>(e);
    const bool engaged = ct != nullptr && ct->engaged != 0;
    // Only a move order (kind 1) is taken up again. An engaged unit keeps to its target unless its
    // waypoint carries the point-fire code.
    if (order != nullptr && order->kind == 1 && (!engaged || wp->order_code == kVehiclePointFireCode)) {
      reissue_group_move(r, e, kResumeWalk, *order);
    }
  }
  infantry_halt(world, e);
  if (!r.valid(e)) return;
  // The waypoint is looked up again because the earlier pointer need not survive the calls above.
  if (Waypoint* w = r.try_get<Waypoint>(e); w != nullptr && was_active && route_finished(r, e)) {
    settle_on_waypoint(r, e, *w);
    r.remove<DosWalkSegment>(e);
  }
}

void terrain_fire_shot(World& world, Entity e, const DosInfantryTerrainFire& fire) {
  switch (fire.mode) {
    case kTerrainFireLaser: fire_rifle_tracer(world, e, fire.x, fire.y, true); break;
    case kTerrainFireFlamer: fire_rifle_at(world, e, fire.x, fire.y); break;
    default: fire_terrain_projectile(world, e, fire.x, fire.y, fire.mode == kTerrainFireGrenade); break;
  }
}

}  // namespace

TurnFlow group_point_fire(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const DosPointFireOrder* order = r.try_get<DosPointFireOrder>(e);
  if (order == nullptr) return TurnFlow::kContinue;
  const std::int32_t x = order->x;
  const std::int32_t y = order->y;
  // The point is copied out first because this removal ends the order's storage. The order is used
  // up even if nobody in the group can fire.
  r.remove<DosPointFireOrder>(e);
  if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->order_code = 0;
  const std::vector<Entity> group = point_fire_group(r, e);
  const Robot* robot = r.try_get<Robot>(e);
  // The class comes from the unit that held the order, not from its leader. A unit without Robot
  // is treated as kind 0.
  const std::uint8_t weapon = robot_weapon_class(robot != nullptr ? robot->kind : 0);
  if (weapon == kRocketClass) {
    rocket_point_fire(r, group.front(), x, y);
  } else if (weapon == kFlamerClass || weapon == kLaserClass) {
    flame_or_laser_point_fire(r, group, weapon == kLaserClass, x, y);
  } else {
    rifle_point_fire(r, group, x, y);
  }
  return TurnFlow::kContinue;
}

// Advances the record by one pass. While a unit holds one, this step takes the rest of its turn,
// including the pass that ends the fire.
TurnFlow infantry_terrain_fire(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  if (!r.all_of<DosInfantryTerrainFire, Combat>(e)) return TurnFlow::kContinue;
  DosInfantryTerrainFire* fire = &r.get<DosInfantryTerrainFire>(e);
  // The cooldown in whole passes, for example 35 for 2.0 seconds. It becomes the wait after a
  // shot.
  const std::int32_t t = static_cast<std::int32_t>(std::lround(r.get<Combat>(e).cooldown * 17.5));
  if (fire->started == 0) {
    fire->started = 1;
    if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->order_code = 0;
    face_point(r, e, fire->x, fire->y);
    fire_pose(r, e, fire->mode == kTerrainFireRocket ? 3 : 4);
  }
  // Kept from before the decrement: a value of 0 or 1 means the weapon is ready in this pass.
  const std::uint8_t wait_before = fire->wait;
  fire->wait = static_cast<std::uint8_t>(std::max(fire->wait - 1, 0));
  fire->countdown = static_cast<std::int8_t>(fire->countdown - 1);
  bool shoot = false;
  bool done = false;
  // Throwing advances one phase every 3 passes. From phase 0 and countdown 3, the grenade leaves
  // on pass 9 and the record ends on pass 12. The wait is not consulted.
  if (fire->mode == kTerrainFireGrenade) {
    if (fire->countdown == 0) {
      fire->countdown = 3;
      ++fire->phase;
      if (fire->phase == 3) {
        shoot = true;
        fire->wait = static_cast<std::uint8_t>(std::clamp(2 * t, 0, 255));
      } else if (fire->phase >= 4) {
        done = true;
      }
    }
  } else if (fire->countdown < 0) {
    // For the other modes, from phase 0 and countdown 1 with a ready weapon, pass 2 fires, pass 3
    // enters phase 2 and sets the countdown to 2, and pass 6 ends the fire.
    ++fire->phase;
    if (fire->phase == 1) {
      fire->countdown = 0;
      if (wait_before < 2) {
        shoot = true;
        fire->wait = static_cast<std::uint8_t>(std::clamp(t, 0, 255));
      } else {
        fire->phase = 0;  // not ready: the next tick tries again
      }
    } else if (fire->phase == 2) {
      fire->countdown = 2;
    } else {
      done = true;
    }
  }
  // Standing still, the pose showing the phase and the weapon clock matching the record's wait.
  if (Animation* a = r.try_get<Animation>(e)) a->frame = fire->phase;
  Combat& c = r.get<Combat>(e);
  c.second_timer = 0.0f;
  // Makes ready_wait return the record's wait again. With cooldown 2.0, a wait of 35 sets elapsed
  // to 0, and a grenade's doubled wait of 70 sets it to -2.0. The second timer is zeroed so it
  // cannot outlast this.
  c.elapsed = c.cooldown - static_cast<float>(fire->wait) / 17.5f;
  if (shoot) {
    // The shot gets a copy because it works on the whole world, and the record need not stay in
    // place meanwhile. For the same reason the shooter is checked again before the fire is ended.
    const DosInfantryTerrainFire copy = *fire;
    terrain_fire_shot(world, e, copy);
  }
  if (done && r.valid(e)) end_terrain_fire(turn);
  return TurnFlow::kEnd;
}

}  // namespace vorn
