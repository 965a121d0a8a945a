// Before a unit walks: its road route, its grid for this pass (and the factory-exit copy), the
// resume point, and its pending path request.
#include <map>
#include <optional>

#include "core/log.hpp"
#include "ecs/registry.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/passability.hpp"
#include "game/movement/road_routes.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/nav/grid_path.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The unit grids of one DOS pass by key, and the factory-exit copy of the running turn. Kept in the
// World so that two matches never share one; entries of an earlier pass are dropped on first use.
struct DosUnitGridCache {
  // Means something only once `filled` is set: a match whose first pass is number 0 would
  // otherwise pass for one already cached.
  std::uint32_t pass = 0;
  bool filled = false;
  // Inserting into a std::map leaves its other elements in place, so a grid handed out stays valid
  // while more are added; only the clear at a new pass ends it.
  std::map<std::int32_t, NavGrid> grids;
  // A single buffer, overwritten by the next unit that leaves a factory, so a pointer to it holds
  // for the running turn only.
  NavGrid exit_copy;
  bool rocks_ready = false;
  bool any_rock = false;
  std::vector<std::uint8_t> rock_mask;  // 1: a rock closes the tile
};

// Any call may be the first of a new pass and drop the grids, so no reference to one may be kept
// from pass to pass. The rock mask is not cleared here, only marked for rebuilding.
DosUnitGridCache& grid_cache(World& world) {
  DosUnitGridCache* cache = world.registry.ctx().find<DosUnitGridCache>();
  if (cache == nullptr) cache = &world.registry.ctx().emplace<DosUnitGridCache>();
  if (!cache->filled || cache->pass != world.dos_pass) {
    cache->grids.clear();
    cache->rocks_ready = false;
    cache->pass = world.dos_pass;
    cache->filled = true;
  }
  return *cache;
}

// Units with equal keys share one grid within a pass. Team 1 with move class 2 gives 0 + (32 | 1)
// = 33; the same unit as a kind 4 vehicle off native mode gives 0 + (32 | 9) = 41. A unit without
// a team counts as -1.
std::int32_t grid_key(const World& world, Entity e) {
  const Registry& r = world.registry;
  const OwnerTeam* team = r.try_get<OwnerTeam>(e);
  const std::int32_t team_part = team != nullptr ? team->team - 1 : -1;
  const Vehicle* v = r.try_get<Vehicle>(e);
  const std::int32_t a = v != nullptr && v->kind == 4 && !is_native_mode(world) ? 9 : 1;
  return team_part + ((vehicle_move_class(world, e) << 4) | a);
}

// The road route of a unit that may take one; out of line, as most walkers are turned away before.
[[gnu::noinline]] void plan_road_route_of(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  Waypoint& wp = *turn.waypoint;
  if (r.any_of<PathPending, DosFactoryExit, DosItemOrder, DosPointWalk, DosFortAssault>(e)) return;
  // Read-only look-ups: a unit on its way keeps both records as they are, pass after pass.
  const Registry& cr = r;
  const PathFollow* path = cr.try_get<PathFollow>(e);
  const bool in_route = path != nullptr && path->next < path->nodes.size();
  // The end of the path is compared, not the waypoint: the waypoint moves from node to node, and
  // each move would look like a new destination.
  const MapPoint destination =
      in_route ? MapPoint{path->nodes.back().x, path->nodes.back().y} : MapPoint{wp.x, wp.y};
  if (const DosRoadOrder* order = cr.try_get<DosRoadOrder>(e);
      order != nullptr && order->x == destination.x && order->y == destination.y) {
    return;
  }
  // Recorded before the test below, so a path that is already being walked is left alone and its
  // end counts as planned once the last node is reached.
  r.emplace_or_replace<DosRoadOrder>(e, DosRoadOrder{destination.x, destination.y});
  if (in_route) return;
  std::vector<MapPoint> route = plan_vehicle_route(turn.world, e, destination);
  // An empty route means going straight, which becomes a path of one node.
  if (route.empty()) route.push_back(destination);
  PathFollow& follow = get_or_add<PathFollow>(r, e);
  follow.nodes.clear();
  for (const MapPoint& p : route) follow.nodes.push_back(PathNode{p.x, p.y});
  follow.next = 0;
  wp.x = route.front().x;
  wp.y = route.front().y;
}

// Expects an active waypoint; the caller checks that. Infantry with `moving` set and minions never
// get a road route here.
void plan_road_route(ActorTurn& turn) {
  if (!turn.dos_pass) return;
  if (const DosInfantry* inf = turn_infantry(turn); inf != nullptr && inf->moving != 0) return;
  if (turn_minion(turn) != nullptr) return;
  plan_road_route_of(turn);
}

// The grid of a unit leaving a factory. Out of line: few units are.
[[gnu::noinline]] void choose_exit_grid(ActorTurn& turn, const DosFactoryExit* exit) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  turn.walk.grid = &unit_grid_for_pass(world, e);
  const Waypoint& wp = *turn.waypoint;
  const Entity factory = exit->factory;
  // The exit lasts only while the unit still heads for the exit point and its factory stands.
  // Validity is tested before the factory's components, as the entity may be gone by now.
  if (wp.active != 0 && wp.x == exit->x && wp.y == exit->y && r.valid(factory) && !r.all_of<Dying>(factory)) {
    if (const TileFootprint* fp = r.try_get<TileFootprint>(factory)) {
      DosUnitGridCache& cache = grid_cache(world);
      // The tiles are opened in a copy because the pass grid is shared by all units with the same
      // key, for whom the factory must stay closed.
      cache.exit_copy = *turn.walk.grid;
      // The far edges are exclusive: tile_x 10 with w 3 opens columns 10, 11 and 12. Tiles beyond
      // the grid are skipped.
      for (int y = fp->tile_y; y < fp->tile_y + fp->h; ++y) {
        for (int x = fp->tile_x; x < fp->tile_x + fp->w; ++x) {
          if (cache.exit_copy.inside(x, y)) {
            cache.exit_copy.cost[static_cast<std::size_t>(y) * cache.exit_copy.width + x] = kNavOpen;
          }
        }
      }
      turn.walk.exit_grid = &cache.exit_copy;
      return;
    }
  }
  // Reached when the order changed, the factory is lost or it has no footprint. `exit` points at
  // the removed record and must not be read after this.
  r.remove<DosFactoryExit>(e);
}

// The grid of this pass and, for a unit still walking out of its factory, a copy with the
// factory's footprint open.
void choose_grid(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // Off native mode the grid stays null here unless the unit is leaving a factory, which saves
  // building one for every walker.
  turn.walk.grid = is_native_mode(world) ? &world.nav_grid : nullptr;
  turn.walk.exit_grid = nullptr;
  const DosFactoryExit* exit = r.try_get<DosFactoryExit>(e);
  if (exit == nullptr) return;
  choose_exit_grid(turn, exit);
}

// Out of line: few units hold a resume point.
[[gnu::noinline]] void take_resume_order(ActorTurn& turn, const ResumeOrder* resume) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  Waypoint& wp = *turn.waypoint;
  // A newer order wins: a unit that already has an active waypoint forgets the resume point.
  if (wp.active != 0) {
    r.remove<ResumeOrder>(e);
    return;
  }
  const CombatTarget* target = r.try_get<CombatTarget>(e);
  // The record is kept while the fight goes on and looked at again on a later turn.
  if (target != nullptr && target->active != 0) return;
  // Copied before the removal below, which ends the life of what `resume` points to.
  wp.x = resume->x;
  wp.y = resume->y;
  wp.active = 1;
  wp.bumps = 0;
  r.remove<ResumeOrder>(e);
}

void take_resume_point(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const ResumeOrder* resume = r.try_get<ResumeOrder>(e);
  if (resume != nullptr) take_resume_order(turn, resume);
}

}  // namespace

// Out of line: the plain count answers most questions.
bool turn_components_current_after_churn(const ActorTurn& turn) {
  if (turn.components_held_at != held_layout(turn.registry, *turn.churn)) return false;
  turn.components_checked_at = turn.registry.layout_changes();  // only churn since: the plain count answers next time
  return true;
}

// On false for an entity that is gone, the old pointers are left as they were and must not be
// used. Otherwise all are looked up again, and the result tells whether the seven required ones
// exist; vehicle, minion, infantry and team may be null.
bool refetch_turn_components(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  if (!r.valid(e)) return false;
  turn.transform = r.try_get<Transform>(e);
  turn.fine = r.try_get<FineLocation>(e);
  turn.velocity = r.try_get<Velocity>(e);
  turn.move_speed = r.try_get<MoveSpeed>(e);
  turn.heading = r.try_get<Heading>(e);
  turn.animation = r.try_get<Animation>(e);
  turn.waypoint = r.try_get<Waypoint>(e);
  // Read-only facts: looked up without counting a write.
  const Registry& facts = r;
  turn.vehicle = facts.try_get<Vehicle>(e);
  turn.minion = facts.try_get<Minion>(e);
  turn.infantry = facts.try_get<DosInfantry>(e);
  turn.team = facts.try_get<OwnerTeam>(e);
  turn.robot = r.all_of<Robot>(e);
  const bool all = turn.transform != nullptr && turn.fine != nullptr && turn.velocity != nullptr &&
                   turn.move_speed != nullptr && turn.heading != nullptr && turn.animation != nullptr &&
                   turn.waypoint != nullptr;
  if (all) note_turn_components_found(turn);
  return all;
}

// Off native mode the grid is built at the first request in a pass and reused until the pass
// number changes, so later changes in the same pass do not show in it.
const NavGrid& unit_grid_for_pass(World& world, Entity e) {
  if (is_native_mode(world)) return world.nav_grid;
  DosUnitGridCache& cache = grid_cache(world);
  const std::int32_t key = grid_key(world, e);
  auto it = cache.grids.find(key);
  if (it == cache.grids.end()) it = cache.grids.emplace(key, unit_nav_grid(world, e, false)).first;
  return it->second;
}

bool UnitCells::open(std::int32_t x, std::int32_t y) const {
  // Both sizes are tested because the nav grid and the DOS map keep their own, and the index below
  // uses the map's width.
  if (!inside(x, y) || static_cast<std::uint32_t>(x) >= world->dos_map_width ||
      static_cast<std::uint32_t>(y) >= world->dos_map_height) {
    return false;
  }
  // The top bit of the map byte is masked off: 0x87 is looked up as class 7.
  return open_of_class(x, y, world->dos_map[static_cast<std::size_t>(y) * world->dos_map_width + static_cast<std::size_t>(x)] & 0x7F);
}

UnitCells unit_cells_for_pass(World& world, Entity e) { return unit_cells_for_pass(world, unit_passability_table(world, e, true)); }

// The result points at the World and at the cached rock mask, so it should not outlive the pass.
// The mask is built once per pass for all units; a rock that appears or dies later in the pass
// does not change it.
UnitCells unit_cells_for_pass(World& world, const PassTable& table) {
  UnitCells cells;
  cells.world = &world;
  cells.table = table;
  cells.width = world.nav_grid.width;
  cells.height = world.nav_grid.height;
  if (const Storage<Rock>* rocks = world.registry.find_storage<Rock>(); rocks == nullptr || rocks->empty()) {
    return cells;
  }
  DosUnitGridCache& cache = grid_cache(world);
  if (!cache.rocks_ready) {
    cache.rocks_ready = true;
    cache.any_rock = false;
    const Registry& r = world.registry;
    if (const Storage<Rock>* rocks = r.find_storage<Rock>(); rocks != nullptr && rocks->size() != 0) {
      cache.rock_mask.assign(static_cast<std::size_t>(cells.width) * static_cast<std::size_t>(cells.height), 0);
      for (std::size_t i = 0; i < rocks->size(); ++i) {
        const Rock& rock = rocks->components()[i];
        // Rocks with a record number and dying rocks close nothing in this mask.
        if (rock.record >= 0 || r.all_of<Dying>(rocks->entities()[i])) continue;
        // A rock closes its own tile and the two below it: one at (5,10) closes (5,10), (5,11) and
        // (5,12), less whatever lies off the grid.
        for (int dy = 0; dy < 3; ++dy) {
          if (!cells.inside(rock.tile_x, rock.tile_y + dy)) continue;
          cache.rock_mask[static_cast<std::size_t>(rock.tile_y + dy) * static_cast<std::size_t>(cells.width) + rock.tile_x] = 1;
          cache.any_rock = true;
        }
      }
    }
  }
  cells.rocks = cache.any_rock ? &cache.rock_mask : nullptr;
  return cells;
}

// Searches a path to the goal tile, then to tiles on growing square rings around it. Success
// replaces the path and aims the waypoint at its first node; failure stops the unit and blocks new
// attempts for a time. `n` is the footprint side in tiles, `sx` and `sy` the start tile.
void bump_reroute(const BumpContext& c, Entity e, Waypoint& wp, std::int32_t goal_x, std::int32_t goal_y,
                  std::int32_t n, std::int32_t sx, std::int32_t sy) {
  Registry& r = c.registry;
  const NavGrid grid = unit_nav_grid(c.world, e, true);
  // Rounds pixels to the nearest tile: 100 gives 108 / 16 = 6, and 7 gives 0 where 8 gives 1.
  const std::int32_t gx = (goal_x + 8) / 16;
  const std::int32_t gy = (goal_y + 8) / 16;
  const PackedTile start = pack_tile(sx, sy);
  GridPath route = find_grid_path(grid, start, pack_tile(gx, gy), n);
  // Fewer than two nodes counts as no route, here and in the tests below.
  if (route.size() < 2) {
    const std::int32_t rings = std::max(1, sim_settings().path.goal_ring);
    for (std::int32_t radius = 1; radius <= rings; ++radius) {
      std::optional<PackedTile> best;
      std::int64_t best_d = 0;
      for (std::int32_t y = gy - radius; y <= gy + radius; ++y) {
        const bool edge_row = y == gy - radius || y == gy + radius;
        for (std::int32_t x = gx - radius; x <= gx + radius; ++x) {
          // Only the border of the square is visited, as smaller rings covered the inside: radius
          // 2 tries 16 of its 25 tiles.
          if (!edge_row && x != gx - radius && x != gx + radius) continue;
          if (!grid_footprint_clear(grid, x, y, n)) continue;
          // Measured from the unit, not from the goal, so each ring offers its clear tile nearest
          // to the unit. On a tie the first in row order stays.
          const std::int64_t d = static_cast<std::int64_t>(x - sx) * (x - sx) + static_cast<std::int64_t>(y - sy) * (y - sy);
          if (!best || d < best_d) {
            best = pack_tile(x, y);
            best_d = d;
          }
        }
      }
      if (!best) continue;
      // One candidate per ring gets a search; if it fails, the next ring is tried, not another
      // tile of this one.
      route = find_grid_path(grid, start, *best, n);
      if (route.size() >= 2) break;
    }
  }
  log(kLogInfo, "bump: entity {} at tile ({},{}) -> goal ({},{}), route {} node(s)", to_integral(e), sx, sy, gx, gy,
      route.size());
  if (route.size() < 2) {
    if (PathFollow* path = r.try_get<PathFollow>(e)) {
      path->nodes.clear();
      path->next = 0;
    }
    wp.active = 0;
    if (CombatTarget* target = r.try_get<CombatTarget>(e)) {
      // The chase block needs the target's entity and is written only for `active` 1, so this test
      // must come before the flag is cleared.
      if (target->active == 1) r.emplace_or_replace<ChaseBlock>(e, ChaseBlock{target->target, c.chase_block_s});
      target->active = 0;
    }
    r.emplace_or_replace<PathBlock>(e, PathBlock{c.path_block_s});
    return;
  }
  PathFollow& path = get_or_add<PathFollow>(r, e);
  path.nodes.clear();
  // Nodes are in pixels: tile 6 becomes 96.
  for (const PackedTile t : route) path.nodes.push_back(PathNode{tile_x(t) * 16, tile_y(t) * 16});
  path.next = 0;
  wp.x = path.nodes.front().x;
  wp.y = path.nodes.front().y;
}

namespace {

// The walker's path request: it waits, or on a legacy map reroutes once its time has run out. Out
// of line: most walkers hold none.
[[gnu::noinline]] TurnFlow wait_for_path(ActorTurn& turn, PathPending* pending) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  Waypoint& wp = *turn.waypoint;
  if (turn.dos_pass) {
    // A DOS vehicle keeps moving while its request is pending, unless it is marked as waiting for
    // the route.
    if (turn_vehicle(turn) != nullptr && !r.all_of<DosVehicleRouteWait>(e)) return TurnFlow::kContinue;
    if (const DosInfantry* inf = turn_infantry(turn); inf != nullptr && inf->action_code == 2) {
      return TurnFlow::kContinue;
    }
    *turn.velocity = Velocity{};
    return TurnFlow::kEnd;
  }
  // Passes are turned into seconds at 17.5 a second: 35 passes take off 2 seconds.
  pending->reroute_seconds -= static_cast<float>(turn.passes / 17.5);
  if (pending->reroute_seconds > 0.0f) {
    *turn.velocity = Velocity{};
    return TurnFlow::kEnd;
  }
  // Copied first, because removing the component ends the life of what `pending` points to.
  const PathPending request = *pending;
  r.remove<PathPending>(e);
  const std::int32_t n = r.all_of<Vehicle>(e) ? 2 : 1;
  const BumpContext context{world, r, turn.chase_block_s, turn.path_block_s};
  bump_reroute(context, e, wp, request.x, request.y, n, (static_cast<std::int32_t>(turn.fine->x) + 8) / 16,
               (static_cast<std::int32_t>(turn.fine->y) + 8) / 16);
  return TurnFlow::kEnd;
}

}  // namespace

// Needs the turn's components fetched beforehand, as the waypoint and velocity are used without a
// null test. The road route is planned before the resume point is taken, so a resumed walk gets
// its road route on a later turn.
TurnFlow routes_grids_and_path_requests(ActorTurn& turn) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  turn.walk.reset();
  if (turn.waypoint->active != 0) {
    plan_road_route(turn);
  } else {
    // Forgetting the planned destination lets a later order to the same place be planned afresh.
    r.remove<DosRoadOrder, DosWalkSegment>(e);
  }
  // Runs before the resume point is taken, so a unit whose waypoint is inactive loses its factory
  // exit even if it resumes a walk just after.
  choose_grid(turn);
  take_resume_point(turn);
  Waypoint& wp = *turn.waypoint;
  if (wp.active == 0) {
    // A standing DOS vehicle keeps its request; for any other unit without an active waypoint it
    // is dropped.
    if (!(turn.dos_pass && turn_vehicle(turn) != nullptr)) r.remove<PathPending>(e);
    *turn.velocity = Velocity{};
    // The turn goes on, but walk steps that test this flag, such as rocks_in_the_way, pass the
    // unit over.
    turn.walk.skip = true;
    return TurnFlow::kContinue;
  }
  PathPending* pending = r.try_get<PathPending>(e);
  if (pending == nullptr) return TurnFlow::kContinue;
  return wait_for_path(turn, pending);
}

}  // namespace vorn
