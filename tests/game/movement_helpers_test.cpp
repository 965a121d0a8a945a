/*
 * Checks the small building blocks of unit movement one at a time: starting a straight walk, the
 * tables that say which tile classes a unit may cross, tile lookups and pixel rounding, and the
 * pass that pushes crowded units apart. Most tests set up a tiny world with walkers, call one
 * helper and read the components or the result back. The last test runs the separation pass on
 * three copies of one crowd and requires bit-identical positions however the neighbours are found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "game/movement/line_walk.hpp"
#include "game/movement/passability.hpp"
#include "game/movement/separation_pass.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/walk_support.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

TEST(LineWalk, HeadingsAndSegments) {
  struct Case {
    int dx, dy, heading;
  };
  // Heading 0 points along +x, 4 along -x and 6 up the map, as y grows downwards. Straight down
  // gives 3, the same as the down-left case (-4, 2).
  for (const Case c : {Case{5, 0, 0}, Case{-5, 0, 4}, Case{0, -1, 6}, Case{0, 1, 3}, Case{4, 2, 0}, Case{-4, 2, 3}}) {
    World world;
    const Entity e = test::make_walker(world, 100, 100, 0);
    start_line_walk(world, e, 100 + c.dx, 100 + c.dy);
    EXPECT_EQ(world.registry.get<Heading>(e).direction, c.heading) << c.dx << "," << c.dy;
  }
  World world;
  Registry& r = world.registry;
  const Entity e = test::make_walker(world, 100, 100, 0);
  r.get<Heading>(e).direction = 5;
  // A walk to the spot the unit already stands on starts nothing: no segment, no active waypoint,
  // and the old heading 5 stays.
  start_line_walk(world, e, 100, 100);
  EXPECT_FALSE(r.all_of<DosWalkSegment>(e));
  EXPECT_EQ(r.get<Waypoint>(e).active, 0);
  EXPECT_EQ(r.get<Heading>(e).direction, 5);

  start_line_walk(world, e, 100, 90);
  const DosWalkSegment& s = r.get<DosWalkSegment>(e);
  // Ten pixels straight up make y the major axis. The error term starts at half the major length,
  // 10 / 2 = 5, and a dx of 0 is given a step of -1.
  EXPECT_EQ(s.x_major, 0);
  EXPECT_EQ(s.major, 10);
  EXPECT_EQ(s.minor, 0);
  EXPECT_EQ(s.step_x, -1);
  EXPECT_EQ(s.error, 5);
  EXPECT_EQ(r.get<Waypoint>(e).active, 1);
}

TEST(LineWalk, VehicleStartOfMove) {
  World world;
  Registry& r = world.registry;
  const Entity tank = test::make_walker(world, 100, 100, 0, true);
  r.emplace<DosVehicleSlideFacing>(tank);
  start_line_walk(world, tank, 100, 50);
  // Moving up stores 255. The next walk keeps y at 100 and stores 1, so a move without a vertical
  // part is treated like a downward one.
  EXPECT_EQ(r.get<DosVehicleStand>(tank).vertical_step, 255);
  EXPECT_FALSE(r.all_of<DosVehicleSlideFacing>(tank));
  EXPECT_TRUE(r.all_of<DosVehicleGroupWalk>(tank));
  start_line_walk(world, tank, 150, 100);
  EXPECT_EQ(r.get<DosVehicleStand>(tank).vertical_step, 1);

  const Entity member = test::make_walker(world, 0, 0, 0, true);
  // A vehicle that is a minion or is dodging a shell starts its walk without the group walk
  // component.
  r.emplace<Minion>(member);
  const Entity dodging = test::make_walker(world, 0, 0, 0, true);
  r.emplace<ShellDodging>(dodging);
  for (const Entity e : {member, dodging}) {
    start_line_walk(world, e, 30, 30);
    EXPECT_FALSE(r.all_of<DosVehicleGroupWalk>(e));
  }
}

TEST(Passability, MoveClassesAndTables) {
  World world;
  Registry& r = world.registry;
  const Entity robot = test::make_walker(world, 0, 0, 0);
  EXPECT_EQ(vehicle_move_class(world, robot), 0);
  const Entity v = test::make_walker(world, 0, 0, 0, true);
  // The class depends on the vehicle kind: kinds 0 and 4 give 3, kind 6 gives 4, and the others
  // here give 2. A robot is class 0.
  for (const auto& [kind, cls] : {std::pair{0, 3}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {5, 2}, {6, 4}}) {
    r.get<Vehicle>(v).kind = static_cast<std::uint8_t>(kind);
    EXPECT_EQ(vehicle_move_class(world, v), cls) << kind;
  }
  // Team roads: class 23 + team opens, the other team's road stays closed.
  r.get<OwnerTeam>(robot).team = 2;
  // In these tables 0 means the class can be crossed and 255 that it is closed. Team 2 opens class
  // 23 + 2 = 25, while 24 belongs to another team.
  const PassTable t = unit_passability_table(world, robot, true);
  EXPECT_EQ(t[25], 0);
  EXPECT_EQ(t[24], 255);
  EXPECT_EQ(t[66], 255);
  // Class 66 depends on the last argument: closed when it is true, open when it is false.
  EXPECT_EQ(unit_passability_table(world, robot, false)[66], 0);
  // The second argument of the base table decides whether class 9 is closed.
  EXPECT_EQ(base_passability_table(0, 1)[9], 255);
  EXPECT_EQ(base_passability_table(0, 0)[9], 0);
}

TEST(Passability, LegTableTeamGatesAndHeading) {
  // One table is reused for all calls, so each build has to write class 62 afresh, whatever the
  // call before left there.
  PassTable leg{};
  // Team 1 (index 0) passes its own gate class 62 heading north only.
  for (int d = 0; d < 8; ++d) {
    build_leg_passability(leg, 2, 0, d, 0, 0, 0);
    // Directions here count from north, with 2 as east and 6 as west, unlike the Heading
    // component, where 0 points along +x.
    const bool north = d == 7 || d == 0 || d == 1;
    EXPECT_EQ(leg[62] == 0, north) << d;
  }
  // Gate flag 0 closes class 62 heading east or west, for every team.
  for (int team = 0; team < 4; ++team) {
    for (int d : {2, 6}) {
      build_leg_passability(leg, 2, team, d, 0, 0, 1);
      EXPECT_EQ(leg[62], 255) << team << " " << d;
    }
    build_leg_passability(leg, 2, team, 2, 0, 0, 0);
    // Team 0 is left out because its own gate rule already closes class 62 when heading east.
    if (team != 0) { EXPECT_EQ(leg[62], 0) << team; }
  }
  build_leg_passability(leg, 0, 0, 4, 0, 0, 0);
  EXPECT_EQ(leg[31], 0);  // infantry heading south-ish
  EXPECT_EQ(leg[66], 255);
  EXPECT_EQ(leg[0], 0);
  EXPECT_EQ(leg[45], 0);
}

TEST(Passability, Cadence) {
  EXPECT_FLOAT_EQ(dos_cadence_speed(4), 0.5f * 17.5f);
  EXPECT_EQ(dos_cadence(14).count, 2);  // clamped to 12
  EXPECT_EQ(dos_cadence(-1).count, 5);
}

TEST(TileHelpers, RockAnchorAndClass66) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  for (int row = 10; row <= 14; ++row) test::set_tile(world, 5, row, 18);
  // From any tile of the run the search climbs to the first tile above it, row 9; starting on row
  // 9 itself stays there.
  for (int row = 9; row <= 14; ++row) {
    EXPECT_EQ(rock_anchor_tile(TileCoord{5, row}, 18, world), (TileCoord{5, 9})) << row;
  }
  EXPECT_EQ(rock_anchor_tile(TileCoord{5, 20}, 0, world), (TileCoord{5, 20}));
  for (int row = 0; row <= 3; ++row) test::set_tile(world, 7, row, 18);
  // When the run reaches the top edge the result is row -1, off the map, so a caller has to check
  // the row before using it as an index.
  EXPECT_EQ(rock_anchor_tile(TileCoord{7, 2}, 18, world).row, -1);

  // Tile (1, 0) is the right-hand neighbour of tile index 0 and counts as near.
  test::set_tile(world, 1, 0, 66);
  EXPECT_TRUE(near_class66_tile(world, 0));
  test::set_tile(world, 1, 0, 0);
  test::set_tile(world, 0, 1, 66);  // below (0, 0): not among the tested tiles
  EXPECT_FALSE(near_class66_tile(world, 0));
  // A world without DOS map data gives false rather than reading tiles.
  World legacy;
  EXPECT_FALSE(near_class66_tile(legacy, 0));
}

TEST(TileHelpers, RoundToPixelIsLround) {
  // Halves, the float just below a half (which x + 0.5 would round up), large whole floats and
  // values outside the fast range.
  const float values[] = {0.0f,     -0.0f,      0.5f,        -0.5f,        1.5f,      2.5f,      -2.5f,
                          0.49999997f, -0.49999997f, 99.5f,    -99.5f,       1999.4999f, 16777215.0f,
                          16777216.0f, -16777216.0f, 1.0e9f,   -1.0e9f,      3.0e9f,    -3.0e9f,
                          std::numeric_limits<float>::quiet_NaN()};
  for (const float v : values) {
    EXPECT_EQ(round_to_pixel(v), static_cast<std::int32_t>(std::lround(v))) << v;
  }
  // Steps of an eighth are exact in float, so this sweep from -500 to 500 hits each half exactly.
  for (int i = -4000; i <= 4000; ++i) {
    const float v = static_cast<float>(i) * 0.125f;
    EXPECT_EQ(round_to_pixel(v), static_cast<std::int32_t>(std::lround(v))) << v;
  }
}

TEST(TileHelpers, TileLineTestsEverySixteenPixels) {
  World world;
  test::make_dos_world(world, 16, 16, 0);
  const PassTable table = base_passability_table(0, 0);
  const TileLineContext context{world, world.nav_grid, table};
  // Samples at x = 16, 32, 48 and 64 fall in columns 1 to 4 of row 1, both ends included.
  EXPECT_TRUE(tile_line_clear(MapPoint{16, 16}, MapPoint{64, 16}, context));
  // Closing each of the four tiles on the 48-pixel line fails it; the one beyond does not.
  for (int column = 1; column <= 5; ++column) {
    // A cost of 0 closes a tile. It is opened again after each check so that one closed tile is
    // tested at a time.
    world.nav_grid.cost[static_cast<std::size_t>(1) * 16 + column] = 0;
    EXPECT_EQ(tile_line_clear(MapPoint{16, 16}, MapPoint{64, 16}, context), column == 5) << column;
    world.nav_grid.cost[static_cast<std::size_t>(1) * 16 + column] = kNavOpen;
  }
  test::set_tile(world, 2, 2, 11);
  // Both points lie in tile (0, 0), so the class 11 tile at (2, 2) does not matter.
  EXPECT_TRUE(tile_line_clear(MapPoint{0, 0}, MapPoint{3, 3}, context));
  World legacy;
  // Without DOS map data the line counts as blocked, even inside a single tile.
  EXPECT_FALSE(tile_line_clear(MapPoint{0, 0}, MapPoint{3, 3}, TileLineContext{legacy, legacy.nav_grid, table}));
}

// Legacy maps: two robots of no DOS speed on one open grid.
struct SeparationWorld {
  SeparationWorld() { test::make_legacy_grid(world, 16); }
  World world;
};

TEST(Separation, EdgeCases) {
  const float dt = 0.05f;
  // The share of an overlap resolved in one pass, capped at 1 so that a long time step cannot push
  // units further than the overlap asks for.
  const float f = std::min(builtin_match_settings().path.sep_rate * dt, 1.0f);
  {
    // Each block builds its own world, so closed tiles and edited settings do not reach the next
    // case.
    SeparationWorld s;
    const Entity a = test::make_walker(s.world, 64, 64, 0);
    const Entity b = test::make_walker(s.world, 64, 64, 0);
    test::send_to(s.world, a, 100, 100);
    test::send_to(s.world, b, 100, 100);
    run_separation_pass(s.world, dt);
    // Collected from the back: b is first in the list and moves by (1, 0.5) x 0.5 x f.
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(b).x, 64.0f + 0.5f * f);
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(b).y, 64.0f + 0.25f * f);
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(a).x, 64.0f - 0.5f * f);
  }
  {
    SeparationWorld s;
    const Entity a = test::make_walker(s.world, 64, 64, 0);
    const Entity b = test::make_walker(s.world, 70, 64, 0);
    test::send_to(s.world, b, 100, 100);
    run_separation_pass(s.world, dt);
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(a).x, 64.0f) << "an idle unit is not moved";
    EXPECT_GT(s.world.registry.get<FineLocation>(b).x, 70.0f);
  }
  {
    SeparationWorld s;
    const Entity a = test::make_walker(s.world, 64, 64, 0);
    const Entity b = test::make_walker(s.world, 74, 64, 0);
    test::send_to(s.world, b, 100, 100);
    // b stands in column 74 / 16 = 4, and a push to x = 80 or beyond would put it in column 5. A
    // blocked push is dropped whole, so b keeps x = 74.
    s.world.nav_grid.cost[static_cast<std::size_t>(4) * 16 + 5] = 0;  // the tile b would be shoved into
    run_separation_pass(s.world, 1.0f);
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(b).x, 74.0f);
    (void)a;
  }
  {
    SeparationWorld s;
    // With a robot radius of 0 nothing overlaps, so even two units on the same spot stay where
    // they are.
    match_settings_for_edit(s.world.registry).path.sep_robot_r = 0.0f;
    const Entity a = test::make_walker(s.world, 64, 64, 0);
    const Entity b = test::make_walker(s.world, 64, 64, 0);
    test::send_to(s.world, a, 100, 100);
    test::send_to(s.world, b, 100, 100);
    run_separation_pass(s.world, dt);
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(a).x, 64.0f);
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(b).x, 64.0f);
  }
  {
    SeparationWorld s;
    // The last argument gives this walker a DOS speed, which takes it out of the pass on both
    // sides.
    const Entity a = test::make_walker(s.world, 64, 64, 10);
    const Entity b = test::make_walker(s.world, 66, 64, 0);
    test::send_to(s.world, a, 100, 100);
    test::send_to(s.world, b, 100, 100);
    run_separation_pass(s.world, dt);
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(a).x, 64.0f) << "a DOS walker is not pushed";
    EXPECT_FLOAT_EQ(s.world.registry.get<FineLocation>(b).x, 66.0f) << "nor does it push";
  }
}

// A crowd, some of it on the same spots: the pushes found through the cells are bit for bit those of
// the walk over every pair, which a unit far off the map forces (it stands last in the list, so the
// others keep their places in it). A unit standing off the map above it stretches the table of cells
// over rows of negative number and many empty cells: the pushes are the same.
TEST(Separation, ACrowdIsPushedAsByTheWalkOverEveryPair) {
  SeparationWorld cells;
  SeparationWorld spread_rows;
  SeparationWorld every_pair;
  // The extra units are made before the crowd. As the pass collects from the back, they end up
  // last and the crowd keeps the same order in all three worlds.
  const Entity low = test::make_walker(spread_rows.world, 0, 0, 0);
  spread_rows.world.registry.get<FineLocation>(low).y = -3000.0f;
  const Entity far = test::make_walker(every_pair.world, 0, 0, 0);
  every_pair.world.registry.get<FineLocation>(far).x = 3.0e6f;
  SeparationWorld* worlds[3] = {&cells, &spread_rows, &every_pair};
  std::uint32_t seed = 0x5E9A;
  auto next = [&](std::uint32_t n) { return (lcg_step(seed) >> 8) % n; };
  std::vector<Entity> crowd[3];
  for (int i = 0; i < 150; ++i) {
    // The random values are drawn once per unit, outside the loop over the worlds, so that all
    // three get the same crowd.
    const auto x = static_cast<std::int32_t>(20 + next(200));
    // Every seventh unit is put at (120, 120), which stacks 22 of the 150 on one spot and brings
    // in the fixed push direction.
    const auto y = static_cast<std::int32_t>(20 + (i % 7 == 0 ? 100 : next(200)));
    const bool vehicle = next(4) == 0;
    const bool walking = next(5) != 0;
    const auto tx = static_cast<std::int32_t>(next(256));
    const auto ty = static_cast<std::int32_t>(next(256));
    for (int w = 0; w < 3; ++w) {
      const Entity e = test::make_walker(worlds[w]->world, i % 7 == 0 ? 120 : x, y, 0, vehicle);
      if (walking) test::send_to(worlds[w]->world, e, tx, ty);
      crowd[w].push_back(e);
    }
  }
  int moved = 0;
  for (int pass = 0; pass < 6; ++pass) {
    for (SeparationWorld* w : worlds) run_separation_pass(w->world, 0.05f);
    for (std::size_t i = 0; i < crowd[0].size(); ++i) {
      const FineLocation& b = every_pair.world.registry.get<FineLocation>(crowd[2][i]);
      for (int w = 0; w < 2; ++w) {
        const FineLocation& a = worlds[w]->world.registry.get<FineLocation>(crowd[w][i]);
        // Comparing the bytes is stricter than comparing floats: 0.0 and -0.0 would count as
        // different. It stops at the first mismatch, since later passes would build on it.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "world " << w << " pass " << pass << " unit " << i;
      }
      // Units start on whole pixels, so a fractional x shows a push. The count grows by at most
      // one per unit and pass, 150 * 6 = 900 in all.
      if (b.x != static_cast<float>(static_cast<std::int32_t>(b.x))) ++moved;
    }
  }
  EXPECT_GT(moved, 100);  // the crowd was really pushed
}

}  // namespace
}  // namespace vorn
