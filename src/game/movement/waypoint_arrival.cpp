// The arrival test of a walking unit and what it does on reaching its waypoint.
#include <array>
#include <cmath>

#include "ecs/registry.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/line_walk.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"
#include "world/nav/grid_path.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// On each pass waypoint_arrival_test compares the offset to the waypoint with the arrival radius,
// and inside it arrive_at_waypoint picks what comes next and the turn ends. The sources of a next
// point are tried in a fixed order: point walk, detour, route, fort assault, group order. The
// first that supplies one writes the waypoint and returns, so moving a block changes which order
// wins. Past the end of the route the waypoint is inactive and the velocity zero, and the last
// steps may set it active again. Records are removed along the way, so values needed afterwards
// are copied first.
bool at(const Transform& t, std::int32_t x, std::int32_t y) { return t.x == x && t.y == y; }

// The waypoint keeps its coordinates and mode; only its active flag is cleared. With the segment
// record gone, the next walk has to build a new line from wherever the unit then stands.
void stop_walk(ActorTurn& turn) {
  turn.waypoint->active = 0;
  *turn.velocity = Velocity{};
  turn.registry.remove<DosWalkSegment>(turn.actor);
}

// A new leg keeps the run mode only for an item order, a factory exit or a forced hurry.
void keep_run_rule(ActorTurn& turn) {
  if (!keeps_walk_mode(turn.registry, turn.actor)) turn.waypoint->mode = 0;
}

// Reads the goal from the waypoint, so callers must write the new x and y, and settle the mode,
// before calling it.
void walk_on_to_waypoint(ActorTurn& turn) {
  const Transform& t = *turn.transform;
  walk_on(turn.world, turn.actor, MapPoint{turn.waypoint->x, turn.waypoint->y}, MapPoint{t.x, t.y});
}

// Legacy maps: a unit that stopped on a tile another stopped unit holds steps to a free neighbour.
void side_step(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // Rounds to the nearest tile: x = 39 gives 47 / 16 = 2, x = 40 gives 48 / 16 = 3.
  const std::int32_t tx = (static_cast<std::int32_t>(turn.fine->x) + 8) / 16;
  const std::int32_t ty = (static_cast<std::int32_t>(turn.fine->y) + 8) / 16;
  const std::int32_t n = r.all_of<Vehicle>(e) ? 2 : 1;
  // Returning before the shuffle means a unit on an uncontested tile draws no random numbers.
  // Seven draws follow otherwise, and changing that number would shift the results of later draws.
  if (!tile_held_by_stopped_unit(r, tx, ty, e)) return;
  static constexpr std::array<std::array<std::int32_t, 2>, 8> kOffsets = {
      {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
  std::array<std::int32_t, 8> order = {0, 1, 2, 3, 4, 5, 6, 7};
  for (std::int32_t i = 7; i >= 1; --i) {
    const float u = legacy_random_next(world);
    // The shuffle swaps entry i with one from 0 to i. The clamp covers a draw that rounds up to
    // the end: u = 1.0 at i = 7 would give 8, past the array.
    const std::int32_t j = std::min(static_cast<std::int32_t>(u * static_cast<float>(i + 1)), i);
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
  }
  const NavGrid& grid = unit_grid_for_pass(world, e);
  for (const std::int32_t d : order) {
    const std::int32_t nx = tx + kOffsets[static_cast<std::size_t>(d)][0];
    const std::int32_t ny = ty + kOffsets[static_cast<std::size_t>(d)][1];
    // The first free neighbour in shuffled order wins; when none is free the waypoint stays
    // inactive and the unit remains where it is.
    if (!grid_footprint_clear(grid, nx, ny, n) || tile_held_by_stopped_unit(r, nx, ny, e)) continue;
    turn.waypoint->x = nx * 16;
    turn.waypoint->y = ny * 16;
    turn.waypoint->active = 1;
    return;
  }
}

}  // namespace

void arrive_at_waypoint(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  Waypoint& wp = *turn.waypoint;
  const Transform& t = *turn.transform;
  const bool dos = turn.dos_pass;

  if (const DosPointWalk* point = r.try_get<DosPointWalk>(e)) {
    // Copied because the record is removed at once, whether or not it was active. An active walk
    // whose point is already reached falls through to the detour and route steps.
    const DosPointWalk walk = *point;
    r.remove<DosPointWalk>(e);
    if (walk.active != 0) {
      wp.x = walk.x;
      wp.y = walk.y;
      if (!at(t, walk.x, walk.y)) {
        keep_run_rule(turn);
        walk_on_to_waypoint(turn);
        return;
      }
    }
  }

  if (DosDetour* detour = r.try_get<DosDetour>(e)) {
    // Arrival only means within the radius, so the node is passed only on an exact pixel match;
    // otherwise the same node becomes the waypoint again. With 3 nodes and next = 2, standing on
    // the last makes next 3, which ends the detour below.
    if (detour->next >= detour->nodes.size() || at(t, detour->nodes[detour->next].x, detour->nodes[detour->next].y)) {
      ++detour->next;
    }
    if (detour->next < detour->nodes.size()) {
      wp.x = detour->nodes[detour->next].x;
      wp.y = detour->nodes[detour->next].y;
    } else {
      r.remove<DosDetour>(e);
      if (!r.all_of<Minion>(e)) {
        if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->kind = f->saved_kind;
      }
      // The route resumes at its current node, not the one after, since the detour interrupted the
      // walk toward it. Without a route the waypoint keeps its coordinates.
      if (const PathFollow* path = r.try_get<PathFollow>(e); path != nullptr && path->next < path->nodes.size()) {
        wp.x = path->nodes[path->next].x;
        wp.y = path->nodes[path->next].y;
      }
    }
    if (dos && is_infantry_or_vehicle(r, e)) keep_run_rule(turn);
    walk_on_to_waypoint(turn);
    return;
  }

  PathFollow* path = r.try_get<PathFollow>(e);
  // On a DOS map being within the radius is not enough: the unit is sent to the same node until
  // its position equals it, and only then does the route advance.
  if (dos && is_infantry_or_vehicle(r, e) && path != nullptr && path->next < path->nodes.size() &&
      !at(t, path->nodes[path->next].x, path->nodes[path->next].y)) {
    if (const DosInfantry* inf = r.try_get<DosInfantry>(e); inf != nullptr && inf->pickup_kind != 0) {
      stop_walk(turn);
      return;
    }
    wp.x = path->nodes[path->next].x;
    wp.y = path->nodes[path->next].y;
    keep_run_rule(turn);
    walk_on_to_waypoint(turn);
    return;
  }

  if (DosPathBump* bump = r.try_get<DosPathBump>(e)) bump->road_route = 0;

  if (path != nullptr) {
    const std::size_t j = static_cast<std::size_t>(path->next) + 1;
    if (j < path->nodes.size()) {
      const PathNode node = path->nodes[j];
      if (!dos || !at(t, node.x, node.y)) {
        path->next = static_cast<std::uint32_t>(j);
        wp.x = node.x;
        wp.y = node.y;
        keep_run_rule(turn);
        walk_on_to_waypoint(turn);
        return;
      }
      if (r.all_of<Minion>(e)) {
        // Infantry move the index on only while both report flags are 0. This reads walk_check
        // before arrive_within_radius clears it.
        if ((turn.report.arrived == 0 && turn.report.walk_check == 0) || !is_infantry(r, e)) {
          path->next = static_cast<std::uint32_t>(j);
        }
        stop_walk(turn);
        return;
      }
    }
  }

  if (const DosFortAssault* fort = r.try_get<DosFortAssault>(e)) {
    const DosFortAssault assault = *fort;
    // The assault has two legs. With x = 320, y = 480 and y_offset = 32 the unit first walks to
    // (320, 512); once exactly there, the record is replaced by a one-node route to (320, 480),
    // which the route steps handle from then on.
    MapPoint goal{assault.x, assault.y + assault.y_offset};
    if (at(t, goal.x, goal.y)) {
      PathFollow& route = path != nullptr ? *path : r.emplace<PathFollow>(e);
      route.nodes.assign(1, PathNode{assault.x, assault.y});
      route.next = 0;
      r.remove<DosFortAssault>(e);
      goal = MapPoint{assault.x, assault.y};
    }
    refresh_turn_components(turn);
    turn.waypoint->x = goal.x;
    turn.waypoint->y = goal.y;
    turn.waypoint->mode = 0;
    if (r.all_of<Vehicle>(e)) {
      start_line_walk(world, e, goal.x, goal.y);
    } else {
      walk_on_to_waypoint(turn);
    }
    return;
  }

  if (path != nullptr) {
    path->nodes.clear();
    path->next = 0;
  }
  if (dos && !r.all_of<Minion>(e) && !is_infantry(r, e)) r.remove<DosGroupRoute>(e);
  wp.active = 0;
  *turn.velocity = Velocity{};
  r.remove<DosFactoryExit>(e);

  if (dos && !is_infantry(r, e) && (wp.order_code == 1 || wp.order_code == -1) && at(t, wp.order_x, wp.order_y)) {
    wp.order_code = 0;
  }

  if (dos && !r.all_of<Minion>(e) && turn.order_handled == 0) {
    if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(e); order != nullptr && order->kind == 1) {
      if (at(t, order->x, order->y)) {
        // Infantry keep the order on the pass that brings them to the point and drop it only in a
        // turn that also started there; other units drop it at once.
        const bool started_there = turn.report.start_x == order->x && turn.report.start_y == order->y;
        if (!is_infantry(r, e) || started_there) r.remove<DosGroupOrder>(e);
      } else {
        const CombatTarget* target = r.try_get<CombatTarget>(e);
        if (has_item_order(r, e) || (target != nullptr && target->active != 0)) {
          // Copied so that the point does not depend on the order record outlasting
          // cancel_move_orders. The turn's pointers are refreshed after that call for the same
          // reason.
          const MapPoint point{order->x, order->y};
          cancel_move_orders(world, e);
          if (!refresh_turn_components(turn)) return;
          turn.waypoint->x = point.x;
          turn.waypoint->y = point.y;
          turn.waypoint->active = 1;
          return;
        }
      }
    }
  }

  if (!dos && sim_settings().path.side_step && !r.all_of<Minion>(e) && !is_infantry(r, e)) {
    const CombatTarget* target = r.try_get<CombatTarget>(e);
    if (target == nullptr || target->active == 0) side_step(turn);
  }
}

namespace {

// A vehicle still on the segment toward its waypoint is not tested for arrival.
[[gnu::noinline]] bool vehicle_on_segment(const ActorTurn& turn) {
  const Waypoint& wp = *turn.waypoint;
  const DosWalkSegment* s = turn.registry.try_get<DosWalkSegment>(turn.actor);
  // All of these must hold, so a leftover segment with another target, or one the vehicle no
  // longer stands on, does not hold back the arrival.
  return s != nullptr && s->active != 0 && s->steps_left > 0 && s->target_x == wp.x && s->target_y == wp.y &&
         s->current_x == turn.transform->x && s->current_y == turn.transform->y;
}

// Out of line, as the vehicle test above: most walkers are still away, and the test alone needs no
// frame of its own.
[[gnu::noinline]] TurnFlow arrive_within_radius(ActorTurn& turn, float dx, float dy) {
  // An offset exactly equal to the radius counts as arrived.
  if (std::hypot(dx, dy) > turn.arrival_radius) return TurnFlow::kContinue;
  arrive_at_waypoint(turn);
  turn.report.walk_check = 0;
  turn.report.leader_walk_check = 1;
  return TurnFlow::kEnd;
}

}  // namespace

TurnFlow waypoint_arrival_test(ActorTurn& turn) {
  if (turn.walk.skip) return TurnFlow::kContinue;
  turn.order_handled = 0;
  const Waypoint& wp = *turn.waypoint;
  const float dx = static_cast<float>(wp.x) - turn.fine->x;
  const float dy = static_cast<float>(wp.y) - turn.fine->y;
  if (turn.dos_pass && turn_vehicle(turn) != nullptr && vehicle_on_segment(turn)) return TurnFlow::kContinue;
  // The distance is never below the larger of the two offsets, so most walkers are known to be away
  // without it.
  const float radius = turn.arrival_radius;
  // Passing this test is not yet arrival: with radius 4, an offset of (3, 3) gets through, but its
  // distance of about 4.24 fails the full test.
  if (std::fabs(dx) > radius || std::fabs(dy) > radius) return TurnFlow::kContinue;
  return arrive_within_radius(turn, dx, dy);
}

}  // namespace vorn
