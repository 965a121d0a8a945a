/*
 * Serves the path requests that units post as PathPending, one unit at a time.
 * service_path_request spends one call on picking a unit, then advances the shared wall search one
 * step a call until its step reaches 7. Goal, terrain table and grid view are rebuilt on each of
 * those calls, so the search follows a world that changes under it. apply_result then turns the
 * nodes into a road route or a detour, or hands an empty list to apply_failure. Between calls the
 * progress lives in the World's path_request_entity, path_request_record and wall_search, and in
 * the unit's DosPathBump.
 */
#include "game/movement/path_service.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "game/movement/bresenham.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/road_routes.hpp"
#include "game/movement/road_sectors.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/movement/walk_seams.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A missing path counts as finished, and so does an empty one, as next 0 is not below size 0.
bool path_finished(const PathFollow* path) { return path == nullptr || path->next >= path->nodes.size(); }

// False for any tile in native mode, so a caller that tests this first does not read dos_map
// there.
bool inside_dos_map(const World& world, std::int32_t column, std::int32_t row) {
  return !is_native_mode(world) && column >= 0 && row >= 0 && column < static_cast<std::int32_t>(world.dos_map_width) &&
         row < static_cast<std::int32_t>(world.dos_map_height);
}

// The caller must have passed inside_dos_map, as the index is not checked here. The mask leaves
// 0..127, so a class must still be compared with 66 before it indexes a PassTable.
std::int32_t map_class(const World& world, std::int32_t column, std::int32_t row) {
  return world.dos_map[static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column)] & 0x7F;
}

}  // namespace

// Later sources override earlier ones: the posted point, the ordered item or flag, a minion's
// leader. The posted point gets 8 added on both axes, which apply_result takes off the nodes
// again; the other positions are used as they stand. PathPending must be present.
std::optional<WallSearchPoint> path_request_goal(const Registry& r, Entity e) {
  const PathPending& pending = r.get<PathPending>(e);
  WallSearchPoint goal{pending.x + 8, pending.y + 8};
  if (const DosItemOrder* order = r.try_get<DosItemOrder>(e)) {
    if (const DosItem* item = r.try_get<DosItem>(order->target)) {
      goal = {item->x, item->y};
    } else if (const TileFootprint* foot = r.try_get<TileFootprint>(order->target);
               foot != nullptr && r.all_of<Flag>(order->target)) {
      goal = {foot->tile_x * 16, foot->tile_y * 16};
    }
  }
  // A flag run or an item order outranks following the leader, and so does an infantry unit's
  // run_after_wait bit. If the leader is gone or has no Transform, the goal found so far stays.
  if (const Minion* minion = r.try_get<Minion>(e); minion != nullptr && !has_flag_run_or_item_order(r, e)) {
    const DosInfantry* infantry = r.try_get<DosInfantry>(e);
    if (infantry == nullptr || (infantry->run_after_wait & 1) == 0) {
      if (r.valid(minion->leader)) {
        if (const Transform* at = r.try_get<Transform>(minion->leader)) goal = {at->x, at->y};
      }
    }
  }
  // Tested last, so an idle unit gets no goal whatever was found above.
  if (path_request_is_idle(r, e)) return std::nullopt;
  return goal;
}

namespace {

// Round robin over the actor slots: the smallest slot above the last one served wins, and when
// there is none the pick wraps to the lowest. With requests waiting in slots 3, 8 and 12 and last
// at 8, slot 12 is taken, and 3 after it.
void pick_request(World& world) {
  Registry& r = world.registry;
  Entity above = kNullEntity;
  std::int32_t above_slot = 0;
  Entity lowest = kNullEntity;
  std::int32_t lowest_slot = 0;
  const std::int32_t last = world.path_request_record.last_slot;
  // Equal slots are settled by the smaller entity number, so the pick does not depend on the
  // view's order.
  auto better = [](std::int32_t slot, Entity e, std::int32_t best_slot, Entity best) {
    return best == kNullEntity || slot < best_slot || (slot == best_slot && to_integral(e) < to_integral(best));
  };
  for (const Entity e : r.view<PathPending, DosActorSlot>()) {
    if (!path_request_serviceable(r, e)) continue;
    const std::int32_t slot = r.get<DosActorSlot>(e).slot;
    if (slot > last && better(slot, e, above_slot, above)) {
      above = e;
      above_slot = slot;
    }
    if (better(slot, e, lowest_slot, lowest)) {
      lowest = e;
      lowest_slot = slot;
    }
  }
  const Entity e = above != kNullEntity ? above : lowest;
  if (e == kNullEntity) return;
  world.path_request_entity = e;
  world.path_request_record.last_slot = above != kNullEntity ? above_slot : lowest_slot;
  // Remembered so that a request replaced during the search is noticed: service_path_request drops
  // the search when the tokens differ.
  world.path_request_record.token = r.get<PathPending>(e).token;
  const DosPathBump& bump = get_or_add<DosPathBump>(r, e);
  // The toggle carries over from the unit's earlier search, as service_path_request stores it back
  // after each step.
  world.wall_search.reset(r.all_of<Vehicle>(e), bump.start_toggle, bump.x_bump_cell, bump.y_bump_cell);
}

// The road instead of the wall route when the trip is long and the road is cheaper.
bool try_road_route(World& world, MapPoint unit, bool is_vehicle, const UnitNavCells& grid, const PassTable& terrain,
                    std::vector<MapPoint>& nodes) {
  const std::int32_t wall_cost = route_terrain_cost(unit, nodes, is_vehicle, world, world.volcanic_terrain).cost;
  // The list must not be empty; apply_result asks only when the search found nodes.
  const MapPoint last = nodes.back();
  const std::int64_t dx = last.x - unit.x;
  const std::int64_t dy = last.y - unit.y;
  // Short trips stay on the wall route: a cost of 30 or less, or a distance under 120 pixels.
  // Along one axis 119 pixels give 14161 >> 6 = 221 and are refused, 120 give 225 and pass.
  if (wall_cost <= 30 || ((dx * dx + dy * dy) >> 6) <= 224) return false;
  const RoadPoint dest = nearest_road_point(last, grid.width, grid.height, terrain, world);
  const RoadPoint from = nearest_road_point(unit, grid.width, grid.height, terrain, world);
  if (!dest.found || !from.found) return false;
  const std::int32_t s_unit = road_sector_at(world, from.point);
  const std::int32_t s_dest = road_sector_at(world, dest.point);
  // Without a sector under the destination there is no table row to read.
  if (s_unit < 0 || s_dest < 0 || s_dest == s_unit) return false;
  // Reads the destination's row at the unit's column, a cheap refusal before a list is built.
  // append_road_sector_chain reads the rows from the unit's side, so it can still fail.
  if (sector_next_hop(world.state_records[static_cast<std::size_t>(s_dest)])[static_cast<std::size_t>(s_unit)] ==
      kNoRoadHop) {
    return false;
  }
  std::vector<MapPoint> road;
  if (!from.on_road) road.push_back(from.point);
  if (!append_road_sector_chain(world, s_unit, s_dest, road)) return false;
  if (!dest.on_road) road.push_back(dest.point);
  road.push_back(last);
  if (road.size() > 6) {
    const std::size_t n = road.size();
    // Both tests read the untrimmed list, and the tail node goes first so that index 1 still names
    // the same node. With 7 nodes the tail test spans 2 to 4 and drops 3, the head test spans 0 to
    // 2 and drops 1. With 6 the tail would drop node 2, on which the head test ends.
    const bool drop_tail = road_line_clear(road[n - 5], road[n - 3], world);
    const bool drop_head = road_line_clear(road[0], road[2], world);
    if (drop_tail) road.erase(road.begin() + static_cast<std::ptrdiff_t>(n - 4));
    if (drop_head) road.erase(road.begin() + 1);
  }
  // The road must be strictly cheaper. Until this test is passed `nodes` is untouched, so a
  // refusal leaves the wall route intact.
  if (route_terrain_cost(unit, road, is_vehicle, world, world.volcanic_terrain).cost >= wall_cost) return false;
  nodes = std::move(road);
  return true;
}

// The path is emptied in place, so next must return to 0 with it. A minion keeps its group order
// and its targets, other units lose them. Infantry goes through infantry_halt last, when these
// records are already cleared.
void halt(World& world, Entity e) {
  Registry& r = world.registry;
  r.remove<DosDetour, DosFortAssault>(e);
  if (PathFollow* path = r.try_get<PathFollow>(e)) {
    path->nodes.clear();
    path->next = 0;
  }
  if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->active = 0;
  if (r.all_of<Vehicle>(e)) r.remove<ShellDodging>(e);
  if (!r.all_of<Minion>(e)) {
    r.remove<DosGroupOrder>(e);
    if (SquadCombat* squad = r.try_get<SquadCombat>(e)) squad->target = kNullEntity;
    if (CombatTarget* target = r.try_get<CombatTarget>(e)) target->active = 0;
  }
  if (r.all_of<DosInfantry>(e)) infantry_halt(world, e);
}

// A step onto the tile edge beside a one-sided bump; false when the unit already stands on it.
bool edge_step(Registry& r, Entity e, DosPathBump& bump, MapPoint requested) {
  // With both bump cells set there is no single edge to head for, and the caller halts the unit. A
  // bump in x alone leads to the next row's edge, one in y alone to the edge of the unit's own
  // column: at y 37 the point is 32 + 16 = 48, at x 37 it is 32. With neither set the row case
  // applies.
  if (bump.x_bump_cell == 0 || bump.y_bump_cell == 0) {
    const Transform& at = r.get<Transform>(e);
    MapPoint point{at.x, (at.y & ~15) + 16};
    std::int32_t tested = at.y;
    if (bump.y_bump_cell != 0) {
      point = MapPoint{at.x & ~15, at.y};
      tested = at.x;
    }
    if ((tested & 15) != 0) {
      // A finished path gets the requested point back, so that the unit has somewhere to go after
      // the detour; a path with nodes left is not disturbed.
      if (PathFollow* path = r.try_get<PathFollow>(e); path != nullptr && path_finished(path)) {
        path->nodes.assign(1, PathNode{requested.x, requested.y});
        path->next = 0;
      }
      bump.detour = 1;
      r.emplace_or_replace<DosDetour>(e, DosDetour{{PathNode{point.x, point.y}}, 0});
      Waypoint& wp = r.get<Waypoint>(e);
      wp.x = point.x;
      wp.y = point.y;
      return true;
    }
  }
  return false;
}

// Answers a search without nodes, in this order: leave the unit alone, fire at the bumped cell,
// step to the tile edge, halt. PathPending is already removed by now, so the posted point comes in
// as `requested`.
void apply_failure(World& world, Entity e, DosPathBump& bump, bool idle, MapPoint requested, const UnitNavCells& grid,
                   const PassTable& terrain) {
  Registry& r = world.registry;
  // Infantry in any action but 15 is left as it is, without even a halt.
  if (const DosInfantry* infantry = r.try_get<DosInfantry>(e); infantry != nullptr && infantry->action_code != 15) {
    return;
  }
  if (r.ctx().find<DosRockTerrain>() != nullptr && !r.all_of<Minion>(e)) {
    // Cells are packed as row * 128 + column, so 1290 is column 10 of row 10, and the x bump is
    // preferred. 0 stands for no bump. The map test must pass before map_class reads the tile.
    const std::int32_t cell = bump.x_bump_cell != 0 ? bump.x_bump_cell : bump.y_bump_cell;
    if (cell != 0 && inside_dos_map(world, cell & 127, cell >> 7)) {
      const std::int32_t c = map_class(world, cell & 127, cell >> 7);
      if (r.all_of<Vehicle>(e)) {
        // A vehicle that does not fire at this class goes on to the edge step or the halt, as does
        // a robot whose fire order is refused.
        if (is_gun_vehicle(r, e) && gun_vehicle_fires_at(c)) {
          order_vehicle_point_fire(world, e, static_cast<std::uint32_t>(cell));
          return;
        }
      } else if (order_robot_point_fire(world, e, static_cast<std::uint32_t>(cell), c)) {
        return;
      }
    }
  }
  bool try_edge = false;
  if (r.all_of<DosItemOrder>(e) || (r.all_of<Minion>(e) && !r.all_of<DosFlagRunner>(e))) {
    try_edge = !idle;
  } else {
    // An active combat target counts as a chase when no path is left to walk; while nodes remain,
    // chase stays 0 and the corners below decide.
    std::uint8_t chase = 0;
    if (const CombatTarget* target = r.try_get<CombatTarget>(e);
        target != nullptr && path_finished(r.try_get<PathFollow>(e))) {
      chase = target->active;
    }
    if (idle || chase != 0) {
      try_edge = !idle;
    } else {
      // The four corners of the requested square must be open before the edge step is tried. For a
      // vehicle, requested x 32 tests 32 and 63, which are tile columns 2 and 3; other units reach
      // 15 pixels on, so an aligned point tests one tile.
      const std::int32_t l = r.all_of<Vehicle>(e) ? 31 : 15;
      const std::int32_t x = requested.x;
      const std::int32_t y = requested.y;
      try_edge = !cell_blocked_at(grid, world, terrain, x, y) && !cell_blocked_at(grid, world, terrain, x + l, y) &&
                 !cell_blocked_at(grid, world, terrain, x, y + l) &&
                 !cell_blocked_at(grid, world, terrain, x + l, y + l);
    }
  }
  if (try_edge && edge_step(r, e, bump, requested)) return;
  halt(world, e);
}

// The request is copied and removed up front. The idle state is also read before anything else
// changes, as it depends on the path and the waypoint that are rewritten below.
void apply_result(World& world, Entity e, const UnitNavCells& grid, const PassTable& terrain) {
  Registry& r = world.registry;
  DosPathBump& bump = get_or_add<DosPathBump>(r, e);
  bump.bump_wait = 0;
  const std::int32_t saved_trace = world.trace_actor;
  // Set for the calls below and put back at the end, so a return added in between must restore it
  // too.
  world.trace_actor = r.get<DosActorSlot>(e).slot;
  const bool idle = path_request_is_idle(r, e);
  const PathPending pending = r.get<PathPending>(e);
  const MapPoint requested{pending.x, pending.y};
  r.remove<PathPending>(e);
  const bool is_vehicle = r.all_of<Vehicle>(e);
  bool keep = false;
  // A vehicle that was not waiting for this route keeps its present waypoint and detour flag. One
  // that had DosVehicleRouteWait, like any unit that is no vehicle, is turned to the new route at
  // once.
  if (is_vehicle) keep = r.remove<DosVehicleRouteWait>(e) == 0;

  std::vector<MapPoint> nodes;
  nodes.reserve(world.wall_search.nodes.size());
  for (const WallSearchPoint& p : world.wall_search.nodes) nodes.push_back(MapPoint{p.x, p.y});

  bool road = false;
  if (!nodes.empty()) {
    // Two road routes do not follow each other directly: the flag left by the last one is cleared
    // here, this result stays a wall detour, and the next may use a road again.
    if (bump.road_route != 0) {
      bump.road_route = 0;
    } else {
      const Transform& at = r.get<Transform>(e);
      road = try_road_route(world, MapPoint{at.x, at.y}, is_vehicle, grid, terrain, nodes);
      bump.road_route = road ? 1 : 0;
    }
  }

  if (nodes.empty()) {
    apply_failure(world, e, bump, idle, requested, grid, terrain);
  } else {
    std::vector<PathNode> path_nodes;
    path_nodes.reserve(nodes.size());
    // Takes off the 8 that path_request_goal added to the posted point, so (168, 104) becomes the
    // node (160, 96). Road points are shifted in the same way.
    for (const MapPoint& p : nodes) path_nodes.push_back(PathNode{p.x - 8, p.y - 8});
    PathFollow& path = get_or_add<PathFollow>(r, e);
    if (!keep) bump.detour = 1;
    if (DosInfantry* infantry = r.try_get<DosInfantry>(e)) {
      infantry->approach_delay = 100;
    } else {
      r.emplace_or_replace<DosApproachDelay>(e, DosApproachDelay{100});
    }
    // Copied now, as both branches below move path_nodes away and the waypoint still needs the
    // first node.
    const PathNode first = path_nodes.front();
    // The road list ends at the wall route's last point, so it replaces the whole path and a
    // leftover detour is dropped.
    if (road) {
      r.remove<DosDetour>(e);
      path.nodes = std::move(path_nodes);
      path.next = 0;
    } else {
      const DosInfantry* infantry = r.try_get<DosInfantry>(e);
      // A detour runs beside the existing path. Where that path is used up the requested point
      // takes its place, so the unit still has an end to walk to; infantry with its moving bit set
      // is excepted.
      if (path_finished(&path) && (infantry == nullptr || (infantry->moving & 1) == 0)) {
        path.nodes.assign(1, PathNode{requested.x, requested.y});
        path.next = 0;
      }
      r.emplace_or_replace<DosDetour>(e, DosDetour{std::move(path_nodes), 0});
    }
    if (!keep) {
      Waypoint& wp = r.get<Waypoint>(e);
      wp.x = first.x;
      wp.y = first.y;
    }
  }
  world.trace_actor = saved_trace;
}

}  // namespace

// Keeps references to the World and the table, so both must outlive the view. In native mode it
// forwards to one of the World's grids, and the rock grid is chosen only with grenades in stock
// and cells in that grid.
UnitNavCells::UnitNavCells(const World& world, Entity unit, const PassTable& terrain)
    : width(world.nav_grid.width), height(world.nav_grid.height), world_(world), terrain_(terrain) {
  const Registry& r = world.registry;
  if (is_native_mode(world)) {
    const Grenades* g = r.try_get<Grenades>(unit);
    legacy_ = g != nullptr && g->stock > 0 && !world.nav_grid_rock.cost.empty() ? &world.nav_grid_rock
                                                                              : &world.nav_grid;
    width = legacy_->width;
    height = legacy_->height;
    return;
  }
  const std::int32_t move_class = vehicle_move_class(world, unit);
  // Move classes 1 and 2 may path through a standing rock; the others find its cells closed.
  rock_cost_ = move_class == 1 || move_class == 2 ? kNavOpen : kNavBlocked;
  if (const Storage<Rock>* rocks = r.find_storage<Rock>()) {
    for (std::size_t i = 0; i < rocks->size(); ++i) {
      const Rock& rock = rocks->components()[i];
      if (rock.record >= 0 || r.all_of<Dying>(rocks->entities()[i])) continue;
      // A rock covers three rows of one column: at tile (5, 10) with width 128 the keys are 1285,
      // 1413 and 1541. Tiles outside the grid are skipped, as their key could name another cell.
      for (std::int32_t dy = 0; dy < 3; ++dy) {
        if (inside(rock.tile_x, rock.tile_y + dy)) rock_cells_.push_back((rock.tile_y + dy) * width + rock.tile_x);
      }
    }
    // cost_at uses a binary search, which needs sorted keys; a cell entered twice does no harm.
    std::sort(rock_cells_.begin(), rock_cells_.end());
  }
}

// Rocks are looked up before the table, so a rock's cost hides the class beneath it. A key cannot
// tell column -1 from the end of the row before, so the callers here test inside() first.
std::int16_t UnitNavCells::cost_at(std::int32_t column, std::int32_t row) const {
  if (legacy_ != nullptr) return legacy_->cost_at(column, row);
  if (!rock_cells_.empty() && std::binary_search(rock_cells_.begin(), rock_cells_.end(), row * width + column)) {
    return rock_cost_;
  }
  // The cast turns a negative tile into a huge number, so one comparison per axis covers both
  // ends.
  if (static_cast<std::uint32_t>(column) >= world_.dos_map_width ||
      static_cast<std::uint32_t>(row) >= world_.dos_map_height) {
    return kNavBlocked;
  }
  const std::int32_t c = map_class(world_, column, row);
  return c < kTerrainClassCount && terrain_[static_cast<std::size_t>(c)] == 0 ? kNavOpen : kNavBlocked;
}

// Asked at the pick and again on each later call, so a unit that dies or loses a component in
// mid-search is let go. The component test comes first because the waypoint is then read without a
// check.
bool path_request_serviceable(const Registry& r, Entity e) {
  if (!r.valid(e) || !r.all_of<PathPending, Waypoint, Transform, DosActorSlot>(e) || r.all_of<Dying>(e)) return false;
  return (r.get<Waypoint>(e).active & 1) != 0 || is_infantry_or_vehicle(r, e);
}

bool has_flag_run_or_item_order(const Registry& r, Entity e) { return r.any_of<DosFlagRunner, DosItemOrder>(e); }

// A unit that is neither vehicle nor infantry is never idle. An active waypoint alone rules it out
// for a vehicle, while infantry walking with its moving bit set can still be idle if it has no
// order, target or path.
bool path_request_is_idle(const Registry& r, Entity e) {
  const Waypoint* wp = r.try_get<Waypoint>(e);
  const bool walking = wp != nullptr && (wp->active & 1) != 0;
  const CombatTarget* target = r.try_get<CombatTarget>(e);
  const bool holds_target = target != nullptr && (target->held & 1) != 0;
  const bool path_done = path_finished(r.try_get<PathFollow>(e));
  if (r.all_of<Vehicle>(e)) {
    return !walking && !r.any_of<Minion, DosItemOrder>(e) && !holds_target && path_done;
  }
  if (const DosInfantry* infantry = r.try_get<DosInfantry>(e)) {
    if ((infantry->resume_to_fire & 1) != 0 || (infantry->run_after_wait & 1) != 0) return false;
    if ((infantry->moving & 1) == 0 && walking) return false;
    return !r.any_of<Minion, DosItemOrder, DosFlagRunner>(e) && !holds_target && path_done;
  }
  return false;
}

// Negative pixels are refused before the shift, and the class is compared with 66 before it
// indexes the table. A closed class is blocked even under a rock that the unit's grid leaves open.
bool cell_blocked_at(const UnitNavCells& grid, const World& world, const PassTable& terrain, std::int32_t x,
                     std::int32_t y) {
  if (x < 0 || y < 0) return true;
  const std::int32_t column = x >> 4;
  const std::int32_t row = y >> 4;
  if (!grid.inside(column, row) || !inside_dos_map(world, column, row)) return true;
  const std::int32_t c = map_class(world, column, row);
  if (c > 66) return true;
  const std::uint8_t entry = terrain[static_cast<std::size_t>(c)];
  return entry == 255 || (entry == 0 && grid.cost_at(column, row) == 0);
}

// Keeps references to the grid view and the table, which must outlive it, and reads the gate flags
// once for the walks it will test.
UnitSearchCells::UnitSearchCells(const World& world, const UnitNavCells& grid, const PassTable& terrain,
                                 std::int32_t move_class, std::int32_t team_index)
    : world_(world),
      grid_(grid),
      terrain_(terrain),
      move_class_(move_class),
      team_index_(team_index),
      gate_flags_(dos_gate_flags(world)) {}

// Gives the tile's own class even where the unit's table closes it, so that the caller's table
// decides. 11 stands for a tile off the grid, or open by class but closed in the grid. -1 marks a
// tile off the DOS map or a class above 66 and must be tested before the answer is used as an
// index.
std::int32_t UnitSearchCells::cell_class(std::int32_t column, std::int32_t row) const {
  if (!grid_.inside(column, row)) return 11;
  if (!inside_dos_map(world_, column, row)) return -1;
  const std::int32_t c = map_class(world_, column, row);
  if (c > 66) return -1;
  if (terrain_[static_cast<std::size_t>(c)] == 0 && grid_.cost_at(column, row) == 0) return 11;
  return c;
}

// The unit's straight walk, pixel by pixel, with the leg table of its direction; the tiles its
// body's leading edge enters are tested (one tile, or a 2 x 2 block for the bigger vehicles).
bool UnitSearchCells::walk_arrives(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                                   std::int32_t to_y) const {
  const std::uint8_t dir = octant_of(MapPoint{from_x, from_y}, MapPoint{to_x, to_y});
  PassTable leg{};
  // Built once for the whole walk with stand class 0, whatever tiles the unit crosses.
  build_leg_passability(leg, move_class_, team_index_, dir, 0, world_.volcanic_terrain, gate_flags_);
  // Due east and west, classes 24 and 25 follow the unit's own table instead of the leg table.
  if (dir == 2 || dir == 6) {
    leg[24] = terrain_[24];
    leg[25] = terrain_[25];
  }
  const bool big = move_class_ >= 2;
  const std::int32_t size = big ? 2 : 1;
  auto body = [&](std::int32_t x, std::int32_t y) {
    // A big body is named by the first tile of its 2 x 2 block, with one pixel of slack in x, so x
    // 31 already counts as column 2. A small one is named by the tile under its middle and reaches
    // column 2 at x 24.
    return big ? MapPoint{(x + 1) >> 4, y >> 4} : MapPoint{(x + 8) >> 4, (y + 8) >> 4};
  };
  auto blocked = [&](std::int32_t column, std::int32_t row) {
    const std::int32_t c = cell_class(column, row);
    return c < 0 || leg[static_cast<std::size_t>(c)] != 0;
  };
  MapPoint current = body(from_x, from_y);
  return bresenham_steps(from_x, from_y, to_x, to_y, [&](std::int32_t x, std::int32_t y) {
    const MapPoint next = body(x, y);
    if (next.x == current.x && next.y == current.y) return true;
    for (std::int32_t j = 0; j < size; ++j) {
      for (std::int32_t k = 0; k < size; ++k) {
        const std::int32_t column = next.x + k;
        const std::int32_t row = next.y + j;
        // Tiles the body already covers are not tested, and so neither is the start position. A
        // big body going from column 4 to 5 tests column 6 in both rows; a diagonal step from (4,
        // 4) to (5, 5) tests (6, 5), (5, 6) and (6, 6).
        const bool held = column >= current.x && column < current.x + size && row >= current.y &&
                          row < current.y + size;
        if (!held && blocked(column, row)) return false;
      }
    }
    current = next;
    return true;
  });
}

// A call drops a stale request, picks a new one or advances the one in hand, so the first search
// step comes a call after the pick. The result is applied in the same call in which the search
// reaches step 7.
void service_path_request(World& world) {
  Registry& r = world.registry;
  if (world.path_request_entity != kNullEntity) {
    const Entity e = world.path_request_entity;
    if (!path_request_serviceable(r, e) || r.get<PathPending>(e).token != world.path_request_record.token) {
      world.path_request_entity = kNullEntity;
      return;
    }
  } else {
    pick_request(world);
    return;
  }
  const Entity e = world.path_request_entity;
  // Asked again on each call, so the goal moves with a minion's leader while the search runs.
  const std::optional<WallSearchPoint> goal = path_request_goal(r, e);
  const PassTable terrain = unit_passability_table(world, e, true);
  const UnitNavCells grid(world, e, terrain);
  DosWallSearch& search = world.wall_search;
  if (search.step < 7) {
    const OwnerTeam* team = r.try_get<OwnerTeam>(e);
    // Teams count from 1 and the leg tables from 0, so team 1 becomes index 0, and team 0 or no
    // team gives -1.
    const UnitSearchCells cells(world, grid, terrain, vehicle_move_class(world, e),
                                team != nullptr ? static_cast<std::int32_t>(team->team) - 1 : -1);
    const Transform& at = r.get<Transform>(e);
    search.step_once(WallSearchPoint{at.x, at.y}, goal, terrain, cells);
    get_or_add<DosPathBump>(r, e).start_toggle = search.start_toggle;
  }
  if (search.step != 7) return;
  apply_result(world, e, grid, terrain);
  // apply_result has removed PathPending, so the unit is released here and the next call can pick
  // another.
  world.path_request_entity = kNullEntity;
}

}  // namespace vorn
