/*
 * Plans trips over the roads of the DOS map and prices them by terrain. build_vehicle_route finds
 * a road near both ends, maps those points to road sectors, chains the sectors' gateways through
 * the next-hop tables, trims the list and, when asked, weighs it against the straight line.
 * plan_vehicle_route wraps this for one unit. The functions read the World without changing it, so
 * they need no order of calls. Points are pixels, tiles are 16 pixels wide, and in native mode no
 * tile counts as road.
 */
#include "game/movement/road_routes.hpp"

#include <array>
#include <cstdlib>

#include "ecs/registry.hpp"
#include "game/movement/bresenham.hpp"
#include "game/movement/road_sectors.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Cost of a tile by terrain class, here for vehicles and below for other units. The two differ in
// classes 9, 29 and 38 to 42, where a vehicle pays 72. Of the road classes, 7 and 23 cost 2 and 51
// costs 6 in both.
constexpr std::array<std::uint8_t, kTerrainClassCount> kVehicleRouteCost{
    5,  12, 12, 12, 12, 12, 12, 2,  7,  72, 5,  12, 12, 12, 12, 12, 12, 12, 12, 12, 5,  5,  7,
    2,  5,  5,  12, 12, 12, 72, 5,  5,  12, 12, 12, 5,  5,  5,  72, 72, 72, 72, 72, 12, 12, 5,
    12, 12, 12, 12, 12, 6,  12, 5,  5,  5,  12, 12, 12, 7,  5,  5,  5,  5,  5,  5,  5};
constexpr std::array<std::uint8_t, kTerrainClassCount> kOtherRouteCost{
    5,  12, 12, 12, 12, 12, 12, 2,  7,  8,  5,  12, 12, 12, 12, 12, 12, 12, 12, 12, 5,  5,  7,
    2,  5,  5,  12, 12, 12, 12, 5,  5,  12, 12, 12, 5,  5,  5,  5,  7,  12, 5,  10, 12, 12, 5,
    12, 12, 12, 12, 12, 6,  12, 5,  5,  5,  12, 12, 12, 7,  5,  5,  5,  5,  5,  5,  5};
constexpr std::uint8_t kOffMapCost = 72;
// The last pixel of 128 tiles of 16, the span that a 7-bit tile column can name.
constexpr std::int32_t kMaxCoordinate = 2047;

bool on_map(const World& world, std::int32_t column, std::int32_t row) {
  return !is_native_mode(world) && column >= 0 && row >= 0 && column < static_cast<std::int32_t>(world.dos_map_width) &&
         row < static_cast<std::int32_t>(world.dos_map_height);
}

// The class of a tile, or -1 off the DOS map.
std::int32_t class_at(const World& world, std::int32_t column, std::int32_t row) {
  if (!on_map(world, column, row)) return -1;
  // The mask can leave 67..127, so a caller with a table of 67 entries must test the class first.
  return world.dos_map[static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column)] & 0x7F;
}

// Walks the tile line between two tile points from the end with the smaller x (b on a tie when
// `b_first_on_tie`), calling `visit` for the n tiles that follow the start tile when `skip_start`,
// else for the start tile and the n - 1 after it. Stops when `visit` returns false.
template <typename Visit>
void walk_tile_line(MapPoint a, MapPoint b, bool b_first_on_tie, bool skip_start, Visit&& visit) {
  MapPoint from = a;
  MapPoint to = b;
  // For ends that differ in x both directions give the same walk, so a leg and its reverse cost
  // the same.
  if (b.x < a.x || (b.x == a.x && b_first_on_tie)) std::swap(from, to);
  if (skip_start) {
    bresenham_steps(from.x, from.y, to.x, to.y, visit);
    return;
  }
  // The start tile and every tile but the last: each visit sees the tile before the step.
  std::int32_t px = from.x;
  std::int32_t py = from.y;
  bresenham_steps(from.x, from.y, to.x, to.y, [&](std::int32_t x, std::int32_t y) {
    const bool go_on = visit(px, py);
    px = x;
    py = y;
    return go_on;
  });
}

}  // namespace

bool is_road_class(std::uint8_t terrain_class) { return terrain_class == 7 || terrain_class == 23 || terrain_class == 51; }

bool is_road_tile(const World& world, std::int32_t column, std::int32_t row) {
  const std::int32_t c = class_at(world, column, row);
  return c >= 0 && is_road_class(static_cast<std::uint8_t>(c));
}

// Sums the legs from `from` through the points in order. The run state starts anew on each leg, so
// a leg's first expensive tile is paid in full.
RouteCost route_terrain_cost(MapPoint from, const std::vector<MapPoint>& points, bool is_vehicle, const World& world,
                             std::uint8_t terrain_switch) {
  std::array<std::uint8_t, kTerrainClassCount> table = is_vehicle ? kVehicleRouteCost : kOtherRouteCost;
  // With the switch set, class 9 costs these units 12 instead of 8, which also lifts it above the
  // limit for a run.
  if (terrain_switch != 0 && !is_vehicle) table[9] = 12;
  RouteCost total;
  MapPoint start = from;
  for (const MapPoint& next : points) {
    const MapPoint a{start.x >> 4, start.y >> 4};
    const MapPoint b{next.x >> 4, next.y >> 4};
    start = next;
    if (is_native_mode(world)) {
      // Without a map a tile is priced like one off the map, 72 for the first and 36 for each that
      // follows: 4 tiles give 72 + 3 * 36 = 180. A leg inside one tile still costs 36.
      const std::int32_t n = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
      total.cost += n == 1 ? 72 : 36 * n + 36;
      continue;
    }
    bool in_run = false;
    // The tile at the end with the larger x is not paid, whichever way the leg runs; when x is
    // equal it is the leg's last tile.
    walk_tile_line(a, b, false, false, [&](std::int32_t x, std::int32_t y) {
      const std::int32_t c = class_at(world, x, y);
      std::int32_t cost = kOffMapCost;
      if (c >= 0 && c < kTerrainClassCount) {
        cost = table[static_cast<std::size_t>(c)];
        if (c == 40 || c == 52) ++total.rough_tiles;
      }
      // Within a run of tiles above 9 only the first is paid in full: 12, 12, 12 cost 12 + 6 + 6 =
      // 24. A tile of 9 or less ends the run.
      if (cost > 9) {
        total.cost += in_run ? cost >> 1 : cost;
        in_run = true;
      } else {
        total.cost += cost;
        in_run = false;
      }
      return true;
    });
  }
  return total;
}

// Moves a point on a road 2 or 4 tiles wide to the middle of that width; with other widths it
// stays in its own tile. The result is pixel 15 of the chosen tile, beside the seam with the next.
// Off the road the point comes back unchanged.
MapPoint road_centre_point(MapPoint p, std::int32_t grid_width, std::int32_t grid_height, const World& world) {
  if (p.x < 0 || p.y < 0) return p;
  const std::int32_t column = p.x >> 4;
  const std::int32_t row = p.y >> 4;
  if (!is_road_tile(world, column, row)) return p;
  // One axis at a time: the run of road tiles through the point's tile, found from its near end.
  auto centre = [&](bool horizontal) {
    const std::int32_t own = horizontal ? column : row;
    const std::int32_t limit = (horizontal ? grid_width : grid_height) * 16;
    auto road = [&](std::int32_t t) { return horizontal ? is_road_tile(world, t, row) : is_road_tile(world, column, t); };
    std::int32_t count = 0;
    std::int32_t first = own;
    // Five road tiles counted back mean a run too long to centre on, so the point's own tile
    // stands. The break ends the count at tile 1, so tile 0 is counted only when the point lies in
    // it.
    for (std::int32_t t = own; t >= 0 && count <= 4 && road(t); --t) {
      ++count;
      first = t;
      if (t * 16 < 17) break;
    }
    if (count > 4) return own;
    std::int32_t run = 0;
    for (std::int32_t t = first; road(t); ++t) {
      ++run;
      if ((t + 1) * 16 >= limit) break;
    }
    // Tiles 6 to 9 give 7 and so pixel 127, the middle of 96..159; tiles 6 and 7 give 6 and pixel
    // 111, the middle of 96..127.
    if (run == 4) return first + 1;
    if (run == 2) return first;
    return own;
  };
  const std::int32_t cx = centre(true);
  const std::int32_t cy = centre(false);
  return MapPoint{cx * 16 + 15, cy * 16 + 15};
}

// Looks along eight rays in whole tile steps and keeps the cheapest road met, so a road lying
// between the rays is not seen. On equal cost the earlier direction stays, straight ones before
// diagonals. With found false the point is p itself.
RoadPoint nearest_road_point(MapPoint p, std::int32_t grid_width, std::int32_t grid_height, const PassTable& terrain,
                             const World& world) {
  if (is_road_tile(world, p.x >> 4, p.y >> 4) && p.x >= 0 && p.y >= 0) {
    return RoadPoint{road_centre_point(p, grid_width, grid_height, world), true, true};
  }
  RoadPoint result{p, false, false};
  if (p.x < 1 || p.x > kMaxCoordinate || p.y < 1 || p.y > kMaxCoordinate || is_native_mode(world)) return result;
  static constexpr std::array<MapPoint, 8> kDirections{
      {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}};
  std::int32_t best = 65535;
  for (std::size_t d = 0; d < kDirections.size(); ++d) {
    const MapPoint step = kDirections[d];
    const bool diagonal = step.x != 0 && step.y != 0;
    std::int32_t x = p.x;
    std::int32_t y = p.y;
    std::int32_t count = 1;
    bool crossed = false;
    while (true) {
      const std::int32_t nx = x + step.x * 16;
      const std::int32_t ny = y + step.y * 16;
      if (nx < 1 || nx > kMaxCoordinate || ny < 1 || ny > kMaxCoordinate) break;
      x = nx;
      y = ny;
      ++count;
      // A road costs at least its count of steps, so once that is no cheaper than the best found
      // the rest of the ray cannot change the choice.
      if (count >= best) break;
      const std::int32_t c = class_at(world, x >> 4, y >> 4);
      if (c < 0) {
        // Past the map's right or bottom edge a ray that does not turn back meets no road any more
        // (x and y stay at 1 or more, so it never leaves by the other two).
        const bool gone = ((x >> 4) >= static_cast<std::int32_t>(world.dos_map_width) && step.x >= 0) ||
                          ((y >> 4) >= static_cast<std::int32_t>(world.dos_map_height) && step.y >= 0);
        if (gone) break;
        crossed = true;
        continue;
      }
      // Tested before the closed check below, so a road tile is accepted whatever the unit's table
      // says of its class.
      if (is_road_class(static_cast<std::uint8_t>(c))) {
        // Closed or off-map tiles on the way add 16 once, however many there are, and a diagonal
        // ray costs half as much again. As count starts at 1, four diagonal steps past a closed
        // tile give 5 + 16 = 21, then 21 + 10 = 31.
        std::int32_t cost = count + (crossed ? 16 : 0);
        if (diagonal) cost += cost / 2;
        if (cost >= best) break;
        best = cost;
        result = RoadPoint{road_centre_point(MapPoint{x, y}, grid_width, grid_height, world), true, false};
        break;
      }
      if (c > 66 || terrain[static_cast<std::size_t>(c)] != 0) crossed = true;
    }
  }
  return result;
}

// The tile where the walk starts is not tested: the one with the smaller x, or b's when x is
// equal. Two points in one tile are clear even off the road.
bool road_line_clear(MapPoint a, MapPoint b, const World& world) {
  const MapPoint ta{a.x >> 4, a.y >> 4};
  const MapPoint tb{b.x >> 4, b.y >> 4};
  if (ta.x == tb.x && ta.y == tb.y) return true;
  if (is_native_mode(world)) return false;
  bool clear = true;
  walk_tile_line(ta, tb, true, true, [&](std::int32_t x, std::int32_t y) {
    clear = is_road_tile(world, x, y);
    return clear;
  });
  return clear;
}

// Bounds are inclusive and the first sector in use that holds the point wins, so where sectors
// overlap the lower index is returned.
std::int32_t road_sector_at(const World& world, MapPoint p) {
  for (std::int32_t i = 0; i < kRoadSectorCount; ++i) {
    const DosRoadSector& s = world.state_records[static_cast<std::size_t>(i)];
    if (!sector_in_use(s)) continue;
    if (p.x >= sector_x0(s) && p.x <= sector_x1(s) && p.y >= sector_y0(s) && p.y <= sector_y1(s)) return i;
  }
  return -1;
}

// Appends the gateway of each sector entered on the way, but not that of `to`, as the callers add
// their own last points. Both callers rule out from == to beforehand, and both give up the list on
// false, when it may hold part of a chain.
bool append_road_sector_chain(const World& world, std::int32_t from, std::int32_t to, std::vector<MapPoint>& out) {
  std::int32_t current = from;
  // The bound ends the walk if the table leads in a circle.
  for (std::int32_t hops = 0; hops < kRoadSectorCount; ++hops) {
    const std::uint8_t next = sector_next_hop(world.state_records[static_cast<std::size_t>(current)])[
        static_cast<std::size_t>(to)];
    // Must be refused before the entry indexes the records.
    if (next > 95) return false;
    if (next == to) return true;
    const std::uint16_t cell = sector_gateway_cell(world.state_records[next]);
    // A gateway is packed as row * 128 + column: 1290 is tile (10, 10) and gives the pixel (175,
    // 175).
    out.push_back(MapPoint{(cell & 0x7F) * 16 + 15, (cell >> 7) * 16 + 15});
    current = next;
  }
  return false;
}

// An empty list means that no road route is offered. A low byte of 1 in `mode` asks for the price
// test, with the terrain switch in the high byte; with another low byte the route is returned
// unpriced.
std::vector<MapPoint> build_vehicle_route(const World& world, std::int32_t grid_width, std::int32_t grid_height,
                                          MapPoint from, MapPoint to, bool is_vehicle, const PassTable& terrain,
                                          std::int32_t mission_number, std::uint16_t mode) {
  const std::int64_t dx = to.x - from.x;
  const std::int64_t dy = to.y - from.y;
  // Trips under 120 pixels take no road, as 119 squared is 14161 and 120 squared is 14400.
  // try_road_route draws the same line.
  if (dx * dx + dy * dy <= 14399) return {};
  // The search only reads: without a road near the goal the start's search would be wasted.
  const RoadPoint to_road = nearest_road_point(to, grid_width, grid_height, terrain, world);
  if (!to_road.found) return {};
  const RoadPoint from_road = nearest_road_point(from, grid_width, grid_height, terrain, world);
  if (!from_road.found) return {};
  const std::int32_t s = road_sector_at(world, from_road.point);
  const std::int32_t e = road_sector_at(world, to_road.point);
  if (e < 0 || s < 0 || s == e) return {};
  if (sector_next_hop(world.state_records[static_cast<std::size_t>(e)])[static_cast<std::size_t>(s)] == kNoRoadHop) {
    return {};
  }
  std::vector<MapPoint> route;
  if (!from_road.on_road) route.push_back(from_road.point);
  if (!append_road_sector_chain(world, s, e, route)) return {};
  if (!to_road.on_road) route.push_back(to_road.point);
  route.push_back(to);
  if (route.size() >= 7) {
    const std::size_t n = route.size();
    // Both lines are tested before anything is removed, and the tail goes first, so the indices
    // hold. With 7 points, 3 goes if 2 to 4 is clear and 1 goes if 0 to 2 is clear.
    const bool drop_tail = road_line_clear(route[n - 5], route[n - 3], world);
    const bool drop_head = road_line_clear(route[0], route[2], world);
    if (drop_tail) route.erase(route.begin() + static_cast<std::ptrdiff_t>(n - 4));
    if (drop_head) route.erase(route.begin() + 1);
  }
  if ((mode & 0xFF) == 1) {
    const std::uint8_t terrain_switch = static_cast<std::uint8_t>(mode >> 8);
    const RouteCost road = route_terrain_cost(from, route, is_vehicle, world, terrain_switch);
    const RouteCost straight = route_terrain_cost(from, {to}, is_vehicle, world, terrain_switch);
    // In mission 5 a straight line over two or more tiles of class 40 or 52 yields to the road at
    // any price. Otherwise the road must be strictly cheaper, and a tie returns the empty list.
    const bool forced = straight.rough_tiles >= 2 && mission_number == 5;
    if (!forced && road.cost >= straight.cost) return {};
  }
  return route;
}

// The destination is moved 8 pixels in before planning and the route is moved back after it, while
// the unit's own position goes in unshifted. The mode asks for the price test, 257 when the
// World's switch is 1. A unit without Transform gets an empty route.
std::vector<MapPoint> plan_vehicle_route(World& world, Entity unit, MapPoint destination) {
  const Transform* at = world.registry.try_get<Transform>(unit);
  if (at == nullptr) return {};
  const PassTable terrain = unit_passability_table(world, unit, false);
  const bool is_vehicle = world.registry.all_of<Vehicle>(unit);
  std::vector<MapPoint> route = build_vehicle_route(
      world, world.nav_grid.width, world.nav_grid.height, MapPoint{at->x, at->y},
      MapPoint{destination.x + 8, destination.y + 8}, is_vehicle, terrain, world.mission_number,
      static_cast<std::uint16_t>(1 + 256 * world.volcanic_terrain));
  for (MapPoint& p : route) {
    p.x -= 8;
    p.y -= 8;
  }
  return route;
}

}  // namespace vorn
