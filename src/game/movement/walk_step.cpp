// One pass of walking toward the waypoint: the pass speed, the whole-pixel line walk of a DOS map
// (or the continuous move), and the test of the new position against the terrain.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "ecs/registry.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/mission/mission_start.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/line_walk.hpp"
#include "game/movement/passability.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/nav/grid_path.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

float pass_speed(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const bool vehicle = turn_vehicle(turn) != nullptr;
  float speed = turn.move_speed->speed;
  const std::uint8_t dos_speed = turn.move_speed->dos_speed;
  if (dos_speed == 0) {
    const std::int32_t h = vehicle ? 16 : 8;
    const std::int32_t tx = (static_cast<std::int32_t>(turn.fine->x) + h) / 16;
    const std::int32_t ty = (static_cast<std::int32_t>(turn.fine->y) + h) / 16;
    if (world.nav_grid.inside(tx, ty) && world.nav_grid.cost_at(tx, ty) == kNavRoad) speed *= sim_settings().gameplay.road_speed;
  } else {
    const std::int32_t bonus = turn_route_bonus(turn);
    const std::int32_t move_class = std::clamp(bonus + dos_speed / 10, 0, 12);
    speed = dos_cadence_speed(move_class);
    if (!turn.dos_pass) {
      DosMoveCycle& cycle = get_or_add<DosMoveCycle>(r, e);
      if (cycle.move_class != move_class) {
        cycle.move_class = move_class;
        cycle.phase = 0;
        cycle.timer = 0.0;
      }
      cycle.timer += turn.passes;
      const double whole = std::floor(cycle.timer + 1e-7);
      cycle.timer = std::max(cycle.timer - whole, 0.0);
      const std::int32_t count = dos_cadence(move_class).count;
      cycle.phase = static_cast<std::int32_t>((static_cast<std::int64_t>(cycle.phase) + static_cast<std::int64_t>(whole)) % count);
    }
  }
  speed *= sim_settings().combat.move_speed_scale;
  if (vehicle && dos_speed == 0) {
    if (const Health* hp = r.try_get<Health>(e); hp != nullptr && hp->max >= 1) {
      const float ratio = static_cast<float>(hp->current) / static_cast<float>(hp->max);
      float factor = 1.0f;
      if (ratio < 0.75f) factor *= 0.9f;
      if (ratio < 0.5f) factor *= 0.85f;
      if (ratio < 0.25f) factor *= 0.8f;
      speed *= factor;
    }
  }
  return speed;
}

// A new segment from p toward the waypoint; false when the actor lost a turn component. Out of line:
// most walkers keep theirs.
[[gnu::noinline]] bool restart_segment(ActorTurn& turn, DosWalkSegment& s, MapPoint p) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const Waypoint& wp = *turn.waypoint;
  if (turn_infantry(turn) != nullptr && s.active != 0 && s.steps_left == 0 && (s.current_x != wp.x || s.current_y != wp.y) &&
      r.any_of<PathFollow, DosDetour>(e) && !keeps_walk_mode(r, e)) {
    turn.waypoint->mode = 0;
  }
  restart_walk_segment(s, p, MapPoint{wp.x, wp.y});
  vehicle_start_move(r, e, s.step_y);
  turn.heading->direction = dos_move_heading(wp.x - p.x, wp.y - p.y);
  turn.walk.segment_restarted = true;
  if (turn_minion(turn) == nullptr && turn_infantry(turn) != nullptr) {
    if (r.remove<DosStaleFormationTurn>(e) == 0) turn_group_formation(world, e, p, MapPoint{wp.x, wp.y});
    if (!refresh_turn_components(turn)) return false;
  }
  return true;
}

// The Bresenham walk of this tick; false when the path service has just replaced the waypoint and
// the unit stands still for this pass.
bool dos_line_walk(ActorTurn& turn, MapPoint& from, MapPoint& to) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // get_or_add written out: the call cost more than the look-up every walker makes.
  DosWalkSegment* found = r.try_get<DosWalkSegment>(e);
  DosWalkSegment& s = found != nullptr ? *found : r.emplace<DosWalkSegment>(e);
  const MapPoint p{round_to_pixel(turn.fine->x), round_to_pixel(turn.fine->y)};
  const Waypoint& wp = *turn.waypoint;
  const bool keep = s.active != 0 && s.target_x == wp.x && s.target_y == wp.y && s.current_x == p.x &&
                    s.current_y == p.y && s.steps_left > 0;
  if (!keep && !restart_segment(turn, s, p)) return false;
  // A kept segment is still where the look-up above found it; a restart may have added records.
  DosWalkSegment& seg = keep ? s : r.get<DosWalkSegment>(e);
  // Read first: the detour flag is almost never set, and a writable look-up counts a write.
  if (const DosPathBump* seen = std::as_const(r).try_get<DosPathBump>(e); seen != nullptr && seen->detour != 0) {
    r.get<DosPathBump>(e).detour = 0;
    return false;
  }
  if (turn_vehicle(turn) != nullptr) turn.report.vehicle_walked = 1;
  const std::int32_t k = std::min(std::max(turn.pixel_step, 0), seg.steps_left);
  for (std::int32_t i = 0; i < k; ++i) {
    seg.error -= seg.minor;
    if (seg.error < 0) {
      seg.current_x += seg.step_x;
      seg.current_y += seg.step_y;
      seg.error += seg.major;
    } else if (seg.x_major != 0) {
      seg.current_x += seg.step_x;
    } else {
      seg.current_y += seg.step_y;
    }
  }
  seg.steps_left -= k;
  turn.walk.steps_taken = k;
  from = p;
  to = MapPoint{seg.current_x, seg.current_y};
  turn.walk.distance = static_cast<float>(std::max(std::abs(to.x - p.x), std::abs(to.y - p.y)));
  return true;
}

// The terrain tables of a walk test are made only from a handful of small values, and the movers of
// a pass share a few sets of them: made once per set and kept, not again at every tested step.
struct WalkTestTables {
  struct Key {
    std::int32_t move_class = 0;
    std::int32_t team_index = 0;
    std::int32_t direction = 0;
    std::uint8_t terrain_switch = 0;
    bool kind_4_vehicle = false;
    bool robot_flags_1 = false;  // a Robot whose Combat flags are 1
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    bool made = false;
    Key key;
    PassTable unit_table;  // base_passability_table
    PassTable leg;         // build_leg_passability without the gate flags
    PassTable own;         // unit_passability_table with the exceptions
  };
  // By facing and team (the last row for any team beyond the four): the movers of a pass face eight
  // ways and belong to a few teams.
  std::array<std::array<Entry, 8>, 6> by_team;
};

const WalkTestTables::Entry& walk_test_tables(World& world, Entity e, std::int32_t move_class, std::int32_t team_index,
                                              std::int32_t direction, const Vehicle* vehicle, const OwnerTeam* team,
                                              bool robot) {
  const Registry& r = world.registry;
  bool robot_flags_1 = false;
  if (robot) {
    if (const Combat* c = r.try_get<Combat>(e); c != nullptr && c->flags == 1) robot_flags_1 = true;
  }
  const WalkTestTables::Key key{move_class,          team_index, direction, world.volcanic_terrain,
                                vehicle != nullptr && vehicle->kind == 4, robot_flags_1};
  WalkTestTables* found = world.registry.ctx().find<WalkTestTables>();
  WalkTestTables& tables = found != nullptr ? *found : world.registry.ctx().emplace<WalkTestTables>();
  const std::size_t row = team_index >= -1 && team_index <= 3 ? static_cast<std::size_t>(team_index + 1) : 5;
  WalkTestTables::Entry& entry = tables.by_team[row][static_cast<std::size_t>(direction & 7)];
  if (entry.made && entry.key == key) return entry;
  entry.made = true;
  entry.key = key;
  entry.unit_table = base_passability_table(move_class, world.volcanic_terrain);
  build_leg_passability(entry.leg, move_class, team_index, direction, 0, world.volcanic_terrain, 0);
  entry.own = unit_passability_table(world, e, move_class, vehicle, team, robot);
  return entry;
}

struct TileTester {
  const World& world;
  const UnitCells& own;
  const NavGrid* exit_grid;  // the factory-exit copy, when the unit is leaving a factory
  const PassTable& unit_table;
  const PassTable* leg_table;  // the kept table until the gate flags are met, then *gated_leg
  PassTable* gated_leg;        // filled when the gate flags are met
  // The gate flags only touch the team gate classes; they are looked up when one of those is met.
  std::int32_t move_class;
  std::int32_t team_index;
  std::int32_t direction;
  bool gates_applied = false;

  bool blocks(std::int32_t column, std::int32_t row) {
    const bool inside = exit_grid != nullptr ? exit_grid->inside(column, row) : own.inside(column, row);
    std::int32_t cls = 11;  // outside the unit's grid
    if (inside) {
      cls = dos_tile_class(world, column, row);
      if (cls < 0) return true;
      // The class is read once for both tests.
      const bool own_open = own.open_of_class(column, row, cls);
      const bool open = exit_grid != nullptr ? exit_grid->cost_at(column, row) != 0 : own_open;
      if (exit_grid != nullptr && open && !own_open) return false;  // opened for the exit
      if (cls > 66) return true;
      if (unit_table[static_cast<std::size_t>(cls)] == 0 && !open) cls = 11;
    }
    if (cls >= 62 && !gates_applied) {
      gates_applied = true;
      build_leg_passability(*gated_leg, move_class, team_index, direction, 0, world.volcanic_terrain,
                            dos_gate_flags(world));
      leg_table = gated_leg;
    }
    return (*leg_table)[static_cast<std::size_t>(cls)] != 0;
  }
};

// The tile tests of a step that enters new tiles, and what a block does to the position. Out of line:
// most steps return before it, and its tables would make every call pay for a large frame.
[[gnu::noinline]] void dos_walk_test_tiles(ActorTurn& turn, MapPoint o, MapPoint q, const Vehicle* held_vehicle,
                                           bool x_runs, bool y_runs) {
  World& world = turn.world;
  const Entity e = turn.actor;
  const std::int32_t dx = q.x - o.x;
  const std::int32_t dy = q.y - o.y;
  const bool vehicle = held_vehicle != nullptr;
  const std::int32_t a = vehicle ? q.x - 7 : q.x;
  const std::int32_t b = vehicle ? q.y - 8 : q.y;
  const std::int32_t n = vehicle ? 2 : 1;
  const std::int32_t left = a >> 4;  // floor division
  const std::int32_t top = b >> 4;
  const std::int32_t am = a & 15;
  const std::int32_t bm = b & 15;
  // Only a vehicle has a movement class other than 0.
  const std::int32_t move_class = vehicle ? vehicle_move_class(world, e) : 0;
  const OwnerTeam* team = turn_team(turn);
  const std::int32_t team_index = team != nullptr ? team->team - 1 : -1;
  const std::int32_t direction = (turn.heading->direction + 2) & 7;
  // The unit's records as the turn holds them, with the movement class found above.
  const WalkTestTables::Entry& tables =
      walk_test_tables(world, e, move_class, team_index, direction, held_vehicle, team, turn_robot(turn));
  const UnitCells cells = unit_cells_for_pass(world, tables.own);
  PassTable gated_leg;  // filled before it is read
  TileTester tester{world,     cells,    turn.walk.exit_grid, tables.unit_table, &tables.leg, &gated_leg,
                    move_class, team_index, direction};
  if (x_runs) {
    const std::int32_t column = left + (dx > 0 ? n : 0);
    std::int32_t rows[3];
    std::int32_t count = 0;
    if (vehicle) rows[count++] = top + 1;
    if ((b & 8) == 0) rows[count++] = top;
    if (bm != 0) rows[count++] = top + n;
    for (std::int32_t i = 0; i < count; ++i) {
      if (tester.blocks(column, rows[i])) {
        turn.walk.blocked_x = true;
        turn.walk.x_tile = column + rows[i] * 128;
        break;
      }
    }
  }
  if (y_runs) {
    const std::int32_t row = top + (dy > 0 ? n : 0);
    std::int32_t columns[3];
    std::int32_t count = 0;
    columns[count++] = left;
    if (vehicle) columns[count++] = left + 1;
    if (am != 0) columns[count++] = left + n;
    for (std::int32_t i = 0; i < count; ++i) {
      if (tester.blocks(columns[i], row)) {
        turn.walk.blocked_y = true;
        turn.walk.y_tile = columns[i] + row * 128;
        break;
      }
    }
  }
  if (!turn.walk.blocked_x && !turn.walk.blocked_y) return;
  turn.walk.blocked = true;
  MapPoint stay = o;
  turn.walk.snapped_x = static_cast<float>(q.x);
  turn.walk.snapped_y = static_cast<float>(q.y);
  if (dx != 0 && dy == 0) {
    const std::int32_t k = vehicle ? 7 : 0;
    stay.x = ((o.x - k + (dx >= 1 ? 8 : 0)) & ~15) + k;
    turn.walk.snapped_x = static_cast<float>(stay.x);
  } else if (dy != 0 && dx == 0) {
    const std::int32_t m = vehicle ? 8 : 0;
    stay.y = ((o.y - m + (dy >= 1 ? 8 : 0)) & ~15) + m + (dy < 0 ? 8 : 0);
    turn.walk.snapped_y = static_cast<float>(stay.y);
  }
  turn.transform->x = stay.x;
  turn.transform->y = stay.y;
  turn.fine->x = static_cast<float>(stay.x);
  turn.fine->y = static_cast<float>(stay.y);
}

// The per-axis tile tests of a DOS-map step from o to q.
[[gnu::always_inline]] inline void dos_walk_test(ActorTurn& turn, MapPoint o, MapPoint q) {
  const std::int32_t dx = q.x - o.x;
  const std::int32_t dy = q.y - o.y;
  if (dx == 0 && dy == 0) return;
  const Vehicle* held_vehicle = turn_vehicle(turn);
  const bool vehicle = held_vehicle != nullptr;
  const std::int32_t a = vehicle ? q.x - 7 : q.x;
  const std::int32_t b = vehicle ? q.y - 8 : q.y;
  const std::int32_t am = a & 15;
  const bool x_runs = (dx > 0 && am >= 1 && am <= 7) || (dx < 0 && am >= 8);
  const bool y_runs = dy != 0 && (b & 8) == 0 && (dy < 0 || (q.y & 7) != 0);
  if (!x_runs && !y_runs) return;  // most steps stay inside the tiles already tested
  dos_walk_test_tiles(turn, o, q, held_vehicle, x_runs, y_runs);
}

// The footprint tests of a move on a map without DOS data.
[[gnu::noinline]] void legacy_walk_test(ActorTurn& turn, float old_x, float old_y, float new_x, float new_y) {
  const std::int32_t n = turn_vehicle(turn) != nullptr ? 2 : 1;
  const NavGrid& grid = turn.walk.exit_grid != nullptr ? *turn.walk.exit_grid : *turn.walk.grid;
  const std::int32_t ox = (static_cast<std::int32_t>(old_x) + 8) / 16;
  const std::int32_t oy = (static_cast<std::int32_t>(old_y) + 8) / 16;
  const std::int32_t nx = (static_cast<std::int32_t>(new_x) + 8) / 16;
  const std::int32_t ny = (static_cast<std::int32_t>(new_y) + 8) / 16;
  bool blocked = false;
  if (nx != ox || ny != oy) {
    blocked = !grid_footprint_clear(grid, nx, ny, n);
    if (!blocked && nx != ox && ny != oy) {
      blocked = !grid_footprint_clear(grid, nx, oy, n) || !grid_footprint_clear(grid, ox, ny, n);
    }
  }
  if (!blocked) {
    blocked = grid_footprint_move_blocked(grid, n, old_x, old_y, new_x, new_y, sim_settings().path.move_margin_px);
  }
  turn.walk.blocked = blocked;
  turn.walk.snapped_x = old_x;
  turn.walk.snapped_y = old_y;
}

}  // namespace

TurnFlow walk_stepping(ActorTurn& turn) {
  if (turn.walk.skip) return TurnFlow::kContinue;
  const Transform start = *turn.transform;
  turn.walk.start_x = start.x;
  turn.walk.start_y = start.y;
  turn.walk.walked = true;
  const Waypoint& wp = *turn.waypoint;
  turn.walk.speed = pass_speed(turn);  // adds nothing of the turn's own component types
  turn.walk.dx = static_cast<float>(wp.x) - turn.fine->x;
  turn.walk.dy = static_cast<float>(turn.waypoint->y) - turn.fine->y;
  turn.walk.length = std::hypot(turn.walk.dx, turn.walk.dy);
  if (turn.dos_pass && turn.move_speed->dos_speed != 0) {
    MapPoint from;
    MapPoint to;
    if (!dos_line_walk(turn, from, to)) {
      if (refresh_turn_components(turn)) *turn.velocity = Velocity{};
      return TurnFlow::kEnd;
    }
    turn.walk.proposed_x = static_cast<float>(to.x);
    turn.walk.proposed_y = static_cast<float>(to.y);
    dos_walk_test(turn, from, to);
    return TurnFlow::kContinue;
  }
  const float dx = static_cast<float>(turn.waypoint->x) - turn.fine->x;
  const float dy = static_cast<float>(turn.waypoint->y) - turn.fine->y;
  float length = turn.move_speed->dos_speed == 0 ? std::hypot(dx, dy) : std::max(std::fabs(dx), std::fabs(dy));
  length = std::max(length, 1e-6f);
  const float dt = static_cast<float>(turn.passes / 17.5);
  const float step = std::min(length, dt * turn.walk.speed);
  turn.walk.proposed_x = turn.fine->x + dx * step / length;
  turn.walk.proposed_y = turn.fine->y + dy * step / length;
  turn.walk.distance = std::hypot(turn.walk.proposed_x - turn.fine->x, turn.walk.proposed_y - turn.fine->y);
  if (!turn.dos_pass) {
    legacy_walk_test(turn, turn.fine->x, turn.fine->y, turn.walk.proposed_x, turn.walk.proposed_y);
  } else {
    dos_walk_test(turn, MapPoint{round_to_pixel(turn.fine->x), round_to_pixel(turn.fine->y)},
                  MapPoint{round_to_pixel(turn.walk.proposed_x), round_to_pixel(turn.walk.proposed_y)});
  }
  return TurnFlow::kContinue;
}

}  // namespace vorn
