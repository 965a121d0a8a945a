// Road sectors, their next-hop table rebuild, and the road routines on small hand-made levels.
#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/movement/road_routes.hpp"
#include "game/movement/road_sectors.hpp"
#include "game/walk_support.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

void set_sector(World& world, std::size_t i, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                std::uint16_t gateway_column, std::uint16_t gateway_row) {
  DosRoadSector& s = world.state_records[i];
  s.word_0 = x0;
  s.word_2 = y0;
  s.word_4 = x1;
  s.word_6 = y1;
  s.word_8 = static_cast<std::uint16_t>(gateway_column + gateway_row * 128);
}

void rebuild(World& world) {
  world.table_rebuild_cursor = -2;
  for (int i = 0; i < 98; ++i) road_sector_routes(world);
  ASSERT_EQ(world.table_rebuild_cursor, -1);
}

TEST(RoadSectors, LinkedAlongTouchingEdges) {
  World world;
  struct Case {
    std::uint32_t b_y0, b_y1;
    bool linked;
  };
  // A spans y 100..200; B lies right of it (A.x1 = B.x0).
  for (const Case& c : {Case{200, 300, true}, Case{201, 300, false}, Case{0, 100, true}, Case{0, 99, false}}) {
    set_sector(world, 0, 16, 100, 160, 200, 0, 0);
    set_sector(world, 1, 160, c.b_y0, 320, c.b_y1, 0, 0);
    EXPECT_EQ(road_sectors_linked(world.state_records[0], world.state_records[1]), c.linked) << c.b_y0;
  }
  // One above the other with equal left edges.
  set_sector(world, 0, 16, 100, 160, 200, 0, 0);
  set_sector(world, 1, 16, 200, 96, 300, 0, 0);
  EXPECT_TRUE(road_sectors_linked(world.state_records[0], world.state_records[1]));
}

TEST(RoadSectors, LinkCostIsAboutTheRootOfTheHalvedDistance) {
  struct Case {
    std::uint16_t a, b;
    std::uint8_t cost;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{0, 2, 1}, Case{0, 4, 2}, Case{0, 20, 10}, Case{20, 0, 10},
                        Case{0, 127, 32}, Case{0, 127 * 128 + 127, 32}}) {
    EXPECT_EQ(road_link_cost(c.a, c.b), c.cost) << c.a << " " << c.b;
  }
}

TEST(RoadSectors, RebuildTakes98PassesAndPublishesAtOnce) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  // A chain 0 - 1 - 2 and a lone sector 3.
  set_sector(world, 0, 16, 16, 160, 160, 5, 5);
  set_sector(world, 1, 160, 16, 320, 160, 15, 5);
  set_sector(world, 2, 320, 16, 480, 160, 25, 5);
  set_sector(world, 3, 1000, 1000, 1100, 1100, 65, 65);
  const auto before = world.state_records;
  world.table_rebuild_cursor = -2;
  for (int pass = 1; pass <= 97; ++pass) {
    road_sector_routes(world);
    ASSERT_EQ(world.table_rebuild_done, 0) << pass;
  }
  // The live table is untouched until the publish.
  EXPECT_EQ(sector_next_hop(world.state_records[0])[2], sector_next_hop(before[0])[2]);
  road_sector_routes(world);
  EXPECT_EQ(world.table_rebuild_done, 1);
  EXPECT_EQ(world.table_rebuild_cursor, -1);
  EXPECT_EQ(sector_next_hop(world.state_records[0])[2], 1);
  EXPECT_EQ(sector_next_hop(world.state_records[2])[0], 1);
  EXPECT_EQ(sector_next_hop(world.state_records[0])[1], 1);
  for (const std::size_t d : {0u, 1u, 2u, 10u}) EXPECT_EQ(sector_next_hop(world.state_records[3])[d], 255);
  EXPECT_EQ(sector_neighbours(world.state_records[3])[0], 255);
  EXPECT_EQ(sector_neighbours(world.state_records[1])[0], 0);
  EXPECT_EQ(sector_neighbours(world.state_records[1])[1], 2);
  EXPECT_EQ(sector_neighbours(world.state_records[1])[2], 255);
  // Idle afterwards: the table stays as published.
  const auto published = world.state_records;
  for (int i = 0; i < 5; ++i) road_sector_routes(world);
  EXPECT_EQ(std::memcmp(&published, &world.state_records, sizeof published), 0);
}

TEST(RoadSectors, ADirectNeighbourIsItsOwnHop) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  // 0 touches 1 (link cost 5) and 2 (cost 2); 2 touches 1 (cost 2): the way round is cheaper.
  set_sector(world, 0, 16, 16, 160, 160, 0, 0);
  set_sector(world, 1, 160, 16, 320, 100, 4, 8);
  set_sector(world, 2, 160, 100, 320, 300, 2, 4);
  rebuild(world);
  ASSERT_EQ(sector_costs(world.state_records[0])[0], 5);
  ASSERT_EQ(sector_costs(world.state_records[0])[1], 2);
  EXPECT_EQ(sector_next_hop(world.state_records[0])[1], 1);
  EXPECT_EQ(sector_next_hop(world.state_records[0])[2], 2);
}

TEST(RoadSectors, ThePublishIsSeenByTheNextPassOnly) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  set_sector(world, 0, 16, 16, 160, 160, 5, 5);
  world.table_rebuild_cursor = -2;
  for (int pass = 1; pass <= 98; ++pass) run_movement_pass(world, 4.0f / 70.0f);
  EXPECT_EQ(world.table_rebuild_done, 1);
  run_movement_pass(world, 4.0f / 70.0f);
  EXPECT_EQ(world.table_rebuild_done, 0);  // read and cleared by the next pass
}

// The table's rule as the original states it: one last-in first-out search per destination, with
// the labels of a search that ran through the whole neighbour list reused for later destinations.
std::uint8_t literal_hops(const std::array<DosRoadSector, 96>& table, std::size_t s, std::array<std::uint8_t, 96>& row) {
  bool reuse = false;
  std::array<std::uint32_t, 96> dist{};
  std::array<std::uint8_t, 96> label{};
  for (std::size_t d = 0; d < 96; ++d) {
    if (d == s || !sector_in_use(table[d])) continue;
    if (reuse) {
      row[d] = label[d];
      continue;
    }
    dist.fill(0xFFFFFFFFu);
    label.fill(255);
    std::uint8_t best_hop = 255;
    std::uint32_t best = 0xFFFFFFFFu;
    dist[s] = 0;
    dist[d] = 0xFFFFFFu;
    const auto nb = sector_neighbours(table[s]);
    const auto cost = sector_costs(table[s]);
    bool done = false;
    for (std::size_t k = 0; k < 15 && !done; ++k) {
      const std::uint8_t n = nb[k];
      if (n > 95) {
        reuse = true;
        done = true;
        row[d] = best_hop;
        break;
      }
      dist[n] = cost[k];
      label[n] = n;
      if (n == d) {
        reuse = false;
        done = true;
        row[d] = n;
        break;
      }
      std::vector<std::pair<std::uint8_t, std::uint32_t>> stack{{n, cost[k]}};
      while (!stack.empty()) {
        const auto [m, g] = stack.back();
        stack.pop_back();
        if (g > dist[m]) continue;
        const auto next = sector_neighbours(table[m]);
        const auto next_cost = sector_costs(table[m]);
        for (std::size_t j = 0; j < 15 && next[j] <= 95; ++j) {
          const std::uint32_t reach = g + next_cost[j];
          if (reach < dist[next[j]]) {
            dist[next[j]] = reach;
            label[next[j]] = n;
            stack.emplace_back(next[j], reach);
          }
        }
      }
      if (dist[d] < best) {
        best = dist[d];
        best_hop = n;
      }
    }
    if (!done) {
      reuse = false;
      row[d] = best_hop;
    }
  }
  return 0;
}

TEST(RoadSectors, TheRebuildGivesTheHopsOfTheOriginalSearch) {
  for (std::uint32_t seed : {1u, 7u, 42u}) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    // A 12 x 8 grid of touching sectors with scattered gateways, some records left free.
    std::uint32_t lcg = seed;
    auto next = [&] { return (lcg = lcg * 1664525u + 1013904223u) >> 16; };
    for (std::size_t i = 0; i < 96; ++i) {
      if (next() % 9 == 0) continue;
      const std::uint32_t column = i % 12;
      const std::uint32_t row = i / 12;
      set_sector(world, i, 1 + column * 160, row * 160, 1 + (column + 1) * 160, (row + 1) * 160,
                 static_cast<std::uint16_t>(column * 10 + next() % 10), static_cast<std::uint16_t>(row * 10 + next() % 10));
    }
    rebuild(world);
    for (std::size_t s = 0; s < 96; ++s) {
      if (!sector_in_use(world.state_records[s])) continue;
      std::array<std::uint8_t, 96> want{};
      want.fill(255);
      literal_hops(world.state_records, s, want);
      const auto got = sector_next_hop(world.state_records[s]);
      for (std::size_t d = 0; d < 96; ++d) ASSERT_EQ(got[d], want[d]) << "seed " << seed << " from " << s << " to " << d;
    }
  }
}

// A level of open ground (class 0) with a horizontal road (class 7) four tiles high at rows
// 10..13 and a vertical road two tiles wide at columns 60..61.
void road_level(World& world) {
  test::make_dos_world(world, 128, 128, 0);
  for (int c = 0; c < 128; ++c) {
    for (int r = 10; r <= 13; ++r) test::set_tile(world, c, r, 7);
  }
  for (int r = 0; r < 128; ++r) {
    for (int c = 60; c <= 61; ++c) test::set_tile(world, c, r, 7);
  }
}

TEST(RoadRoutines, CentreOfTwoAndFourTileRoads) {
  World world;
  road_level(world);
  // Two wide: the first tile (column 60); four high: the second tile (row 11).
  const MapPoint across = road_centre_point({61 * 16 + 3, 30 * 16 + 2}, 128, 128, world);
  EXPECT_EQ(across.x, 60 * 16 + 15);
  EXPECT_EQ(across.y, 30 * 16 + 15);
  const MapPoint along = road_centre_point({30 * 16 + 3, 13 * 16 + 2}, 128, 128, world);
  EXPECT_EQ(along.x, 30 * 16 + 15);
  EXPECT_EQ(along.y, 11 * 16 + 15);
  // Off the road: unchanged.
  EXPECT_EQ(road_centre_point({300, 300}, 128, 128, world).x, 300);
}

TEST(RoadRoutines, NearestRoadPointLooksAlongEightDirections) {
  World world;
  road_level(world);
  PassTable open{};
  const RoadPoint on = nearest_road_point({30 * 16, 11 * 16}, 128, 128, open, world);
  EXPECT_TRUE(on.found);
  EXPECT_TRUE(on.on_road);
  // Three tiles below the road: north wins.
  const RoadPoint below = nearest_road_point({30 * 16 + 4, 16 * 16 + 4}, 128, 128, open, world);
  EXPECT_TRUE(below.found);
  EXPECT_FALSE(below.on_road);
  EXPECT_EQ(below.point.y, 11 * 16 + 15);
  // A wall in the way to the north costs 16 more: the vertical road east wins instead.
  World walled;
  road_level(walled);
  for (int c = 0; c < 60; ++c) test::set_tile(walled, c, 15, 11);
  PassTable closed{};
  closed[11] = 255;
  const RoadPoint round = nearest_road_point({55 * 16 + 4, 16 * 16 + 4}, 128, 128, closed, walled);
  EXPECT_EQ(round.point.x, 60 * 16 + 15);
  // Nothing to find without a map.
  World native;
  EXPECT_FALSE(nearest_road_point({100, 100}, 128, 128, open, native).found);
}

TEST(RoadRoutines, NearestRoadPointFromPastTheMapsEdges) {
  // A 64 x 64 map ends at pixel 1024, well inside the coordinates a point may have: a ray that
  // starts past an edge and turns back onto the map still finds the road, one that moves on away
  // does not.
  World world;
  test::make_dos_world(world, 64, 64, 0);
  for (int r = 0; r < 64; ++r) {
    for (int c = 10; c <= 11; ++c) test::set_tile(world, c, r, 7);
  }
  PassTable open{};
  struct Case {
    MapPoint from;
    bool found;
    std::int32_t x;
  };
  const Case cases[] = {
      {{80 * 16 + 4, 30 * 16 + 4}, true, 10 * 16 + 15},   // past the right edge: west turns back
      {{60 * 16 + 4, 127 * 16 + 4}, false, 0},            // past the bottom edge: nothing turns back to it
      {{5 * 16 + 4, 30 * 16 + 4}, true, 10 * 16 + 15},    // on the map, the road to the east
      {{100 * 16 + 4, 100 * 16 + 4}, true, 10 * 16 + 15}, // past both: north-west and west come back
  };
  for (const Case& c : cases) {
    const RoadPoint at = nearest_road_point(c.from, 64, 64, open, world);
    EXPECT_EQ(at.found, c.found) << c.from.x << "," << c.from.y;
    EXPECT_FALSE(at.on_road);
    if (c.found) EXPECT_EQ(at.point.x, c.x) << c.from.x << "," << c.from.y;
  }
}

TEST(RoadRoutines, LineClearOnlyOverRoad) {
  World world;
  road_level(world);
  EXPECT_TRUE(road_line_clear({0, 11 * 16}, {100 * 16, 12 * 16}, world));
  EXPECT_FALSE(road_line_clear({0, 11 * 16}, {100 * 16, 20 * 16}, world));
  EXPECT_TRUE(road_line_clear({5, 5}, {10, 10}, world));  // one tile
  World native;
  EXPECT_FALSE(road_line_clear({0, 0}, {100, 0}, native));
}

TEST(RoadRoutines, RouteCostHalvesRunsOfExpensiveTiles) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  for (int c = 2; c <= 4; ++c) test::set_tile(world, c, 0, 12);  // 12 each
  const RouteCost cost = route_terrain_cost({0, 0}, {MapPoint{6 * 16, 0}}, true, world, 0);
  // Tiles 0..5: 5 + 5 + 12 + 6 + 6 + 5.
  EXPECT_EQ(cost.cost, 39);
  // Volcanic ground makes class 9 dear for infantry only.
  test::set_tile(world, 1, 0, 9);
  EXPECT_EQ(route_terrain_cost({0, 0}, {MapPoint{2 * 16, 0}}, false, world, 1).cost, 5 + 12);
  EXPECT_EQ(route_terrain_cost({0, 0}, {MapPoint{2 * 16, 0}}, false, world, 0).cost, 5 + 8);
  World native;
  EXPECT_EQ(route_terrain_cost({0, 0}, {MapPoint{16, 0}}, true, native, 0).cost, 72);
  EXPECT_EQ(route_terrain_cost({0, 0}, {MapPoint{48, 0}}, true, native, 0).cost, 36 * 3 + 36);
}

// Two road sectors over the horizontal road, split at column 64, gateway of the east one at
// (10, 4) as the tile whose far corner is the route point.
void two_sector_level(World& world) {
  road_level(world);
  for (int c = 0; c < 128; ++c) {
    for (int r = 20; r < 128; ++r) test::set_tile(world, c, r, 12);  // rough ground south
  }
  set_sector(world, 0, 1, 0, 64 * 16, 20 * 16, 10, 4);
  set_sector(world, 1, 64 * 16, 0, 127 * 16, 20 * 16, 100, 11);
  world.table_rebuild_cursor = -2;
  for (int i = 0; i < 98; ++i) road_sector_routes(world);
}

TEST(RoadRoutines, VehicleRouteOverTheSectors) {
  World world;
  two_sector_level(world);
  Registry& r = world.registry;
  const Entity tank = test::make_walker(world, 20 * 16, 22 * 16, 60, true);
  // 100 pixels away: straight.
  EXPECT_TRUE(plan_vehicle_route(world, tank, {20 * 16 + 100 - 8, 22 * 16}).empty());
  // The target in the start sector: straight.
  EXPECT_TRUE(plan_vehicle_route(world, tank, {50 * 16, 22 * 16}).empty());
  // Across into the east sector over rough ground: the road, cheaper than the straight line.
  r.get<Transform>(tank) = Transform{20 * 16, 22 * 16};
  const std::vector<MapPoint> route = plan_vehicle_route(world, tank, {110 * 16, 22 * 16});
  ASSERT_FALSE(route.empty());
  EXPECT_EQ(route.back().x, 110 * 16);
  EXPECT_EQ(route.back().y, 22 * 16);
  // Less 8 on each axis: the road point the unit joins is (20, 11)'s far corner.
  EXPECT_EQ(route.front().x, 20 * 16 + 15 - 8);
  EXPECT_EQ(route.front().y, 11 * 16 + 15 - 8);
}

TEST(RoadRoutines, AGatewayPointIsLessEightOnEachAxis) {
  World world;
  two_sector_level(world);
  // Three sectors in a row: the chain from 0 to 2 passes the gateway of 1 at tile (10, 4).
  set_sector(world, 0, 1, 0, 100, 20 * 16, 2, 11);
  set_sector(world, 1, 100, 0, 320, 20 * 16, 10, 4);
  set_sector(world, 2, 320, 0, 127 * 16, 20 * 16, 100, 11);
  world.table_rebuild_cursor = -2;
  for (int i = 0; i < 98; ++i) road_sector_routes(world);
  const Entity tank = test::make_walker(world, 2 * 16, 22 * 16, 60, true);
  const std::vector<MapPoint> route = plan_vehicle_route(world, tank, {110 * 16, 22 * 16});
  ASSERT_GE(route.size(), 2u);
  bool gateway = false;
  for (const MapPoint& p : route) gateway = gateway || (p.x == 167 && p.y == 71);
  EXPECT_TRUE(gateway);
}

}  // namespace
}  // namespace vorn
