#pragma once
// Roads on a DOS map: the route cost of a line of points over the terrain, the nearest road point
// and the middle of a road, the test that a straight line stays on road, and the road route of a
// long trip over the level's road sectors. One set of routines serves the path-request service,
// the vehicle orders and the route preview.
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/passability.hpp"

namespace vorn {

struct World;

// Terrain classes 7, 23 and 51.
bool is_road_class(std::uint8_t terrain_class);
// The tile holds a road class (false off the DOS map).
bool is_road_tile(const World& world, std::int32_t column, std::int32_t row);

struct RouteCost {
  std::int32_t cost = 0;
  std::int32_t rough_tiles = 0;  // tiles of class 40 or 52 crossed
};
// The cost of walking from `from` through `points` in order. `terrain_switch` makes class 9 cost 12
// for units that are not vehicles.
RouteCost route_terrain_cost(MapPoint from, const std::vector<MapPoint>& points, bool is_vehicle, const World& world,
                             std::uint8_t terrain_switch);

struct RoadPoint {
  MapPoint point;
  bool found = false;
  bool on_road = false;
};
// The point moved onto the nearest road (the middle of it), looking along eight directions; a
// point on a road is only centred. `grid_width` and `grid_height` bound the centring.
RoadPoint nearest_road_point(MapPoint p, std::int32_t grid_width, std::int32_t grid_height, const PassTable& terrain,
                             const World& world);
// A point on a road tile moved to the middle of a road two or four tiles wide, as the far corner of
// the chosen tile; any other point unchanged.
MapPoint road_centre_point(MapPoint p, std::int32_t grid_width, std::int32_t grid_height, const World& world);
// Every tile of the straight tile line after a's tile is road (true when they share a tile).
bool road_line_clear(MapPoint a, MapPoint b, const World& world);

// The first road sector (in table order) whose rectangle holds the point, -1 none.
std::int32_t road_sector_at(const World& world, MapPoint p);
// Appends the gateway points on the way from sector `from` to sector `to` (not `to`'s own); false
// when the table has no way or the chain does not end within 96 hops.
bool append_road_sector_chain(const World& world, std::int32_t from, std::int32_t to, std::vector<MapPoint>& out);

// The planner: a road route from `from` to `to` when it is cheaper than the straight line (mode's
// low byte 1 compares costs, its high byte carries the terrain switch); empty: go straight.
std::vector<MapPoint> build_vehicle_route(const World& world, std::int32_t grid_width, std::int32_t grid_height,
                                          MapPoint from, MapPoint to, bool is_vehicle, const PassTable& terrain,
                                          std::int32_t mission_number, std::uint16_t mode);
// A unit's road route to a destination in position coordinates (target less 8 on each axis).
std::vector<MapPoint> plan_vehicle_route(World& world, Entity unit, MapPoint destination);

}  // namespace vorn
