// The infantry attack step.
#include "game/combat/infantry_attack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/approach_orders.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/groups/squad_attack.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/tile_line.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/road_routes.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Goes into the low byte of the group's experience word, while the gain count sits in the high
// byte, so it must stay below 256.
constexpr std::uint8_t kExperienceCooldown = 170;
constexpr std::uint8_t kMaxExperienceGains = 2;

// The difference wraps to 16 bits before it is squared, so one square is at most 2^30 and fits the
// result.
std::int32_t sq16(std::int32_t v) {
  const std::int32_t s = static_cast<std::int16_t>(v);
  return s * s;
}

// The index goes back to 0 together with the nodes, so it cannot point past the end of the emptied
// list. The component itself stays.
void empty_path(Registry& r, Entity e) {
  if (PathFollow* path = r.try_get<PathFollow>(e)) {
    path->nodes.clear();
    path->next = 0;
  }
}

// Drops the detour orders and the path but leaves the waypoint and the straight-walk segment,
// which halt_walk ends.
void clear_approach(Registry& r, Entity e) {
  clear_detour_orders(r, e);
  empty_path(r, e);
}

// An entity as the i32 the DOS records keep (-1 for none).
std::int32_t order_target_value(Entity e) { return static_cast<std::int32_t>(to_integral(e)); }

// Order codes can be negative, and both signs are handled alike. Widening before the negation
// keeps -128 from overflowing.
int resume_magnitude(std::int8_t code) { return code < 0 ? -static_cast<int>(code) : code; }

// Adds a quarter and caps at 127: 60 becomes 75, while 110 would become 137, has its top bit set
// and gives 127. Values below 4 do not grow, because the quarter rounds down to 0.
std::uint8_t experience_gain(std::uint8_t v) {
  const auto b = static_cast<std::uint8_t>(v + v / 4);
  return (b & 0x80) != 0 ? 127 : b;
}

// Ends the unit's walk: the halt, the waypoint and the straight-walk state.
void halt_walk(World& world, Entity e) {
  Registry& r = world.registry;
  infantry_halt(world, e);
  if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->active = 0;
  r.remove<DosWalkSegment>(e);
  if (DosInfantry* inf = r.try_get<DosInfantry>(e)) inf->moving = 0;
}

void face_point(Registry& r, Entity e, MapPoint from, MapPoint to) {
  if (Heading* h = r.try_get<Heading>(e)) {
    h->direction = heading_of_octant(dos_direction8(static_cast<std::int16_t>(from.x), static_cast<std::int16_t>(from.y),
                                                    static_cast<std::int16_t>(to.x), static_cast<std::int16_t>(to.y)));
  }
}

// The flag is needed because 0 is also a possible terrain byte. The signs are tested before the
// casts, which would turn a negative tile into a huge index.
std::uint8_t terrain_byte_at(const World& world, std::int32_t tx, std::int32_t ty, bool& on_map) {
  on_map = tx >= 0 && ty >= 0 && static_cast<std::uint32_t>(tx) < world.dos_map_width &&
           static_cast<std::uint32_t>(ty) < world.dos_map_height;
  if (!on_map) return 0;
  return world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)];
}

// The class is the low 7 bits of the byte, and its limit is tested before it indexes the height
// table. A tile off the map counts as blocked.
bool clear_tile(const World& world, std::int32_t tx, std::int32_t ty) {
  bool on_map = false;
  const std::uint8_t cls = terrain_byte_at(world, tx, ty, on_map) & 0x7F;
  return on_map && cls <= 66 && kTerrainHeight[cls] == 0;
}

}  // namespace

// Puts the group's goal and the given code into the unit's waypoint and marks a dispatch as
// pending. Nothing moves here, and the dispatch is marked even for a unit without a waypoint.
void reissue_group_move(Registry& r, Entity unit, std::int8_t code, const DosGroupOrder& g) {
  const DosGroupOrder order = g;  // the dispatch record may move the order's storage
  if (Waypoint* wp = r.try_get<Waypoint>(unit)) {
    wp->order_code = code;
    wp->order_x = order.x;
    wp->order_y = order.y;
  }
  set_pending_dispatch(r, unit, static_cast<std::uint8_t>(order.dispatch != 0 ? 1 : 0), 1);
}

bool target_within_range(const World& world, Entity unit, Entity target) {
  const Registry& r = world.registry;
  const Transform* u = r.try_get<Transform>(unit);
  const Transform* t = r.try_get<Transform>(target);
  const Combat* combat = r.try_get<Combat>(unit);
  if (u == nullptr || t == nullptr) return false;
  // The range counts in whole steps of 8 pixels, each worth 7 pixels of reach: range 100 gives 12
  // steps and 84 pixels, and the distance must be below that. A unit without Combat gets a reach
  // of 0 and fails.
  const std::uint32_t o = combat != nullptr ? static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(combat->range))) >> 3 : 0;
  const std::int64_t reach = 7 * static_cast<std::int64_t>(o & 0x1FFFFFFF);
  if (static_cast<std::int64_t>(sq16(t->x - u->x)) + sq16(t->y - u->y) >= reach * reach) return false;
  std::int32_t x0 = u->x >> 4, y0 = u->y >> 4, x1 = t->x >> 4, y1 = t->y >> 4;
  // The ends are ordered by x, both coordinates swapped together, so the line is handed over with
  // x never falling whichever side the shooter stands on.
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  // Two units on the same tile need no line test, so this succeeds in native mode too, where any
  // other pair fails.
  if (x0 == x1 && y0 == y1) return true;
  if (is_native_mode(world)) return false;
  return tile_line_clear(x0, y0, x1, y1, [&world](std::int32_t x, std::int32_t y) { return clear_tile(world, x, y); });
}

namespace {

// The leader of a robot target's group: the one of the same group number once the old leader is
// dying; null when the group has none.
Entity target_group_leader(const Registry& r, Entity target) {
  const Entity leader = group_leader_or_self(r, target);
  const DosDeadGroup* dead = r.try_get<DosDeadGroup>(leader);
  if (dead == nullptr) return leader;
  // A leader with a dead-group record has been replaced, so its group number is looked up among
  // the indexed entities. The walk runs from the back of the storage and takes the first match.
  if (const Storage<DosGroupIndex>* index = r.find_storage<DosGroupIndex>()) {
    for (std::size_t i = index->size(); i-- > 0;) {
      if (index->components()[i].group == dead->group) return index->entities()[i];
    }
  }
  return kNullEntity;
}

// The candidates are the leader, then its living minions by member number and entity value (as
// `minions_of` hands them); the nearest hostile one wins and ties go to the later candidate.
template <class MinionsOf>
Entity nearest_group_member(const Registry& r, Entity shooter, Entity target, MinionsOf&& minions_of) {
  // A target that is not a robot comes back untested, so a result other than null does not prove
  // it hostile; callers that need this must test it themselves.
  if (!r.all_of<Robot>(target)) return target;
  const Entity leader = target_group_leader(r, target);
  if (leader == kNullEntity) return kNullEntity;
  const Transform* s = r.try_get<Transform>(shooter);
  if (s == nullptr) return kNullEntity;
  Entity best = kNullEntity;
  std::int64_t best_d = 0;
  // The distance first: the hostility test only reads, and a farther candidate cannot win anyway.
  const auto consider = [&](Entity c) {
    const Transform* t = r.try_get<Transform>(c);
    if (t == nullptr) return;
    const std::int64_t d = static_cast<std::int64_t>(sq16(t->x - s->x)) + sq16(t->y - s->y);
    // Only a strictly greater distance is turned away, which is how a later candidate wins a tie.
    // The best distance means nothing until a first candidate has been accepted.
    if (best != kNullEntity && d > best_d) return;
    if (!is_hostile_target(r, shooter, c)) return;
    best = c;
    best_d = d;
  };
  consider(leader);
  for (const Entity m : minions_of(leader)) consider(m);
  return best;
}

}  // namespace

// The constness of the registry picks the overload: this one gets the minions from
// group_minions_sorted, the other from kept_group_minions. Both lists need the same order, or a
// tie could end differently.
Entity nearest_target_group_member(const Registry& r, Entity shooter, Entity target) {
  return nearest_group_member(r, shooter, target, [&r](Entity leader) { return group_minions_sorted(r, leader); });
}

Entity nearest_target_group_member(Registry& r, Entity shooter, Entity target) {
  return nearest_group_member(std::as_const(r), shooter, target,
                              [&r](Entity leader) { return kept_group_minions(r, leader); });
}

// The group's cooldown and gain count live on the leader, so a call for one member counts for the
// whole group. Infantry grows in wander_chance, which also shortens the pause set by
// walk_to_firing_spot; vehicles and guns grow in intelligence.
void gain_group_experience(World& world, Entity unit) {
  Registry& r = world.registry;
  if (!r.valid(unit)) return;
  const Entity leader = group_leader_or_self(r, unit);
  DosGroupExperience& xp = get_or_add<DosGroupExperience>(r, leader);
  // Low byte: passes of cooldown; high byte: gains so far.
  const std::uint8_t cooldown = xp.experience & 0xFF;
  const std::uint8_t gains = static_cast<std::uint8_t>(xp.experience >> 8);
  if (cooldown != 0 || gains >= kMaxExperienceGains) return;
  // The first gain stores 1 * 256 + 170 = 426. Once the low byte is back at 0 the word is 256 and
  // a second gain stores 682; after that the count of 2 blocks any further gain.
  xp.experience = static_cast<std::uint16_t>(((gains + 1) << 8) | kExperienceCooldown);
  std::vector<Entity> members{leader};
  if (const Storage<Minion>* minions = r.find_storage<Minion>()) {
    for (std::size_t i = minions->size(); i-- > 0;) {
      if (minions->components()[i].leader == leader) members.push_back(minions->entities()[i]);
    }
  }
  for (const Entity m : members) {
    if (DosInfantry* inf = r.try_get<DosInfantry>(m)) {
      inf->wander_chance = experience_gain(inf->wander_chance);
    } else if (r.any_of<Vehicle, Cannon>(m)) {
      DosVehicleTier& tier = get_vehicle_tier(r, m);
      tier.intelligence = experience_gain(tier.intelligence);
    }
  }
}

// First settles the unit's own order code, then falls back on the group order. An order still
// under way returns early and keeps its code: a walk that has not reached (x, y), or an attack
// whose target is still hostile.
void return_to_group_order(World& world, Entity unit, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  if (!r.valid(unit)) return;
  if (Waypoint* wp = r.try_get<Waypoint>(unit)) {
    switch (resume_magnitude(wp->order_code)) {
      case 1:
        if (wp->order_x != x || wp->order_y != y) return;
        wp->order_code = 0;
        break;
      case 2:
      case 5: {
        const CombatTarget* ct = r.try_get<CombatTarget>(unit);
        if (ct != nullptr && r.valid(ct->target) && is_hostile_target(r, unit, ct->target)) return;
        wp->order_code = 0;
        if (DosInfantry* inf = r.try_get<DosInfantry>(unit)) inf->pickup_kind = 0;
        break;
      }
      // This code is cleared without a look at the group order, unlike the other cases that reach
      // the end of the switch.
      case 12: wp->order_code = 0; return;
      default: break;
    }
  }
  // A minion stops here, since the group order is kept on the leader.
  if (r.all_of<Minion>(unit)) return;
  DosGroupOrder* g = r.try_get<DosGroupOrder>(unit);
  if (g == nullptr) return;
  // Kind 2 is an attack and lasts while its target is hostile; kind 1 is a walk and lasts until
  // the unit stands exactly on the goal. A finished order is removed so that it is not issued
  // again.
  if (g->kind == 2) {
    if (r.valid(g->target) && is_hostile_target(r, unit, g->target)) {
      reissue_group_move(r, unit, kResumeAttack, *g);
    } else {
      r.remove<DosGroupOrder>(unit);
    }
  } else if (g->kind == 1) {
    if (g->x != x || g->y != y) {
      reissue_group_move(r, unit, kResumeWalk, *g);
    } else {
      r.remove<DosGroupOrder>(unit);
    }
  }
}

void retarget_group(World& world, Entity unit, MapPoint position) {
  return_to_group_order(world, unit, position.x, position.y);
}

// Any member may call this: the order is read from its leader and given to the member alone. An
// attack that no longer holds is removed from the leader and so ends for the whole group.
void reissue_group_order(World& world, Entity unit) {
  Registry& r = world.registry;
  if (!r.valid(unit)) return;
  const Entity leader = group_leader_or_self(r, unit);
  const DosGroupOrder* g = r.try_get<DosGroupOrder>(leader);
  if (g == nullptr) return;
  if (g->kind == 2) {
    const Entity t = g->target;
    // A robot target stands for its whole group, so the order holds while one hostile member is
    // left, even if the named target is dead.
    const bool holds = r.valid(t) && (r.all_of<Robot>(t) ? nearest_target_group_member(r, unit, t) != kNullEntity
                                                         : is_hostile_target(r, unit, t));
    if (holds) {
      set_pending_dispatch(r, unit, 0, 1);
      if (Waypoint* wp = r.try_get<Waypoint>(unit)) wp->order_code = kResumeGroupAttack;
    } else {
      r.remove<DosGroupOrder>(leader);
    }
  } else if (g->kind == 1) {
    reissue_group_move(r, unit, kResumeWalk, *g);
  }
}

// Does more than answer: a true result means infantry_open_fire has already been called on the
// combat target. The range must be above 0 but is not compared with the distance.
bool infantry_can_engage(World& world, Entity robot) {
  const Registry& r = world.registry;
  if (!r.valid(robot) || !r.all_of<DosInfantry, Transform, Heading>(robot)) return false;
  const Combat* combat = r.try_get<Combat>(robot);
  const CombatTarget* ct = r.try_get<CombatTarget>(robot);
  if (combat == nullptr || combat->range <= 0.0f || ct == nullptr) return false;
  const Entity target = ct->target;
  if (!is_hostile_target(r, robot, target)) return false;
  infantry_open_fire(world, robot, target);
  return true;
}

void walk_to_firing_spot(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t retaliation) {
  Registry& r = world.registry;
  DosInfantry* inf = r.try_get<DosInfantry>(unit);
  const Transform* t = r.try_get<Transform>(unit);
  Waypoint* wp = r.try_get<Waypoint>(unit);
  if (inf == nullptr || t == nullptr || wp == nullptr) return;
  // The pause from the previous walk blocks a new one unless the unit is retaliating.
  // infantry_attack_step sets it to 0 before calling so that its walk goes through.
  if (retaliation == 0 && inf->approach_delay != 0) return;
  const std::uint8_t g = inf->wander_chance;
  // A higher wander_chance gives a shorter pause: 40 gives 63 - 20 = 43, while 127 would give 0
  // and is raised to 15.
  inf->approach_delay = g < 128 ? static_cast<std::uint8_t>(std::max(63 - g / 2, 15)) : 15;
  const Entity leader = group_leader_or_self(r, unit);
  if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(leader); order != nullptr && order->kind == 2) {
    const Entity target = order->target;
    const Transform* tt = r.valid(target) ? r.try_get<Transform>(target) : nullptr;
    if (tt != nullptr && !r.all_of<Dying>(target)) {
      if (r.all_of<Cannon>(target)) {
        inf->approach_delay = 127;
      } else {
        const std::int64_t dx = static_cast<std::int64_t>(tt->x) - t->x;
        const std::int64_t dy = static_cast<std::int64_t>(tt->y) - t->y;
        const std::int64_t s = dx * dx + dy * dy;
        // From about 224 pixels the pause grows with the squared distance: 50000 gives 10 + 10 =
        // 20, and the cap of 117 keeps the sum at 127 or less. Nearer targets keep the pause set
        // above.
        if (s >= 50000) inf->approach_delay = static_cast<std::uint8_t>(std::min<std::int64_t>(s / 5000, 117) + 10);
      }
    }
  }
  const MapPoint p{t->x, t->y};
  const bool minion = r.all_of<Minion>(unit);
  const OwnerTeam* owner = r.try_get<OwnerTeam>(unit);
  const bool computer = owner != nullptr && is_ai_team(r, owner->team);
  // A leader plans a route, except one that is retaliating for a team not run by the computer.
  // That leader and all minions take the straight segment further down.
  if (!minion && (retaliation == 0 || computer)) {
    cancel_move_orders(world, unit);
    const MapPoint goal{x - 8, y - 8};
    std::vector<MapPoint> route = plan_vehicle_route(world, unit, goal);
    // Without a planned route the goal becomes the single node, so route.front() below is valid.
    if (route.empty()) route.push_back(goal);
    PathFollow& path = get_or_add<PathFollow>(r, unit);
    path.nodes.clear();
    for (const MapPoint& m : route) path.nodes.push_back(PathNode{m.x, m.y});
    path.next = 0;
    r.emplace_or_replace<DosRoadOrder>(unit, DosRoadOrder{goal.x, goal.y});
    Waypoint& w = r.get<Waypoint>(unit);
    w.x = route.front().x;
    w.y = route.front().y;
    w.active = 1;
    w.mode = 0;
    DosInfantry& i = r.get<DosInfantry>(unit);
    i.action_code = kWalkingState;
    i.moving = 0;
    // infantry_attack_upkeep reads this mark when a volley ends: set, the unit goes back to
    // walking; cleared by infantry_fire_step, it goes back to attacking.
    i.byte_39 = 1;
    if (route.front().x != p.x || route.front().y != p.y) {
      face_point(r, unit, p, route.front());
      turn_group_formation(world, unit, p, route.front());
    }
    return;
  }
  // The straight walk replaces the routed one, so what is left of a route search or road order
  // must go first.
  r.remove<PathPending>(unit);
  r.remove<DosRoadOrder>(unit);
  DosWalkSegment s;
  s.start_x = s.current_x = p.x;
  s.start_y = s.current_y = p.y;
  // A zero difference still gets a step, which does no harm: the minor length is then 0, the error
  // does not fall below 0 and that axis is not moved.
  s.step_x = x > p.x ? 1 : -1;
  s.step_y = y < p.y ? -1 : 1;
  const std::int32_t ax = std::abs(x - p.x);
  const std::int32_t ay = std::abs(y - p.y);
  s.x_major = ax >= ay ? 1 : 0;
  s.major = std::max(ax, ay);
  s.minor = std::min(ax, ay);
  s.error = s.major / 2;
  s.steps_left = std::max(s.major / 16, 1);
  s.active = 1;
  // The segment ends one sixteenth of the way along the line, at least one pixel out.
  std::int32_t cx = p.x, cy = p.y, err = s.error;
  // For 100 across and 40 down the error starts at 50 and six steps are taken; the second and
  // fourth are diagonal, so the segment ends 6 across and 2 down. A line of length 0 takes no
  // step.
  for (std::int32_t i = 0, n = std::min(s.steps_left, s.major); i < n; ++i) {
    err -= s.minor;
    if (err < 0) {
      cx += s.step_x;
      cy += s.step_y;
      err += s.major;
    } else if (s.x_major != 0) {
      cx += s.step_x;
    } else {
      cy += s.step_y;
    }
  }
  s.target_x = cx;
  s.target_y = cy;
  if (r.all_of<DosWalkSegment>(unit)) {
    r.replace<DosWalkSegment>(unit, s);
  } else {
    r.emplace<DosWalkSegment>(unit, s);
  }
  // The waypoint gets the end of the short segment, not the firing spot, while the unit faces the
  // full goal below.
  Waypoint& w = r.get<Waypoint>(unit);
  w.x = cx;
  w.y = cy;
  w.active = 1;
  DosInfantry& i = r.get<DosInfantry>(unit);
  i.action_code = kWalkingState;
  i.moving = 1;
  i.byte_39 = 1;
  const MapPoint goal{x, y};
  if (x != p.x || y != p.y) face_point(r, unit, p, goal);
  if (!minion) turn_group_formation(world, unit, p, goal);
}

// Uses up the attack order: the target is copied out before the removal frees the record. To run
// again it needs a new order, which infantry_attack_upkeep places while the approach lasts.
bool infantry_attack_step(World& world, Entity unit) {
  Registry& r = world.registry;
  const DosAttackOrder* order = r.try_get<DosAttackOrder>(unit);
  if (order == nullptr) return false;
  const auto t = static_cast<Entity>(static_cast<std::uint32_t>(order->target));
  r.remove<DosAttackOrder>(unit);
  DosInfantry* inf = r.try_get<DosInfantry>(unit);
  Waypoint* wp = r.try_get<Waypoint>(unit);
  const Transform* ut = r.try_get<Transform>(unit);
  if (inf == nullptr || wp == nullptr || ut == nullptr) return false;
  inf->attack_target = order_target_value(t);
  if (r.remove<DosItemOrder>(unit) != 0) inf->pickup_kind = 0;
  CombatTarget* ct = r.try_get<CombatTarget>(unit);
  if (is_hostile_target(r, unit, t)) {
    r.remove<DosGroupRoute>(group_leader_or_self(r, unit));
    if (wp->route_kind == 1) {
      r.emplace_or_replace<DosRouteBonus>(unit);
    } else {
      r.remove<DosRouteBonus>(unit);
    }
    clear_approach(r, unit);
    const Transform target = r.get<Transform>(t);
    const Transform self = r.get<Transform>(unit);
    const std::int32_t d2 = sq16(target.x - self.x) + sq16(target.y - self.y);
    const std::uint8_t retaliation = ct != nullptr ? ct->engaged : 0;
    // Within 32 pixels (1024 squared) the unit sidesteps by -4..3 pixels on each axis; a draw
    // ending in 5 gives +1. Both draws are made even when the unit is already attacking and stays
    // put.
    if (d2 <= 1024) {
      const std::uint32_t r1 = dos_rng_next(world, kSideStepFirstSite);
      const std::uint32_t r2 = dos_rng_next(world, kSideStepSecondSite);
      r.get<Waypoint>(unit).mode = 0;
      if (r.get<DosInfantry>(unit).action_code != kAttackState) {
        r.get<DosInfantry>(unit).approach_delay = 0;
        walk_to_firing_spot(world, unit, self.x + static_cast<std::int32_t>(r2 & 7) - 4,
                            self.y + static_cast<std::int32_t>(r1 & 7) - 4, retaliation);
      }
    } else if (!target_within_range(world, unit, t)) {
      r.get<DosInfantry>(unit).approach_delay = 0;
      walk_to_firing_spot(world, unit, target.x, target.y, retaliation);
    }
    // Must follow the walk, which sets the walking state. The attack state is also what keeps the
    // next close-range step from sidestepping again.
    r.get<DosInfantry>(unit).action_code = kAttackState;
    if (r.remove<DosInfantryFire>(unit) != 0) {
      if (Combat* c = r.try_get<Combat>(unit)) c->firing = 0;
    }
    r.get<Waypoint>(unit).order_code = kResumeAttackEnded;
    return infantry_fire_step(world, unit);
  }
  const Entity leader = group_leader_or_self(r, unit);
  // The target is lost and was the group's own, so the order is removed from the leader and the
  // group stops. Otherwise only this unit's attack ends: a minion halts, and a leader takes up a
  // group walk again.
  if (const DosGroupOrder* g = r.try_get<DosGroupOrder>(leader); g != nullptr && g->kind != 1 && g->target == t) {
    r.remove<DosGroupOrder>(leader);
    inf->attack_flags = 0;
    wp->order_code = 0;
    if (ct != nullptr) ct->active = 0;
    clear_approach(r, unit);
    infantry_halt(world, unit);
    stop_group_in_pose(world, unit);
    return false;
  }
  if (ct != nullptr) ct->engaged = 0;
  inf->attack_flags = 0;
  wp->order_code = 0;
  if (r.all_of<Minion>(unit)) {
    if (ct != nullptr) ct->active = 0;
    clear_detour_orders(r, unit);
    r.remove<DosInfantryFire>(unit);
    empty_path(r, unit);
    halt_walk(world, unit);
    return true;
  }
  if (const DosGroupOrder* g = r.try_get<DosGroupOrder>(unit); g != nullptr && g->kind == 1) {
    reissue_group_move(r, unit, kResumeWalk, *g);
  }
  return false;
}

bool infantry_fire_step(World& world, Entity unit) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry, Transform, Waypoint>(unit)) return false;
  const Entity t = attack_target_of(r, unit);
  bool stop = !is_hostile_target(r, unit, t);
  if (!stop) {
    const CombatTarget* ct = r.try_get<CombatTarget>(unit);
    // An engaged unit drops its target under stricter tests than the plain range check further
    // down, which merely reports failure and keeps the target.
    if (ct != nullptr && ct->engaged == 1) {
      const Transform u = r.get<Transform>(unit);
      const Transform v = r.get<Transform>(t);
      const std::int32_t dx = static_cast<std::int8_t>((u.x - v.x) >> 4);
      const std::int32_t dy = static_cast<std::int8_t>((u.y - v.y) >> 4);
      const std::int32_t s = dx * dx + dy * dy;
      // Finds the distance in tiles, roughly rounded and at least 1: for 25 the test holds at 4 *
      // 5 = 20 and fails at 5 * 6 = 30, which gives 5. A tile takes two range steps, so range 100
      // with its 12 steps reaches 6 tiles.
      std::int32_t n = 1;
      while (n * (n + 1) <= s) ++n;
      const Combat* combat = r.try_get<Combat>(unit);
      const std::int32_t reach = combat != nullptr ? static_cast<std::int32_t>(std::floor(combat->range)) >> 3 : 0;
      stop = s >= 1024 || n > 31 || reach < 2 * n || !line_of_sight(world, unit, t);
    }
  }
  if (!stop) {
    // Too far away is no reason to give up: the target and the approach are left as they are.
    if (!target_within_range(world, unit, t)) return false;
    clear_approach(r, unit);
    r.emplace_or_replace<DosRouteBonus>(unit);
    const Entity member = nearest_target_group_member(r, unit, t);
    if (member == kNullEntity) return false;
    r.get<DosInfantry>(unit).byte_39 = 0;
    const Entity leader = group_leader_or_self(r, unit);
    // The whole squad is pointed at the member being shot at, which may differ from the unit's own
    // attack target.
    get_or_add<SquadCombat>(r, leader).target = member;
    if (SquadTimers* timers = r.try_get<SquadTimers>(leader)) timers->hold = 0.0f;
    infantry_open_fire(world, unit, member);
    return true;
  }
  const CombatTarget* held = r.try_get<CombatTarget>(unit);
  // Read before the marks are cleared, because it decides two things below: an unengaged unit
  // gains experience, and a unit whose mark was 1 skips the idle step and the spreading.
  const std::uint8_t m = held != nullptr ? held->engaged : 0;
  if (m == 0) gain_group_experience(world, unit);
  if (CombatTarget* c = r.try_get<CombatTarget>(unit)) {
    c->engaged = 0;
    c->active = 0;
  }
  r.get<DosInfantry>(unit).attack_flags = 0;
  // Cleared first so that return_to_group_order finds no order of the unit's own and goes straight
  // to the group order.
  r.get<Waypoint>(unit).order_code = 0;
  const Transform here = r.get<Transform>(unit);
  return_to_group_order(world, unit, here.x, here.y);
  clear_detour_orders(r, unit);
  r.remove<DosInfantryFire>(unit);
  empty_path(r, unit);
  halt_walk(world, unit);
  if (m == 1) return true;
  infantry_idle_step(world, unit);
  if (r.all_of<Minion>(unit)) return true;
  // The leader's squad spreads out, each minion a diagonal pixel from where it stands.
  std::vector<Entity> minions;
  // The minions are collected before any of them moves, because halting and walking may change the
  // storages behind the list.
  for (const Entity e : group_minions_sorted(r, unit)) {
    if (r.all_of<DosInfantry, Transform, Waypoint>(e)) minions.push_back(e);
  }
  for (const Entity e : minions) {
    if (!r.valid(e)) continue;
    const std::int32_t saved = world.trace_actor;
    // The draws below are traced under the minion's slot, and the saved value has to come back
    // after each minion. One without a slot is traced under the current actor.
    if (const DosActorSlot* slot = r.try_get<DosActorSlot>(e)) world.trace_actor = slot->slot;
    infantry_halt(world, e);
    const std::uint32_t d1 = dos_rng_next(world, kSpreadFirstSite);
    const std::uint32_t d2 = dos_rng_next(world, kSpreadSecondSite);
    if (const Transform* p = r.try_get<Transform>(e)) {
      const std::int32_t ny = (d1 & 2) != 0 ? p->y + 1 : p->y - 1;
      const std::int32_t nx = (d2 & 2) != 0 ? p->x + 1 : p->x - 1;
      // A minion that cannot walk has still been halted and has used its two draws, so the draw
      // sequence does not depend on this test.
      if (is_infantry_walker(r, e)) infantry_walk_to(world, e, nx, ny, r.get<Waypoint>(e).mode, kWalkingState);
    }
    world.trace_actor = saved;
  }
  return true;
}

void infantry_attack_upkeep(World& world, Entity unit, std::int32_t x0, std::int32_t y0, std::int32_t step,
                            bool arrived) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry>(unit)) return;
  const Waypoint* wp = r.try_get<Waypoint>(unit);
  const bool a = wp != nullptr && wp->active != 0;
  const bool p = r.all_of<PathPending>(unit);
  const bool idle = r.get<DosInfantry>(unit).action_code == 0;
  bool seek = false;
  bool restart = false;
  // With an active waypoint the unit looks around unless it has arrived or is idle with a path
  // pending. With neither waypoint nor pending path the approach has run out and must restart.
  if (a) {
    seek = !arrived && !(p && idle);
  } else if (!p) {
    restart = true;
  } else {
    seek = !arrived && !idle;
  }
  if (seek) infantry_seek_pickup_or_target(world, unit);
  // The search may have changed the unit, so its record is checked again and the firing state is
  // read only afterwards.
  if (!r.all_of<DosInfantry>(unit)) return;
  if (restart) {
    r.get<DosInfantry>(unit).moving = 0;
    r.remove<DosWalkSegment>(unit);
  }
  DosInfantry& inf = r.get<DosInfantry>(unit);
  const bool firing = r.all_of<DosInfantryFire>(unit);
  if (p && !firing) {
    inf.action_code = kWalkingState;
    inf.resume_to_fire = 1;
    return;
  }
  // Ends the volley and picks the next state from the walk mark, without touching the pause or the
  // attack order.
  if (firing) {
    r.remove<DosInfantryFire>(unit);
    r.get<DosInfantry>(unit).action_code = r.get<DosInfantry>(unit).byte_39 != 0 ? kWalkingState : kAttackState;
    return;
  }
  inf.action_code = kAttackState;
  const Transform* t = r.try_get<Transform>(unit);
  // infantry_attack_step removes its order on each run, so the order must be placed again for the
  // step to repeat.
  auto reorder = [&] {
    const Entity target = attack_target_of(r, unit);
    r.emplace_or_replace<DosAttackOrder>(unit, DosAttackOrder{order_target_value(target)});
    if (Waypoint* w = r.try_get<Waypoint>(unit)) w->order_code = kResumeAttack;
  };
  if (step != 0 && !restart && t != nullptr && t->x == x0 && t->y == y0) {
    reorder();  // stuck: the attack step runs again next turn
    return;
  }
  if (restart) reorder();
  DosInfantry& again = r.get<DosInfantry>(unit);
  // While the pause lasts, an order placed by the restart stays and the attack step can run again.
  // At 0 the order is removed at once, even one placed just above, and the approach ends.
  if (again.approach_delay > 0) {
    --again.approach_delay;
  } else {
    r.remove<DosAttackOrder>(unit);
    if (Waypoint* w = r.try_get<Waypoint>(unit)) w->order_code = kResumeAttackEnded;
  }
}

}  // namespace vorn
