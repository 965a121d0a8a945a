/*
 * Checks that walking units give the same result from run to run, and that at least one gets
 * through a wall. A scenario fills a world, drives 500 movement and separation passes over it, and
 * joins the movement trace, sampled unit state, world hashes and random state into one string. The
 * parity test compares that string between worlds in one process and with two child runs of the
 * same test. The grid tests check which units share a grid and that single-cell answers agree with
 * it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/movement/separation_pass.hpp"
#include "game/movement/walk_turn.hpp"
#include "game/walk_support.hpp"
#include "support/self_rerun.hpp"
#include "support/temp_dir.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A 128 x 128 level split by a wall at column 40 with a gap at rows 30..33; squads and vehicles on
// the left are sent across, and sent back when they stop.
void build_level(World& world, bool dos) {
  if (dos) {
    test::make_dos_world(world, 128, 128, 0);
    for (int row = 0; row < 128; ++row) {
      if (row < 30 || row > 33) test::set_tile(world, 40, row, 11);
    }
    for (int row = 50; row < 60; ++row) test::set_tile(world, 20, row, 11);
  } else {
    test::make_legacy_grid(world, 128);
    for (int row = 0; row < 128; ++row) {
      if (row < 30 || row > 33) world.nav_grid.cost[static_cast<std::size_t>(row) * 128 + 40] = 0;
    }
  }
  Registry& r = world.registry;
  int slot = 0;
  for (int squad = 0; squad < 3; ++squad) {
    // Slots follow creation order: squad 0 takes 0..2, squad 1 takes 3..5, squad 2 takes 6..8 and
    // the vehicles 9..11. DOS leaders get speeds 45, 55 and 65.
    const Entity leader =
        test::make_walker(world, 200 + squad * 40, 300 + squad * 120, dos ? 45 + squad * 10 : 0, false, 1, slot++);
    r.emplace<DosInfantry>(leader);
    r.emplace<DosGroupFormation>(leader).reform_countdown = 0;
    test::send_to(world, leader, 1000, 500 + squad * 64);
    for (int m = 1; m <= 2; ++m) {
      const Entity member = test::make_walker(world, 200 + squad * 40 + m * 16, 300 + squad * 120 + m * 8,
                                              dos ? 55 : 0, false, 1, slot++);
      r.emplace<DosInfantry>(member);
      r.emplace<Minion>(member, Minion{.leader = leader, .member = static_cast<std::uint8_t>(m)});
      test::send_to(world, member, 1000 + m * 16, 500 + squad * 64);
    }
  }
  for (int v = 0; v < 3; ++v) {
    const Entity tank = test::make_walker(world, 100 + v * 48, 100 + v * 200, dos ? 60 + v * 10 : 0, true,
                                          static_cast<std::uint8_t>(1 + v % 2), slot++);
    r.get<Vehicle>(tank).kind = static_cast<std::uint8_t>(v * 2);
    test::send_to(world, tank, 900, 200 + v * 150);
  }
}

std::string run_scenario(bool dos) {
  World world;
  build_level(world, dos);
  char* buffer = nullptr;
  std::size_t size = 0;
  // The buffer and size can be relied on once the stream is flushed or closed, so the text is
  // copied after fclose. The world lets go of the stream before that, and the caller frees the
  // buffer.
  std::FILE* trace = open_memstream(&buffer, &size);
  world.trace_file = trace;
  std::ostringstream out;
  Registry& r = world.registry;
  for (int pass = 1; pass <= 500; ++pass) {
    run_movement_pass(world, dos ? 4.0f / 70.0f : 0.05f);
    run_separation_pass(world, 0.05f);
    if (pass % 50 != 0) continue;
    const Storage<Waypoint>* waypoints = r.find_storage<Waypoint>();
    // Units are printed in storage order, so a change in that order alone also changes the text.
    for (const Entity e : waypoints->entities()) {
      const Transform& t = r.get<Transform>(e);
      Waypoint& wp = r.get<Waypoint>(e);
      out << t.x << ',' << t.y << ',' << int(wp.active) << ',' << int(wp.bumps) << ' ';
      if (wp.active == 0) {  // keep everyone busy: back across the wall
        wp.x = t.x < 640 ? 1000 : 150;
        wp.active = 1;
      }
    }
    out << "| hash " << world_state_hash(world) << '\n';
  }
  world.trace_file = nullptr;
  std::fclose(trace);
  std::string text(buffer, size);
  std::free(buffer);
  return text + out.str() + "legacy_rng " + std::to_string(world.legacy_rng) + '\n';
}

TEST(WalkParity, IdenticalInTwoWorldsAndTwoProcesses) {
  // A child run finds the variable set, writes its text to the named file and leaves before the
  // reruns below, which would otherwise start further children.
  if (const char* out = std::getenv("VORN_WALK_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << run_scenario(true) << run_scenario(false);
    return;
  }
  const std::string here = run_scenario(true) + run_scenario(false);
  EXPECT_EQ(here, run_scenario(true) + run_scenario(false));
  test::TempDir dir;
  std::string outputs[2];
  for (int i = 0; i < 2; ++i) {
    outputs[i] = test::rerun_self("VORN_WALK_PARITY_OUT", "WalkParity.IdenticalInTwoWorldsAndTwoProcesses",
                                  dir / ("run" + std::to_string(i) + ".txt"));
    // Two runs that both wrote nothing would compare equal, so emptiness is ruled out first.
    ASSERT_FALSE(outputs[i].empty());
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], here);
}

TEST(WalkParity, UnitsCrossTheWall) {
  const std::string text = run_scenario(true);
  // Somebody got past column 40 (x >= 656) through the gap.
  bool crossed = false;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    // atoi stops at the comma, so 700,512,1,0 gives 700.
    const int x = std::atoi(token.c_str());
    if (token.find(',') != std::string::npos && x >= 656) crossed = true;
  }
  EXPECT_TRUE(crossed);
}

TEST(UnitGrids, SharedByKindAndTeam) {
  World world;
  test::make_dos_world(world, 32, 32, 0);
  Registry& r = world.registry;
  const Entity a = test::make_walker(world, 0, 0, 50, true, 1);
  const Entity b = test::make_walker(world, 0, 0, 50, true, 1);
  const Entity apc = test::make_walker(world, 0, 0, 50, true, 1);
  r.get<Vehicle>(apc).kind = 4;
  const Entity other_team = test::make_walker(world, 0, 0, 50, true, 2);
  // No movement pass runs here, so the pass number is set by hand. The checks compare addresses,
  // since equal contents would not prove sharing.
  world.dos_pass = 1;
  EXPECT_EQ(&unit_grid_for_pass(world, a), &unit_grid_for_pass(world, b));
  EXPECT_NE(&unit_grid_for_pass(world, a), &unit_grid_for_pass(world, apc));
  EXPECT_NE(&unit_grid_for_pass(world, a), &unit_grid_for_pass(world, other_team));
}

TEST(UnitGrids, CellsAnswerLikeTheBuiltGrid) {
  World world;
  test::make_dos_world(world, 32, 32, 0);
  // 7 and 80 share no factor, so these 147 writes put every value from 0 to 79 somewhere on the
  // map.
  for (int i = 0; i < 32 * 32; i += 7) world.dos_map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 80);
  Registry& r = world.registry;
  const Entity rock = r.create();
  r.emplace<Rock>(rock, Rock{.tile_x = 4, .tile_y = 30, .record = -1});
  world.dos_pass = 3;
  for (const bool vehicle : {false, true}) {
    const Entity unit = test::make_walker(world, 0, 0, 50, vehicle, 2);
    const NavGrid& grid = unit_grid_for_pass(world, unit);
    const UnitCells cells = unit_cells_for_pass(world, unit);
    // The loops go one cell past each edge; inside comes first so that cost_at is not asked about
    // those cells.
    for (int y = -1; y <= 32; ++y) {
      for (int x = -1; x <= 32; ++x) {
        const bool open = grid.inside(x, y) && grid.cost_at(x, y) != 0;
        ASSERT_EQ(cells.open(x, y), open) << x << "," << y;
      }
    }
    // The rock at row 30 closes the cell below it as well. Index 31 * 32 + 4 = 996 is not a
    // multiple of 7, so the loop above did not write that tile.
    EXPECT_FALSE(cells.open(4, 31));
  }
}

}  // namespace
}  // namespace vorn
