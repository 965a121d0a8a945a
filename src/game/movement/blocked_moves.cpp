// The end of a mover's turn: what a blocked unit does (stop a dodge, slide, fall back on its
// leader, post a path request) and how a free move is applied (position, velocity, the end of a
// walk segment, dust, the walk animation).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "game/groups/group_death.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/groups/route_legs.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/line_walk.hpp"
#include "game/movement/passability.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kMountableKinds[] = {5, 7, 8, 21, 22, 23, 24, 26, 29, 31, 33, 35, 37, 58};

bool is_mountable(std::uint8_t kind) {
  return std::find(std::begin(kMountableKinds), std::end(kMountableKinds), kind) != std::end(kMountableKinds);
}

// Toward the waypoint at the pass speed; standing on it gives no velocity rather than a NaN.
Velocity walk_velocity(const WalkState& w) {
  if (w.length <= 0.0f) return Velocity{};
  return Velocity{w.dx / w.length * w.speed, w.dy / w.length * w.speed};
}

std::int32_t round_px(float v) { return round_to_pixel(v); }

// True while the path has a node ahead that is not the unit's present position. No path, a path
// already used up and standing exactly on the next node all count as off the route.
bool on_route(const Registry& r, Entity e, const Transform& t) {
  const PathFollow* path = r.try_get<PathFollow>(e);
  if (path == nullptr || path->next >= path->nodes.size()) return false;
  const PathNode& n = path->nodes[path->next];
  return n.x != t.x || n.y != t.y;
}

// Ends the dodge, then decides where the unit goes on. A point walk, or a vehicle with a node
// still ahead, is treated as having reached its waypoint, so arrive_at_waypoint picks what
// follows; other units just have their waypoint switched off.
TurnFlow stop_dodge(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  stop_shell_dodge(r, e);
  *turn.velocity = Velocity{};
  const bool vehicle = r.all_of<Vehicle>(e);
  if (r.all_of<DosPointWalk>(e) || (vehicle && on_route(r, e, *turn.transform))) {
    arrive_at_waypoint(turn);
  } else {
    turn.waypoint->active = 0;
  }
  // The calls above may add or remove components, so the turn's pointers must be fetched again
  // before the waypoint is read. If that fails, the turn ends without touching them.
  if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
  const Waypoint& wp = *turn.waypoint;
  // Concerns a vehicle that follows no leader and was left idle, with neither an active waypoint
  // nor an order code. If its group order is of kind 2, the group's target is checked again here,
  // as nothing else in this turn would restart it.
  if (vehicle && wp.active == 0 && wp.order_code == 0 && !r.all_of<Minion>(e)) {
    if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(e); order != nullptr && order->kind == 2) {
      revalidate_group_target(world, e);
    }
  }
  return TurnFlow::kEndKeepVelocity;
}

// Looks for another team's vehicle within 31 pixels of p on both axes, a box rather than a circle.
// Team 0 does not count as hostile. A unit without OwnerTeam is taken as team 0, so vehicles of
// all other teams count against it. A match must also hold an actor slot and not be dying.
bool hostile_vehicle_near(const Registry& r, Entity e, MapPoint p) {
  const OwnerTeam* own = r.try_get<OwnerTeam>(e);
  const std::uint8_t own_team = own != nullptr ? own->team : 0;
  const Storage<Vehicle>* vehicles = r.find_storage<Vehicle>();
  const Storage<Transform>* transforms = r.find_storage<Transform>();
  const Storage<OwnerTeam>* teams = r.find_storage<OwnerTeam>();
  const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>();
  if (vehicles == nullptr || transforms == nullptr || teams == nullptr || slots == nullptr) return false;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  // Only whether one exists counts, so the cheap distance test goes first.
  for (const Entity other : vehicles->entities()) {
    const Transform* t = transforms->try_get(other);
    if (t == nullptr || std::abs(t->x - p.x) > 31 || std::abs(t->y - p.y) > 31 || other == e) continue;
    const OwnerTeam* team = teams->try_get(other);
    if (team == nullptr || team->team == 0 || team->team == own_team) continue;
    if (!slots->contains(other) || (dying != nullptr && dying->contains(other))) continue;
    return true;
  }
  return false;
}

// A vehicle sliding along what blocked it; false when it cannot and goes on as a blocked unit.
bool try_slide(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const WalkState& w = turn.walk;
  DosPathBump& bump = get_or_add<DosPathBump>(r, e);
  // Tested before the bump wait is touched, so a refusal here leaves the countdown as it was.
  if ((w.blocked_x && near_class66_tile(world, w.x_tile)) || (w.blocked_y && near_class66_tile(world, w.y_tile))) {
    return false;
  }
  // The wait limits how long a unit may keep sliding. With a wait of 8 and a pixel step of 3, the
  // first blocked pass sets 8 and slides, the next two leave 5 and 2 and slide, and the fourth
  // falls below zero, stores 0 and returns false, so the unit asks for a path. Landing exactly on
  // zero ends the slide as well. free_move clears the wait once the unit really advances.
  if (bump.bump_wait != 0) {
    const std::int32_t old = bump.bump_wait;
    const std::int32_t left = old - turn.pixel_step;
    bump.bump_wait = static_cast<std::uint8_t>(std::max(left, 0));
    if (old == turn.pixel_step || left < 0) return false;
  } else {
    DosVehicleSlideFacing& slide = get_or_add<DosVehicleSlideFacing>(r, e);
    // 255 marks a facing not chosen yet. The one stored is two octants on from the heading,
    // wrapped by the mask: heading 7 gives 9 & 7 = 1. A facing already stored is kept.
    if (slide.facing == 255) slide.facing = static_cast<std::uint8_t>((turn.heading->direction + 2) & 7);
    const Vehicle* v = r.try_get<Vehicle>(e);
    r.get<DosPathBump>(e).bump_wait = v != nullptr && v->kind == 0 ? 16 : 8;
  }
  Transform& t = *turn.transform;
  // A blocked axis keeps its present coordinate while the other takes the step, which is what
  // makes this a slide. With both axes blocked p equals the present position: the heading stays
  // and the unit stands still, yet the pass still counts as slid.
  const MapPoint p{w.blocked_x ? t.x : round_px(w.snapped_x), w.blocked_y ? t.y : round_px(w.snapped_y)};
  // Comes after the countdown, so a slide refused because of a hostile vehicle has still used up
  // part of the wait.
  if (hostile_vehicle_near(r, e, p)) return false;
  turn.report.slid = 1;
  // Vertical movement is tested first and so decides the heading when both coordinates change.
  // Here 0 is right, 2 down, 4 left and 6 up, with y growing downward.
  if (p.y < t.y) {
    turn.heading->direction = 6;
  } else if (p.y > t.y) {
    turn.heading->direction = 2;
  } else if (p.x > t.x) {
    turn.heading->direction = 0;
  } else if (p.x < t.x) {
    turn.heading->direction = 4;
  }
  t.x = p.x;
  t.y = p.y;
  turn.fine->x = static_cast<float>(p.x);
  turn.fine->y = static_cast<float>(p.y);
  // The caller has checked that the segment exists. Its current point must follow the slide or the
  // next step would start from the old place, and the steps taken in this pass are added back so
  // that the slide does not use up the segment.
  DosWalkSegment& s = r.get<DosWalkSegment>(e);
  s.current_x = p.x;
  s.current_y = p.y;
  s.steps_left += w.steps_taken;
  *turn.velocity = Velocity{};
  return true;
}

void stop_beside_leader(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  turn.waypoint->active = 0;
  // The route, detour and segment go together with the waypoint, so no leftover node or line can
  // set the unit walking again.
  r.remove<PathFollow, DosDetour, DosWalkSegment>(e);
  if (DosInfantry* inf = r.try_get<DosInfantry>(e)) {
    inf->action_code = 0;
  } else {
    turn.animation->sequence = 0;
  }
  *turn.velocity = Velocity{};
}

// A blocked group member: keeps bumping along its line, or after eight bumps stops beside a
// leader in sight or takes its next leg. True when the turn ends here.
bool member_bump(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const DosInfantry* inf = r.try_get<DosInfantry>(e);
  // Units without a leader or a walk segment, those with an item order and robots with bit 0 of
  // run_after_wait set do not bump along; they go straight on to the path request.
  if (!r.all_of<Minion, DosWalkSegment>(e) || has_item_order(r, e) || (inf != nullptr && (inf->run_after_wait & 1) != 0)) {
    return false;
  }
  Waypoint& wp = *turn.waypoint;
  // Each blocked pass with steps left adds one bump, so passes that start with 0 to 7 bumps keep
  // walking and the one that finds 8 takes the branch below.
  if (wp.bumps != 8) {
    DosWalkSegment& s = r.get<DosWalkSegment>(e);
    // A blocked axis is put back to where the unit stands, while a free axis keeps the segment's
    // progress. The transform and fine position are then set from the segment so that all three
    // agree.
    if (turn.walk.blocked_x) s.current_x = turn.transform->x;
    if (turn.walk.blocked_y) s.current_y = turn.transform->y;
    if (s.steps_left > 0) ++wp.bumps;
    wp.active = s.steps_left > 0 ? 1 : 0;
    turn.transform->x = s.current_x;
    turn.transform->y = s.current_y;
    turn.fine->x = static_cast<float>(s.current_x);
    turn.fine->y = static_cast<float>(s.current_y);
    // The heading comes from the whole line, start to target, so being held on one axis does not
    // make the unit turn.
    turn.heading->direction = heading_of_octant(octant_of(MapPoint{s.start_x, s.start_y}, MapPoint{s.target_x, s.target_y}));
    *turn.velocity = wp.active != 0 ? walk_velocity(turn.walk) : Velocity{};
    if (inf == nullptr) turn.animation->sequence = wp.active;
    // This destroys the segment that s refers to, so s must not be used after it.
    if (wp.active == 0) r.remove<PathFollow, DosDetour, DosWalkSegment>(e);
    return true;
  }
  wp.bumps = 0;
  const Entity leader = r.get<Minion>(e).leader;
  // With no living leader on the map, or for a flag runner, there is nobody to stop beside;
  // returning false lets blocked_move post a path request instead.
  if (!r.valid(leader) || !r.all_of<Transform>(leader) || r.all_of<Dying>(leader) || r.all_of<DosFlagRunner>(e)) {
    return false;
  }
  const Transform lt = r.get<Transform>(leader);
  const Transform& t = *turn.transform;
  // Within 95 pixels on both axes the member may stop, provided the tile line to the leader is
  // clear. Near but behind an obstacle it still needs a path, hence the false below.
  if (std::abs(lt.x - t.x) <= 95 && std::abs(lt.y - t.y) <= 95) {
    const PassTable table = unit_passability_table(world, e, false);
    const TileLineContext context{world, unit_grid_for_pass(world, e), table};
    if (tile_line_clear(MapPoint{t.x, t.y}, MapPoint{lt.x, lt.y}, context)) {
      stop_beside_leader(turn);
      return true;
    }
    return false;
  }
  // Too far from the leader: the old route is dropped before the next leg is chosen. The result is
  // still false, so blocked_move carries on and can post a request for the waypoint as it stands
  // after this call.
  drop_path_components(r, e);
  infantry_next_leg(world, e, 0);
  refresh_turn_components(turn);
  return false;
}

void post_path_request(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  Waypoint& wp = *turn.waypoint;
  // The goal is the waypoint unless a route gives a better one. For nodes A, B, C with B next, the
  // DOS pass asks for a way to B and keeps the rest of the route in view, while the other mode
  // asks for C, the far end.
  MapPoint goal{wp.x, wp.y};
  if (!turn.dos_pass) {
    if (const PathFollow* path = r.try_get<PathFollow>(e); path != nullptr && !path->nodes.empty()) {
      goal = MapPoint{path->nodes.back().x, path->nodes.back().y};
    }
  } else {
    r.remove<DosDetour>(e);
    if (const PathFollow* path = r.try_get<PathFollow>(e); path != nullptr && path->next < path->nodes.size()) {
      goal = MapPoint{path->nodes[path->next].x, path->nodes[path->next].y};
    }
  }
  // Capped at 250 because bumps is a byte: the count must be able to pass the limit without
  // wrapping. Settings below 2 become 1, so the first bump still posts a request and the second
  // gives up.
  std::int32_t limit = std::min(sim_settings().path.max_bumps, 250);
  if (limit < 2) limit = 1;
  float delay = 0.0f;
  if (!turn.dos_pass) {
    wp.bumps = static_cast<std::uint8_t>(wp.bumps + 1);
    if (wp.bumps > limit) {
      log_bump_limit(to_integral(e), static_cast<std::uint32_t>(limit));
      // Giving up empties the route, stops the waypoint and restarts the count. An active combat
      // target is recorded in ChaseBlock before it is switched off, together with the turn's
      // blocking time.
      if (PathFollow* path = r.try_get<PathFollow>(e)) {
        path->nodes.clear();
        path->next = 0;
      }
      wp.active = 0;
      wp.bumps = 0;
      if (CombatTarget* target = r.try_get<CombatTarget>(e); target != nullptr && target->active != 0) {
        r.emplace_or_replace<ChaseBlock>(e, ChaseBlock{target->target, turn.chase_block_s});
        target->active = 0;
      }
      return;
    }
    const Storage<PathPending>* pending = r.find_storage<PathPending>();
    // Each request already waiting adds one stagger, so units blocked together do not all come due
    // at once: with three pending the delay is path_delay plus three staggers. In the DOS pass the
    // delay stays 0.
    delay = sim_settings().gameplay.path_delay +
            sim_settings().gameplay.path_stagger * static_cast<float>(pending != nullptr ? pending->size() : 0);
  } else {
    DosPathBump& bump = get_or_add<DosPathBump>(r, e);
    bump.x_bump_cell = turn.walk.blocked_x ? turn.walk.x_tile : 0;
    bump.y_bump_cell = turn.walk.blocked_y ? turn.walk.y_tile : 0;
  }
  // A unit has at most one request pending; a further block leaves its goal and number unchanged.
  // The sequence advances only when a request is really posted, which gives requests a definite
  // order.
  if (!r.all_of<PathPending>(e)) {
    ++world.path_request_sequence;
    r.emplace<PathPending>(e, PathPending{goal.x, goal.y, delay, world.path_request_sequence});
  }
  if (turn.dos_pass && r.all_of<Vehicle>(e)) r.emplace_or_replace<DosVehicleRouteWait>(e);
  if (turn.dos_pass) {
    if (DosInfantry* inf = r.try_get<DosInfantry>(e)) {
      if (!r.all_of<Minion>(e)) {
        if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->reform = 0;
      }
      inf->action_code = 0;
    }
  }
}

// The steps below are out of line: a free walk, the common case, needs none of them and their frames.
[[gnu::noinline]] TurnFlow blocked_move(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // The order matters: a dodge ends first, then a leaderless vehicle tries to slide, then a group
  // member bumps along, and only a unit that none of these settled gives up its segment and asks
  // for a path.
  if (turn.dos_pass) {
    if (r.all_of<ShellDodging>(e)) return stop_dodge(turn);
    bool slid = false;
    if (turn_vehicle(turn) != nullptr && turn_minion(turn) == nullptr && r.all_of<DosWalkSegment>(e)) {
      slid = try_slide(turn);
    }
    if (slid) return TurnFlow::kEndKeepVelocity;
    if (member_bump(turn)) return TurnFlow::kEndKeepVelocity;
    if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
    r.remove<DosWalkSegment>(e);
    if (is_infantry(r, e)) {
      // While the formation of the group's leader is still counting down to reform, its infantry
      // stand still rather than post a request. A robot without a leader is looked up under its
      // own entity.
      const DosGroupFormation* f = r.try_get<DosGroupFormation>(group_leader_or_self(r, e));
      if (f != nullptr && f->reform_countdown != 0) {
        turn.waypoint->active = 0;
        *turn.velocity = Velocity{};
        return TurnFlow::kEndKeepVelocity;
      }
    }
  }
  post_path_request(turn);
  if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
  *turn.velocity = Velocity{};
  if (!r.all_of<DosInfantry>(e) && turn.animation->sequence == 1) turn.animation->sequence = 0;
  return TurnFlow::kEndKeepVelocity;
}

// The walk segment ran out: arrival, the next node, a hull to mount, the next line.
[[gnu::noinline]] void segment_end(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  Transform& t = *turn.transform;
  t.x = round_px(turn.fine->x);
  t.y = round_px(turn.fine->y);
  turn.report.arrived = 1;
  // The robot's own records are only read here: read-only look-ups count no writes.
  const Registry& seen = r;
  if (seen.all_of<DosInfantry>(e)) {
    // Group retargeting may change this unit's components, so the turn is refreshed before its
    // pointers are used again.
    retarget_group(world, e, MapPoint{turn.walk.start_x, turn.walk.start_y});
    turn.order_handled = 1;
    if (!refresh_turn_components(turn)) return;
    const DosInfantry* inf = seen.try_get<DosInfantry>(e);
    const DosItemOrder* order = seen.try_get<DosItemOrder>(e);
    if (inf != nullptr && inf->pickup_kind != 0 && inf->pickup_kind != 5 && (inf->boarding & 1) == 0 &&
        order != nullptr && r.valid(order->target)) {
      if (const DosItem* item = seen.try_get<DosItem>(order->target); item != nullptr && is_mountable(item->kind)) {
        const std::int64_t dx = item->x - turn.transform->x;
        const std::int64_t dy = item->y - turn.transform->y;
        // Below 401 means within 20 pixels: offsets of 12 and 16 give 400 and pass, 20 and 1 give
        // 401 and fail. The squares are taken in 64 bits so that long distances cannot overflow.
        if (dx * dx + dy * dy < 401) {
          r.emplace_or_replace<DosMountReady>(e, DosMountReady{order->target});
          if (!r.all_of<Minion>(e)) group_member_leaves(world, e);
          if (!refresh_turn_components(turn)) return;
        }
      }
    }
  } else {
    r.remove<ShellDodging>(e);
  }
  // Looked up only now, because the calls above may have removed or moved the segment. Without
  // one, or with its end on the waypoint, the unit has arrived.
  DosWalkSegment* s = r.try_get<DosWalkSegment>(e);
  Waypoint& wp = *turn.waypoint;
  if (s == nullptr || (s->current_x == wp.x && s->current_y == wp.y)) {
    arrive_at_waypoint(turn);
    return;
  }
  if (!keeps_walk_mode(r, e)) wp.mode = 0;
  if (r.all_of<Vehicle>(e) && !r.all_of<DosPointWalk>(e)) {
    // A detour comes before the main route: its nodes are used up first, and only then does the
    // vehicle aim at the next path node.
    if (const DosDetour* d = r.try_get<DosDetour>(e); d != nullptr && d->next < d->nodes.size()) {
      wp.x = d->nodes[d->next].x;
      wp.y = d->nodes[d->next].y;
    } else if (const PathFollow* p = r.try_get<PathFollow>(e); p != nullptr && p->next < p->nodes.size()) {
      wp.x = p->nodes[p->next].x;
      wp.y = p->nodes[p->next].y;
    }
  }
  const Transform now = *turn.transform;
  // Checked after the waypoint may have moved to a new node; if the unit already stands there, a
  // new segment would have no length, so it counts as an arrival.
  if (wp.x == now.x && wp.y == now.y) {
    arrive_at_waypoint(turn);
    return;
  }
  const MapPoint from{now.x, now.y};
  const MapPoint to{wp.x, wp.y};
  restart_walk_segment(*s, from, to);
  vehicle_start_move(r, e, s->step_y);
  turn.heading->direction = dos_move_heading(to.x - from.x, to.y - from.y);
  // The marker cancels one formation turn: a leader carrying it loses it here and skips the turn,
  // and its next segment turns the formation as usual. Followers stop at the first test, so their
  // marker is left alone.
  if (!r.all_of<Minion>(e) && r.remove<DosStaleFormationTurn>(e) == 0) turn_group_formation(world, e, from, to);
}

// The segment has no steps left: its end, or the stop of a walk that has nowhere on to go.
[[gnu::noinline]] void segment_ran_out(ActorTurn& turn, const DosWalkSegment* s, bool vehicle, const DosInfantry* inf) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const WalkState& w = turn.walk;
  const Registry& seen = r;
  const Waypoint& wp = *turn.waypoint;
  const DosDetour* detour = seen.try_get<DosDetour>(e);
  const PathFollow* path = seen.try_get<PathFollow>(e);
  const bool route_left = detour != nullptr || (path != nullptr && path->next < path->nodes.size());
  // The segment is finished in three cases: it ended on the waypoint, a vehicle outside a point
  // walk still has an active waypoint, or a robot or vehicle has route left. The last two let
  // segment_end choose the next line.
  const bool finished = (s->current_x == wp.x && s->current_y == wp.y) ||
                        (vehicle && wp.active != 0 && !r.all_of<DosPointWalk>(e)) ||
                        (route_left && (inf != nullptr || vehicle));
  if (finished) {
    segment_end(turn);
    return;
  }
  if (inf != nullptr && inf->moving == 1 && detour == nullptr) {
    if (path != nullptr && path->next < path->nodes.size()) return;
    turn.transform->x = round_px(turn.fine->x);
    turn.transform->y = round_px(turn.fine->y);
    retarget_group(world, e, MapPoint{w.start_x, w.start_y});
    if (!refresh_turn_components(turn)) return;
    // Uses the refreshed turn pointer instead of wp, which was taken before group retargeting and
    // may no longer be valid.
    turn.waypoint->active = 0;
    r.remove<DosWalkSegment>(e);
    *turn.velocity = Velocity{};
  }
}

void free_move(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  WalkState& w = turn.walk;
  if (w.walked) {
    *turn.velocity = walk_velocity(w);
    turn.fine->x = w.proposed_x;
    turn.fine->y = w.proposed_y;
    if (!turn.dos_pass) {
      // Turns the direction of travel into one of eight headings. Straight up gives -90, then 270,
      // then 6; 350 degrees rounds to 8, which the mask turns into 0.
      double degrees = std::atan2(static_cast<double>(w.dy), static_cast<double>(w.dx)) * 180.0 / 3.14159265358979323846;
      if (degrees < 0.0) degrees += 360.0;
      turn.heading->direction = static_cast<std::uint8_t>(static_cast<std::int32_t>(std::lround(degrees / 45.0)) & 7);
    }
  }
  if (!turn.dos_pass) return;
  // The segment, route and bump records are only read unless a bump wait is left to clear.
  const Registry& seen = r;
  // Real progress clears both counters, so bumps and the bump wait measure blocks in a row rather
  // than over the whole walk.
  if (w.walked && w.distance > 0.0f) {
    turn.waypoint->bumps = 0;
    if (const DosPathBump* bump = seen.try_get<DosPathBump>(e); bump != nullptr && bump->bump_wait != 0) {
      r.get<DosPathBump>(e).bump_wait = 0;
    }
  }
  const DosWalkSegment* s = seen.try_get<DosWalkSegment>(e);
  const bool vehicle = turn_vehicle(turn) != nullptr;
  const DosInfantry* inf = turn_infantry(turn);
  // Vehicles keep the heading they have. Infantry are turned only when a segment has restarted and
  // their action code is not 7; other units are turned on each walked pass. The line is measured
  // from the segment's start, which keeps the heading steady along the way.
  if (w.walked && !vehicle && (inf == nullptr || (w.segment_restarted && inf->action_code != 7))) {
    const MapPoint from = s != nullptr ? MapPoint{s->start_x, s->start_y} : MapPoint{turn.transform->x, turn.transform->y};
    turn.heading->direction = heading_of_octant(octant_of(from, MapPoint{turn.waypoint->x, turn.waypoint->y}));
  }
  if (s == nullptr || s->steps_left != 0) return;
  segment_ran_out(turn, s, vehicle, inf);
}

[[gnu::noinline]] void leave_dust(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const Vehicle* v = turn_vehicle(turn);
  if (v == nullptr || !turn.walk.walked) return;
  DustDistance& dust = get_or_add<DustDistance>(r, e);
  // Distance adds up over passes until it reaches the interval. The surplus is dropped: with an
  // interval of 10, 13 pixels walked leave one puff and a count of 0, not 3.
  dust.distance += turn.walk.distance;
  if (dust.distance < sim_settings().vfx.dust_interval_px) return;
  dust.distance = 0.0f;
  const bool jeep = v->kind == 0;
  const WalkState& w = turn.walk;
  const float ux = w.length > 0.0f ? w.dx / w.length : 0.0f;
  const float uy = w.length > 0.0f ? w.dy / w.length : 0.0f;
  // Places the puff 14 pixels behind the vehicle against its direction of travel: moving right at
  // x = 100 gives 86. With no length the offset is zero.
  const Transform at{static_cast<std::int32_t>(turn.fine->x - ux * 14.0f),
                     static_cast<std::int32_t>(turn.fine->y - uy * 14.0f)};
  const std::uint8_t variant = turn.heading->direction;
  const Entity puff = r.create();
  r.emplace<Transform>(puff, at);
  r.emplace<Sprite>(puff);
  r.emplace<Vfx>(puff, Vfx{static_cast<std::uint8_t>(jeep ? 0 : 1), variant, 0,
                            static_cast<std::uint8_t>(jeep ? 3 : 7), 0.0f, sim_settings().vfx.dust_frame});
  // Adding the puff's Transform may move that storage, and the caller writes through
  // turn.transform straight after this.
  refresh_turn_components(turn);
}

[[gnu::noinline]] void legacy_robot_animation(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  Animation& a = *turn.animation;
  // Only sequences 0 and 1, idle and walking, are managed here; higher ones play on undisturbed.
  // The clip restarts only on a change between the two, otherwise it would stay on its first
  // frame.
  if (a.sequence >= 2) return;
  const std::uint8_t walking = turn.velocity->x != 0.0f || turn.velocity->y != 0.0f ? 1 : 0;
  if (a.sequence == walking) return;
  a.sequence = walking;
  a.frame = 0;
  a.timer = 0.0f;
  const Robot* robot = r.try_get<Robot>(e);
  // Kinds of 6 and above, and units without a Robot record, use entry 0, which keeps the table
  // index in range.
  const std::int32_t kind = robot != nullptr && robot->kind < 6 ? robot->kind : 0;
  std::int32_t frames = sim_settings().unit_anim.units[kind][walking != 0 ? kClipWalk : kClipIdle].frames;
  // A clip with no frames set falls back to 4 for walking and 1 for idle; the count is capped at
  // 255 below because it is stored in a byte.
  if (frames < 1) frames = walking != 0 ? 4 : 1;
  a.frame_count = static_cast<std::uint8_t>(std::min(frames, 255));
  a.frame_time = sim_settings().unit.robot_walk_frame;
}

}  // namespace

TurnFlow blocked_and_finished_moves(ActorTurn& turn) {
  if (turn.walk.blocked) return blocked_move(turn);
  free_move(turn);  // refreshes the turn's components itself after calls that may move them
  if (!turn.dos_pass) leave_dust(turn);
  // The whole-pixel position is derived from the fine one, which keeps the fraction; slow movement
  // would otherwise be lost to rounding each pass.
  turn.transform->x = round_px(turn.fine->x);
  turn.transform->y = round_px(turn.fine->y);
  if (turn_vehicle(turn) == nullptr && turn_infantry(turn) == nullptr) legacy_robot_animation(turn);
  return TurnFlow::kEndKeepVelocity;
}

}  // namespace vorn
