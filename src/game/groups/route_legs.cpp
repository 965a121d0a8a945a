// Infantry route legs and arrival.
#include "game/groups/route_legs.hpp"
#include "game/hulls/boarding.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/hostility.hpp"
#include "game/groups/formation.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/movement/walk_seams.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Decides where an infantry robot walks next, what it does on arrival and what a new leader
// inherits. The legs come from components on the robot, tried in a fixed order: detour, fort
// assault, route, then formation slot. Arrival first clears the walking state, then settles
// boarding or a pickup, and after that advances the route or sends a member back to its slot. A
// leg toward a detour, fort or route node picked by infantry_next_leg starts only while the
// Waypoint is inactive. Component pointers are good only until a component is added or removed, so
// values are copied or looked up again around such steps.
constexpr std::uint8_t kWalking = 2;
constexpr std::uint8_t kTakingSlot = 7;
constexpr std::uint8_t kRunMode = 4;
constexpr std::int8_t kHeldAttack = -5;  // 251
constexpr std::int8_t kAttackOrder = 5;
constexpr std::uint8_t kFlagReached = 85;
// Squared pixels, compared with a strict less-than: an offset of (31, 0) gives 961 and is near,
// (32, 0) gives 1024 and is not.
constexpr std::int64_t kNearSlot = 32 * 32;
constexpr std::int32_t kSlotStep = 8;
// Trace ids of the idle start of a successor that was taking its slot.
constexpr std::uint32_t kSuccessorIdleFirst = 452275;
constexpr std::uint32_t kSuccessorIdleSecond = 452303;

// Builds without NDEBUG (the test builds) check a leader handed in against a fresh look-up.
#ifndef NDEBUG
constexpr bool kCheckHeldLeader = true;
#else
constexpr bool kCheckHeldLeader = false;
#endif

bool at_point(const Transform& t, MapPoint p) { return t.x == p.x && t.y == p.y; }

// One leg toward p, unless a waypoint is already being walked to.
void start_leg(World& world, Entity e, MapPoint p) {
  Registry& r = world.registry;
  Waypoint& wp = r.get<Waypoint>(e);
  // Callers return after this call as if the leg had begun, so an active waypoint simply keeps its
  // old goal and the node is offered again by a later call.
  if (wp.active != 0) return;
  wp.x = p.x;
  wp.y = p.y;
  wp.active = 1;
  // Ends a run left over from taking a slot, unless keeps_walk_mode holds the mode.
  if (!keeps_walk_mode(r, e)) wp.mode = 0;
  r.get<DosInfantry>(e).action_code = kWalking;
  const Transform at = std::as_const(r).get<Transform>(e);
  if (Heading* h = r.try_get<Heading>(e)) h->direction = heading_of_octant(octant_of(MapPoint{at.x, at.y}, p));
  // Members take their places from the leader's formation, so only a robot without a Minion record
  // may turn it.
  if (!r.all_of<Minion>(e)) turn_group_formation(world, e, MapPoint{at.x, at.y}, p);
}

// Back to the formation kind the robot had before its detour or road stretch.
void restore_formation_kind(Registry& r, Entity e) {
  // The formation record sits on the leader; a member ending its own detour must not change the
  // group's kind.
  if (r.all_of<Minion>(e)) return;
  if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->kind = f->saved_kind;
}

std::int32_t sq16(std::int32_t v) {
  // The difference wraps to 16 bits before squaring: 65546 becomes 10 and yields 100.
  const std::int32_t s = static_cast<std::int16_t>(v);
  return s * s;
}

bool route_nodes_left(const Registry& r, Entity e) {
  const PathFollow* path = r.try_get<PathFollow>(e);
  // A missing record and an index at the end both count as no route, since a finished route may be
  // left behind empty.
  return path != nullptr && path->next < path->nodes.size();
}

// A minion with a slot goes back to it once its own legs are done.
void rejoin_slot_unless_routed(World& world, Entity e, bool on_route) {
  const Minion* m = std::as_const(world.registry).try_get<Minion>(e);
  // Member number 0 means the robot has no slot to return to.
  if (m == nullptr || on_route || m->member == 0) return;
  infantry_next_leg(world, e, 0);
}

}  // namespace

void infantry_next_leg(World& world, Entity e, std::int32_t force) { infantry_next_leg(world, e, force, HeldRobot{}); }

void infantry_next_leg(World& world, Entity e, std::int32_t force, const HeldRobot& held, const HeldLeader* held_leader) {
  Registry& r = world.registry;
  // Most calls come from robots standing in their slots and only read: the look-ups stay read-only
  // until something is written, so that the sighting index is not sent to compare the position.
  const Registry& cr = r;
  const Transform* position = held_or_find(held.transform, cr, e);
  const DosInfantry* inf = held_or_find(held.infantry, cr, e);
  const Waypoint* wp = held_or_find(held.waypoint, cr, e);
  // While a path is pending no leg is chosen, not even the way to the slot.
  if (position == nullptr || inf == nullptr || wp == nullptr || r.all_of<PathPending>(e)) return;
  const Transform at = *position;
  // The records above stay good while no component is added or removed anywhere.
  const std::uint64_t entry_layout = r.layout_changes();
  std::uint64_t layout = entry_layout;
  // Call this after any step that may add or remove components and before using inf or wp again.
  // It looks both up afresh when the layout has changed and returns false when a needed record is
  // gone. The copied position is not refreshed.
  const auto current = [&] {
    if (r.layout_changes() == layout) return true;
    layout = r.layout_changes();
    inf = cr.try_get<DosInfantry>(e);
    wp = cr.try_get<Waypoint>(e);
    return inf != nullptr && wp != nullptr && cr.all_of<Transform>(e);
  };

  if (DosDetour* detour = r.try_get<DosDetour>(e)) {
    if (const std::optional<MapPoint> node = first_node_off(detour->nodes, detour->next, MapPoint{at.x, at.y})) {
      start_leg(world, e, *node);
      return;
    }
    // A used-up detour does not end the call: the removal changes the layout, and the sources
    // below are tried at once.
    r.remove<DosDetour>(e);
    restore_formation_kind(r, e);
  }

  if (const DosFortAssault* fort = r.try_get<DosFortAssault>(e)) {
    // The assault has two legs. With the fort at (100, 200) and an offset of 16, the robot first
    // walks to (100, 216); standing there, it drops the record and heads for (100, 200).
    MapPoint target{fort->x, fort->y + fort->y_offset};
    if (at_point(at, target)) {
      // The second target must be read before the removal, because fort points into the removed
      // record.
      target = MapPoint{fort->x, fort->y};
      r.remove<DosFortAssault>(e);
    }
    if (!at_point(at, target)) start_leg(world, e, target);
    return;
  }

  if (const PathFollow* seen = cr.try_get<PathFollow>(e); seen != nullptr && seen->next < seen->nodes.size()) {
    PathFollow* path = r.try_get<PathFollow>(e);
    const PathNode& indexed = path->nodes[path->next];
    // At most one node is passed per call. If the following node lies on the same point, no leg
    // starts and the next call steps over it.
    if (indexed.x == at.x && indexed.y == at.y) ++path->next;
    if (path->next < path->nodes.size()) {
      const PathNode n = path->nodes[path->next];
      if (n.x != at.x || n.y != at.y) start_leg(world, e, MapPoint{n.x, n.y});
      return;
    }
    // The record is emptied rather than removed, so the layout stays the same and the held
    // pointers remain usable.
    path->nodes.clear();
    path->next = 0;
  }

  // The Minion record, its leader and the leader's formation are looked up once here and handed to
  // the slot: removing a route record moves no Minion.
  const Minion* minion =
      held.minion_held && r.layout_changes() == entry_layout ? held.minion : cr.try_get<Minion>(e);
  // If this really removes a record, the layout changes and the leader handed in by the caller is
  // looked up again below.
  if (minion == nullptr) r.remove<DosGroupRoute>(e);
  // The caller's leader and formation stand while nothing was added or removed since it found
  // them and the Minion record names the same leader.
  const bool leader_held = held_leader != nullptr && r.layout_changes() == entry_layout &&
                           (minion != nullptr ? minion->leader : kNullEntity) == held_leader->named;
  const Entity leader = leader_held ? held_leader->leader : group_leader_of(r, e, minion);
  if (leader == kNullEntity) return;
  const DosGroupFormation* f = leader_held ? held_leader->formation : cr.try_get<DosGroupFormation>(leader);
  if (kCheckHeldLeader && leader_held &&
      (leader != group_leader_of(r, e, minion) || f != cr.try_get<DosGroupFormation>(leader))) {
    throw std::logic_error("infantry next leg: kept answer went stale");
  }
  if (f == nullptr || f->reform_countdown != 0) return;
  // Members run while the group is re-forming and otherwise use mode 0.
  const std::uint8_t ch = f->reform != 0 ? kRunMode : 0;
  // inf is passed on only if nothing was added or removed since it was found; otherwise null goes
  // in place of a stale pointer.
  const std::optional<MapPoint> slot =
      formation_slot_of(world, e, static_cast<std::uint32_t>(force), minion, minion != nullptr ? f : nullptr,
                        r.layout_changes() == layout ? inf : nullptr);
  // Only a boarding start adds or removes records: without one the records checked above are there.
  if (!current()) return;
  // The records are written only where a value changes: a robot holding its slot rewrites the same
  // mode and state every pass.
  if (!slot) {
    if (wp->mode != ch) r.get<Waypoint>(e).mode = ch;
    return;
  }
  // Unlike a walk order, taking a slot drops the target even when it is held.
  if (stop_infantry_fire(r, e)) {
    if (Combat* combat = r.try_get<Combat>(e)) combat->firing = 0;
    if (CombatTarget* target = r.try_get<CombatTarget>(e)) target->active = 0;
    if (!current()) return;
  }
  const std::int64_t dx = slot->x - at.x;
  const std::int64_t dy = slot->y - at.y;
  // The direct way needs bit 0 of force clear and a short distance: an offset of (20, 20) gives
  // 800 and qualifies, (24, 24) gives 1152 and takes the long way below.
  if ((force & 1) == 0 && dx * dx + dy * dy < kNearSlot) {
    if (wp->mode != ch) r.get<Waypoint>(e).mode = ch;
    const bool on_slot = at_point(at, *slot);
    if (inf->action_code != kTakingSlot || (on_slot && inf->in_slot != 1)) {
      DosInfantry& taking = r.get<DosInfantry>(e);
      taking.action_code = kTakingSlot;
      if (on_slot) taking.in_slot = 1;
    }
    if (on_slot) return;
    infantry_walk_to(world, e, slot->x, slot->y, ch, kTakingSlot);
    // The offset measured before the walk decides: within 5 pixels on both axes the robot already
    // counts as in its slot, so (5, 3) does and (6, 0) does not.
    if (std::max(std::abs(dx), std::abs(dy)) > 5 || !current()) return;
    if (inf->in_slot != 1) r.get<DosInfantry>(e).in_slot = 1;
    return;
  }
  cancel_move_orders(world, e);
  // For a slot at (100, 100) the node is (92, 92). Once it is reached the route is used up, and a
  // call without bit 0 finds the slot 128 squared pixels away and walks straight in.
  const PathNode node{slot->x - kSlotStep, slot->y - kSlotStep};
  r.emplace_or_replace<PathFollow>(e, PathFollow{{node}, 0});
  infantry_walk_to(world, e, node.x, node.y, kRunMode, kWalking);
  // Looked up anew because adding the route may have changed the layout.
  r.get<DosInfantry>(e).in_slot = 0;
}

// Unlike infantry_next_leg this ignores fort assaults and slots. It passes at most one detour node
// and one route node per call, and a detour that ends here gives way to the route in the same
// call.
bool follow_route_step(World& world, Entity e) {
  Registry& r = world.registry;
  if (!has_walk_components(r, e)) return false;
  const Transform at = std::as_const(r).get<Transform>(e);
  std::optional<MapPoint> node;
  if (DosDetour* detour = r.try_get<DosDetour>(e)) {
    if (detour->next < detour->nodes.size()) {
      const PathNode& indexed = detour->nodes[detour->next];
      if (indexed.x == at.x && indexed.y == at.y) ++detour->next;
    }
    if (detour->next < detour->nodes.size()) {
      node = MapPoint{detour->nodes[detour->next].x, detour->nodes[detour->next].y};
    } else {
      r.remove<DosDetour>(e);
      restore_formation_kind(r, e);
    }
  }
  if (!node) {
    if (PathFollow* path = r.try_get<PathFollow>(e); path != nullptr && path->next < path->nodes.size()) {
      const PathNode& indexed = path->nodes[path->next];
      if (indexed.x == at.x && indexed.y == at.y) {
        ++path->next;
        // Only reaching a node of the route itself clears this; passing a detour node leaves it
        // alone.
        if (DosPathBump* bump = r.try_get<DosPathBump>(e)) bump->detour = 0;
      }
      if (path->next < path->nodes.size()) {
        node = MapPoint{path->nodes[path->next].x, path->nodes[path->next].y};
      } else {
        path->nodes.clear();
        path->next = 0;
      }
    }
  }
  if (!node) {
    // A leader with nothing left to walk loses its group route mark, while a member's mark is left
    // untouched.
    if (!r.all_of<Minion>(e)) r.remove<DosGroupRoute>(e);
    return false;
  }
  // When the next node is the robot's own position nothing starts, yet the result is still true,
  // so the caller does not send the robot to its slot.
  if (!at_point(at, *node)) walk_toward_node(world, e, *node, false);
  return true;
}

void infantry_arrived(World& world, Entity e) {
  Registry& r = world.registry;
  DosInfantry* inf = r.try_get<DosInfantry>(e);
  if (inf == nullptr) return;
  // Kept in a local because the field is cleared further down while the later branches still need
  // the old kind.
  const std::uint8_t h = inf->pickup_kind;
  const Entity u{static_cast<std::uint32_t>(inf->pickup_target)};
  inf->action_code = 0;
  inf->moving = 0;
  const std::uint8_t boarding = inf->boarding;
  if (!r.all_of<Minion>(e)) {
    // A leader's arrival ends the re-forming, which also stops members from being given run mode
    // for their slots.
    if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->reform = 0;
  }
  r.remove<ShellDodging>(e);

  // Boarding has three outcomes: on the formation's lead point it starts; elsewhere it stays as it
  // is while the target still has an item slot; failing both, the holds are released and the
  // stowed members die.
  if (boarding == 1) {
    const Entity leader = group_leader_of(r, e);
    const DosGroupFormation* f = leader != kNullEntity ? r.try_get<DosGroupFormation>(leader) : nullptr;
    const Transform* at = std::as_const(r).try_get<Transform>(e);
    if (f != nullptr && at != nullptr && at->x == f->lead_point_x && at->y == f->lead_point_y) {
      start_boarding(world, e);
      return;
    }
    if (item_slot_of(r, u) >= 0) return;
    release_boarding_holds(world, e);
    kill_stowed_members(world, e);
    return;
  }

  bool go_on_along_route = false;  // the pickup target is gone or still out of reach
  if (h != 0 && inf->pickup_target != -1) {
    std::optional<MapPoint> point;
    const Flag* flag = r.valid(u) ? r.try_get<Flag>(u) : nullptr;
    if (flag != nullptr) {
      if (flag->countdown != 0) return;
      if (const TileFootprint* tiles = r.try_get<TileFootprint>(u)) {
        // Tiles are 16 pixels wide, so tile (3, 5) becomes the point (48, 80).
        point = MapPoint{tiles->tile_x * 16, tiles->tile_y * 16};
      }
    } else if (const DosItem* item = r.valid(u) ? r.try_get<DosItem>(u) : nullptr) {
      point = MapPoint{item->x, item->y};
    }
    const Transform* at = std::as_const(r).try_get<Transform>(e);
    // The reach is 20 pixels, inclusive: an offset of (12, 16) gives exactly 400 and counts, (13,
    // 16) gives 425 and does not. A target that no longer exists has no point and also sends the
    // robot onward.
    if (!point || at == nullptr || sq16(point->x - at->x) + sq16(point->y - at->y) > 400) {
      go_on_along_route = true;
    } else if (flag != nullptr) {
      r.get<Flag>(u).countdown = kFlagReached;
      // An item order for some other target survives reaching this flag.
      if (const DosItemOrder* order = r.try_get<DosItemOrder>(e); order != nullptr && order->target == u) {
        r.remove<DosItemOrder>(e);
      }
      return;
    }
  }
  if (go_on_along_route) {
    const bool v = follow_route_step(world, e);
    rejoin_slot_unless_routed(world, e, v);
    return;
  }

  r.get<DosInfantry>(e).pickup_kind = 0;
  if (r.all_of<CombatTarget>(e) && h == 0) {
    if (Waypoint* wp = r.try_get<Waypoint>(e); wp != nullptr && wp->order_code == kHeldAttack) {
      // The held attack becomes an active one only when neither route nodes nor a detour remain.
      if (!route_nodes_left(r, e) && !r.all_of<DosDetour>(e)) {
        set_attack_order(r, e, static_cast<std::int32_t>(to_integral(attack_target_of(r, e))));
        r.get<Waypoint>(e).order_code = kAttackOrder;
      }
      return;
    }
  }
  // h still has the kind from before the clearing, so a robot that reached an item stops here
  // instead of walking on.
  if (h != 0) return;
  if (const CombatTarget* target = r.try_get<CombatTarget>(e); target != nullptr && (target->active & 1) != 0) return;
  const bool v = follow_route_step(world, e);
  const Minion* m = r.try_get<Minion>(e);
  if (m == nullptr || v || m->member == 0) return;
  // The removal is also the test: it returns 0 when there was no such record, and otherwise uses
  // the mark up so that it counts for one arrival only.
  if (r.remove<DosTempNodeWalk>(e) == 0) {
    infantry_next_leg(world, e, 0);
    return;
  }
  const DosGroupFormation* f = leader_formation_of(r, e);
  if (f != nullptr && (f->reform & 1) != 0) {
    infantry_next_leg(world, e, 0);
    return;
  }
  const std::optional<MapPoint> slot = formation_slot_of(world, e, 1);
  if (!slot || !is_infantry_walker(r, e)) return;
  const Transform at = std::as_const(r).get<Transform>(e);
  // This return to the slot keeps the waypoint's present mode, where infantry_next_leg would set
  // it from the re-forming state.
  if (!at_point(at, *slot)) infantry_walk_to(world, e, slot->x, slot->y, r.get<Waypoint>(e).mode, kWalking);
}

void hand_over_leader_orders(World& world, Entity old_leader, Entity new_leader) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry, Waypoint, Transform>(new_leader)) return;
  if (DosGroupFormation* f = r.try_get<DosGroupFormation>(new_leader)) f->reform = 0;
  const bool old_valid = r.valid(old_leader);
  std::vector<PathNode> nodes;
  std::optional<DosFortAssault> fort;
  if (old_valid) {
    if (const PathFollow* path = r.try_get<PathFollow>(old_leader); path != nullptr && path->next < path->nodes.size()) {
      // Only unwalked nodes are copied, and the index restarts at 0: from A, B, C, D with next at
      // 2 the successor gets C, D. The copy comes first because the changes below touch the same
      // component storage.
      nodes.assign(path->nodes.begin() + path->next, path->nodes.end());
    }
    if (const DosFortAssault* a = r.try_get<DosFortAssault>(old_leader)) fort = *a;
  }
  // The successor's own legs go even when the old leader no longer exists. The old leader's detour
  // is not passed on.
  r.remove<PathFollow>(new_leader);
  r.remove<DosDetour>(new_leader);
  r.remove<DosFortAssault>(new_leader);
  if (!nodes.empty()) r.emplace<PathFollow>(new_leader, PathFollow{std::move(nodes), 0});
  if (fort) r.emplace<DosFortAssault>(new_leader, *fort);
  if (old_valid) {
    if (const DosInfantry* old_inf = r.try_get<DosInfantry>(old_leader)) {
      const std::uint8_t flags = old_inf->attack_flags;
      r.get<DosInfantry>(new_leader).attack_flags = flags;
      if (flags == 1 && r.all_of<CombatTarget>(old_leader) && r.all_of<CombatTarget>(new_leader)) {
        r.get<CombatTarget>(new_leader).target = r.get<CombatTarget>(old_leader).target;
      }
      if (const DosAttackOrder* order = r.try_get<DosAttackOrder>(old_leader)) {
        set_attack_order(r, new_leader, order->target);
      } else {
        // Without an attack order on the old leader, the successor loses its own too.
        r.remove<DosAttackOrder>(new_leader);
      }
    }
    if (const Waypoint* old_wp = r.try_get<Waypoint>(old_leader)) {
      const Waypoint from = *old_wp;
      Waypoint& wp = r.get<Waypoint>(new_leader);
      // Only the order fields move over; position, mode and active state stay the successor's, so
      // a walk in progress is not redirected.
      wp.order_code = from.order_code;
      wp.order_x = from.order_x;
      wp.order_y = from.order_y;
      wp.route_kind = from.route_kind;
    }
  }
  // A leader has no slot to take, so that walk is cut off. Clearing the active waypoint matters,
  // since start_leg would otherwise refuse the first leg of the inherited route.
  if (r.get<DosInfantry>(new_leader).action_code == kTakingSlot) {
    infantry_start_idle(world, new_leader, kSuccessorIdleFirst, kSuccessorIdleSecond);
    r.get<DosInfantry>(new_leader).moving = 0;
    r.get<Waypoint>(new_leader).active = 0;
    r.remove<DosWalkSegment>(new_leader);
  }
}

}  // namespace vorn
