// The path-request service: picking, dropping, the goal, and turning a search result into a
// detour, a road route or a fallback.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/movement/path_service.hpp"
#include "game/movement/road_sectors.hpp"
#include "game/walk_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The sequence is raised before it is stored, so posting the same point again still gives a new
// token. That is how a renewed request can be told from the one being searched.
void post(World& world, Entity e, std::int32_t x, std::int32_t y) {
  ++world.path_request_sequence;
  world.registry.emplace_or_replace<PathPending>(e, PathPending{x, y, 0.0f, world.path_request_sequence});
}

// A world of 128 x 128 tiles whose units are ready for the service: each one comes with an order
// to (1000, 1000) and a request for that point already posted.
struct ServiceWorld {
  World world;
  ServiceWorld() { test::make_dos_world(world, 128, 128, 0); }
  Entity unit(std::int32_t x, std::int32_t y, std::int32_t slot, bool vehicle = false) {
    const Entity e = test::make_walker(world, x, y, 50, vehicle, 1, slot);
    if (!vehicle) world.registry.emplace<DosInfantry>(e);
    test::send_to(world, e, 1000, 1000);
    post(world, e, 1000, 1000);
    return e;
  }
  // Picks the next request and makes its search end at once with these nodes.
  void pick_with_result(std::vector<WallSearchPoint> nodes) {
    service_path_request(world);
    // A fatal assertion in a helper leaves the helper, not the test, so the test's later checks
    // still run after a failure here.
    ASSERT_NE(world.path_request_entity, kNullEntity);
    // Step 7 stands for a finished search, so the caller's next service call turns the nodes into
    // orders. An empty list plays a search that failed.
    world.wall_search.step = 7;
    world.wall_search.nodes = std::move(nodes);
  }
};

TEST(PathService, PicksTheNextSlotAfterTheLastThenWrapsRound) {
  ServiceWorld s;
  const Entity five = s.unit(100, 100, 5);
  const Entity nine = s.unit(300, 100, 9);
  // With slot 5 recorded as served last, the pick starts above it and takes 9, although 5 is
  // waiting too.
  s.world.path_request_record.last_slot = 5;
  service_path_request(s.world);
  EXPECT_EQ(s.world.path_request_entity, nine);
  EXPECT_EQ(s.world.wall_search.step, 0);
  // Nine is served and gone; with nothing above 9 waiting, five comes again.
  s.world.registry.remove<PathPending>(nine);
  service_path_request(s.world);  // dropped
  EXPECT_EQ(s.world.path_request_entity, kNullEntity);
  // The call that drops a request does not pick another, so the wrap to slot 5 shows one call
  // later.
  service_path_request(s.world);
  EXPECT_EQ(s.world.path_request_entity, five);
}

TEST(PathService, ARePostedRequestIsDroppedAndSearchedAfreshLater) {
  ServiceWorld s;
  const Entity e = s.unit(100, 100, 3);
  // The first call picks the request at step 0 and the other three move the search on to step 3.
  for (int i = 0; i < 4; ++i) service_path_request(s.world);
  ASSERT_EQ(s.world.wall_search.step, 3);
  // The point is unchanged, so it is the new token alone that makes the running search out of
  // date.
  post(s.world, e, 1000, 1000);
  service_path_request(s.world);
  EXPECT_EQ(s.world.path_request_entity, kNullEntity);
  service_path_request(s.world);
  EXPECT_EQ(s.world.path_request_entity, e);
  EXPECT_EQ(s.world.wall_search.step, 0);
  // The record must hold the new token, or the fresh search would be dropped in its turn.
  EXPECT_EQ(s.world.path_request_record.token, s.world.registry.get<PathPending>(e).token);
}

TEST(PathService, TheGoalFollowsLeadersFlagsAndIdleness) {
  ServiceWorld s;
  Registry& r = s.world.registry;
  const Entity leader = s.unit(400, 400, 1);
  const Entity minion = s.unit(100, 100, 2);
  r.emplace<Minion>(minion, Minion{.leader = leader});
  ASSERT_TRUE(path_request_goal(r, minion).has_value());
  // The goal is where the leader stands, not the leader's own destination of 1000, and nothing is
  // added to it.
  EXPECT_EQ(path_request_goal(r, minion)->x, 400);
  EXPECT_EQ(path_request_goal(r, minion)->y, 400);
  // A flag runner aims at the corner of the flag's footprint.
  const Entity flag = r.create();
  r.emplace<Flag>(flag);
  r.emplace<TileFootprint>(flag, TileFootprint{.tile_x = 20, .tile_y = 30});
  // The unit is still a minion here, so this also shows that the flag goes before the leader. Tile
  // (20, 30) gives 20 * 16 = 320 and 30 * 16 = 480.
  r.emplace<DosItemOrder>(minion, DosItemOrder{flag});
  r.emplace<DosFlagRunner>(minion);
  EXPECT_EQ(path_request_goal(r, minion)->x, 320);
  EXPECT_EQ(path_request_goal(r, minion)->y, 480);
  // Its own requested point otherwise, plus 8.
  EXPECT_EQ(path_request_goal(r, leader)->x, 1008);
  // A vehicle with nowhere to go searches without a goal.
  const Entity tank = s.unit(100, 100, 4, true);
  // The request for (1000, 1000) is still posted, so it is the inactive waypoint that takes the
  // goal away.
  r.get<Waypoint>(tank).active = 0;
  EXPECT_FALSE(path_request_goal(r, tank).has_value());
}

TEST(PathService, ADetourLeadsBackToTheRequestedPoint) {
  ServiceWorld s;
  Registry& r = s.world.registry;
  const Entity e = s.unit(100, 100, 3);
  s.pick_with_result({{200, 120}, {260, 200}});
  service_path_request(s.world);
  EXPECT_EQ(s.world.path_request_entity, kNullEntity);
  EXPECT_FALSE(r.all_of<PathPending>(e));
  const DosDetour& detour = r.get<DosDetour>(e);
  ASSERT_EQ(detour.nodes.size(), 2u);
  // Search nodes are stored 8 pixels less on both axes: (200, 120) becomes (192, 112).
  EXPECT_EQ(detour.nodes[0].x, 192);
  EXPECT_EQ(detour.nodes[0].y, 112);
  const PathFollow& path = r.get<PathFollow>(e);
  // The path keeps the requested point unshifted as what follows the detour, while the waypoint
  // already aims at the first detour node.
  ASSERT_EQ(path.nodes.size(), 1u);
  EXPECT_EQ(path.nodes[0].x, 1000);
  EXPECT_EQ(r.get<Waypoint>(e).x, 192);
  EXPECT_EQ(r.get<DosPathBump>(e).detour, 1);
  EXPECT_EQ(r.get<DosInfantry>(e).approach_delay, 100);
}

TEST(PathService, AVehicleNotWaitingForItsRouteKeepsItsWaypoint) {
  // The detour is stored in both cases. Without the wait the waypoint stays at 1000 and the detour
  // is not marked as under way; with it the waypoint moves to 200 - 8 = 192. The wait is gone
  // afterwards either way.
  for (const bool waiting : {false, true}) {
    ServiceWorld s;
    Registry& r = s.world.registry;
    const Entity tank = s.unit(100, 100, 3, true);
    if (waiting) r.emplace<DosVehicleRouteWait>(tank);
    s.pick_with_result({{200, 120}});
    service_path_request(s.world);
    ASSERT_TRUE(r.all_of<DosDetour>(tank));
    EXPECT_EQ(r.get<Waypoint>(tank).x, waiting ? 192 : 1000);
    EXPECT_EQ(r.get<DosPathBump>(tank).detour, waiting ? 1 : 0);
    // A vehicle's delay sits in a component of its own, where infantry keep it in DosInfantry;
    // both start at 100.
    EXPECT_EQ(r.get<DosApproachDelay>(tank).countdown, 100);
    EXPECT_FALSE(r.all_of<DosVehicleRouteWait>(tank));
  }
}

TEST(PathService, AFailedTankFiresAtTheRockInTheWay) {
  ServiceWorld s;
  Registry& r = s.world.registry;
  r.ctx().emplace<DosRockTerrain>();
  test::set_tile(s.world, 10, 6, 11);
  const Entity tank = s.unit(9 * 16, 6 * 16, 3, true);
  // The tank stands on tile (9, 6) and the bump cell 6 * 128 + 10 = 778 names the rock tile just
  // to its right. The empty result then gives an order on that rock instead of a halt.
  r.emplace<DosPathBump>(tank, DosPathBump{.x_bump_cell = 6 * 128 + 10});
  s.pick_with_result({});
  service_path_request(s.world);
  EXPECT_EQ(r.get<Waypoint>(tank).order_code, 12);
  EXPECT_EQ(r.get<Waypoint>(tank).active, 1);
}

TEST(PathService, AFailedSearchStepsToTheTileEdgeOrHalts) {
  struct Case {
    std::int32_t x;
    bool halted;
  };
  // Tile column 2 covers x 32..47. From 37 there are 5 pixels to step back to the edge at 32; a
  // unit already at 32 has no step left and halts.
  for (const Case& c : {Case{37, false}, Case{32, true}}) {
    ServiceWorld s;
    Registry& r = s.world.registry;
    const Entity jeep = s.unit(c.x, 100, 3, true);
    r.get<Vehicle>(jeep).kind = 0;
    // Cell 7 * 128 + 2 is the tile right below the jeep, which stands on row 6 at y 100.
    r.emplace<DosPathBump>(jeep, DosPathBump{.y_bump_cell = 7 * 128 + 2});
    s.pick_with_result({});
    service_path_request(s.world);
    const Waypoint& wp = r.get<Waypoint>(jeep);
    EXPECT_EQ(wp.active, c.halted ? 0 : 1) << c.x;
    if (!c.halted) {
      EXPECT_EQ(wp.x, 32);
      EXPECT_EQ(wp.y, 100);
      ASSERT_TRUE(r.all_of<DosDetour>(jeep));
      // The step is stored as a detour node too, and without the 8 pixels taken off search nodes.
      EXPECT_EQ(r.get<DosDetour>(jeep).nodes[0].x, 32);
    }
  }
}

TEST(PathService, InfantryOutsideThePathWaitKeepItsOrdersOnFailure) {
  ServiceWorld s;
  Registry& r = s.world.registry;
  const Entity e = s.unit(37, 100, 3);
  // This action code puts the unit outside the path wait. The failed search then uses up the
  // request but leaves the order to 1000 as it was.
  r.get<DosInfantry>(e).action_code = 2;
  s.pick_with_result({});
  service_path_request(s.world);
  EXPECT_EQ(r.get<Waypoint>(e).active, 1);
  EXPECT_EQ(r.get<Waypoint>(e).x, 1000);
  EXPECT_FALSE(r.all_of<PathPending>(e));
}

TEST(PathService, ALongTripTakesTheRoadWhenItIsCheaper) {
  ServiceWorld s;
  World& world = s.world;
  Registry& r = world.registry;
  // Rough ground (class 12) everywhere but a road along rows 10..11; two sectors over the road.
  for (int c = 0; c < 128; ++c) {
    for (int row = 0; row < 128; ++row) test::set_tile(world, c, row, row == 10 || row == 11 ? 7 : 12);
  }
  // Fills record i with a sector from x0 to x1 and y 0 to 400, in pixels, and with its gateway
  // cell on the road.
  auto sector = [&](std::size_t i, std::uint32_t x0, std::uint32_t x1, std::uint16_t gateway) {
    world.state_records[i].word_0 = x0;
    world.state_records[i].word_2 = 0;
    world.state_records[i].word_4 = x1;
    world.state_records[i].word_6 = 400;
    world.state_records[i].word_8 = gateway;
  };
  sector(0, 1, 800, 10 * 128 + 20);
  sector(1, 800, 2000, 10 * 128 + 90);
  world.table_rebuild_cursor = -2;
  // The routes are built up over many calls, so they are run before the request is served; the
  // road choice needs them.
  for (int i = 0; i < 98; ++i) road_sector_routes(world);
  // The tank starts at (320, 224) in the first sector, four rows below the road, and the search
  // result ends at x 1600 in the second.
  const Entity tank = s.unit(20 * 16, 14 * 16, 3, true);
  r.emplace<DosVehicleRouteWait>(tank);
  s.pick_with_result({{60 * 16, 14 * 16}, {100 * 16, 14 * 16}});
  service_path_request(world);
  EXPECT_EQ(r.get<DosPathBump>(tank).road_route, 1);
  EXPECT_FALSE(r.all_of<DosDetour>(tank));
  const PathFollow& path = r.get<PathFollow>(tank);
  ASSERT_GE(path.nodes.size(), 2u);
  // The route still ends at the search's last node, less 8, so the road replaces the way there and
  // not the destination.
  EXPECT_EQ(path.nodes.back().x, 100 * 16 - 8);
  // The first node has y 167, which lies on row 10 (pixels 160..175): the tank is led up to the
  // road first.
  EXPECT_EQ(path.nodes.front().y, 10 * 16 + 15 - 8);
  // The next request does not try the road again.
  post(world, tank, 1000, 1000);
  // No movement pass has run, so the tank has not moved and the nodes are the same. What differs
  // is the road_route mark left by the first request, which is cleared this time.
  s.pick_with_result({{60 * 16, 14 * 16}, {100 * 16, 14 * 16}});
  service_path_request(world);
  EXPECT_EQ(r.get<DosPathBump>(tank).road_route, 0);
  EXPECT_TRUE(r.all_of<DosDetour>(tank));
}

TEST(PathService, NoSectorUnderTheDestinationMeansNoRoad) {
  ServiceWorld s;
  World& world = s.world;
  Registry& r = world.registry;
  for (int c = 0; c < 128; ++c) {
    for (int row = 0; row < 128; ++row) test::set_tile(world, c, row, row == 10 ? 7 : 12);
  }
  // Only the unit's end of the road has a sector; its table row is all 255 but for itself.
  world.state_records[0].word_0 = 1;
  // The sector ends at x 800: it holds the tank at x 320 but not the end of the search result at x
  // 1600.
  world.state_records[0].word_4 = 800;
  world.state_records[0].word_6 = 400;
  for (std::size_t i = 0; i < world.state_records.size(); ++i) {
    auto hops = sector_next_hop(world.state_records[i]);
    std::fill(hops.begin(), hops.end(), 0);  // a table that would lead anywhere if read
  }
  const Entity tank = s.unit(20 * 16, 14 * 16, 3, true);
  s.pick_with_result({{60 * 16, 14 * 16}, {100 * 16, 14 * 16}});
  service_path_request(world);
  EXPECT_EQ(r.get<DosPathBump>(tank).road_route, 0);
  // Without a road the search nodes are used as an ordinary detour, so the request is still
  // answered.
  EXPECT_TRUE(r.all_of<DosDetour>(tank));
}

}  // namespace
}  // namespace vorn
