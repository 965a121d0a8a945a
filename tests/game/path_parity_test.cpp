// Units bumping round walls and along roads for 600 DOS passes: the wall searches, road routes and
// the pass suffix give the same trace and fingerprint in two worlds and in two fresh processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/movement/separation_pass.hpp"
#include "game/walk_support.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/sand_spurts.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Open ground with a road along rows 60..61 split into three sectors, a long wall at column 40
// with a gap at rows 30..33, and a rectangle of rock in the middle of the east half.
void build_level(World& world) {
  test::make_dos_world(world, 128, 128, 0);
  for (int c = 0; c < 128; ++c) {
    test::set_tile(world, c, 60, 7);
    test::set_tile(world, c, 61, 7);
  }
  // Rows 59..62 are left open as well as 30..33, so the road on rows 60..61 crosses column 40 with
  // one free row above and below it.
  for (int row = 0; row < 128; ++row) {
    if ((row < 30 || row > 33) && (row < 59 || row > 62)) test::set_tile(world, 40, row, 11);
  }
  for (int c = 70; c < 80; ++c) {
    for (int row = 20; row < 28; ++row) test::set_tile(world, c, row, 11);
  }
  // Neighbouring sectors share an edge: sector i runs from edges[i] to edges[i + 1] in pixels, 16
  // to a tile. The y range 800..1120 contains the road, whose rows 60..61 are pixels 960..991.
  const std::uint32_t edges[4] = {1, 40 * 16, 90 * 16, 2040};
  for (std::size_t i = 0; i < 3; ++i) {
    DosStateRecord& s = world.state_records[i];
    s.word_0 = edges[i];
    s.word_2 = 50 * 16;
    s.word_4 = edges[i + 1];
    s.word_6 = 70 * 16;
    // A cell is row * 128 + column, so i = 1 gives 7740, which is column 60 on the road's upper
    // row. The three columns 20, 60 and 100 each lie inside their own sector.
    s.word_8 = static_cast<std::uint16_t>(60 * 128 + 20 + 40 * i);
  }
  world.table_rebuild_cursor = -2;
  Registry& r = world.registry;
  // Squads and tanks draw from one counter, so no two units share a slot: 0..8 go to the squads
  // and 9..12 to the tanks.
  int slot = 0;
  for (int squad = 0; squad < 3; ++squad) {
    const Entity leader = test::make_walker(world, 200 + squad * 40, 300 + squad * 120, 45 + squad * 10, false, 1, slot++);
    r.emplace<DosInfantry>(leader);
    r.emplace<DosGroupFormation>(leader).reform_countdown = 0;
    // The squads start at x 200..312 and are sent past x 1300, so they have to get across the wall
    // at pixels 640..655.
    test::send_to(world, leader, 1300, 380 + squad * 64);
    for (int m = 1; m <= 2; ++m) {
      const Entity member =
          test::make_walker(world, 200 + squad * 40 + m * 16, 300 + squad * 120 + m * 8, 55, false, 1, slot++);
      r.emplace<DosInfantry>(member);
      r.emplace<Minion>(member, Minion{.leader = leader, .member = static_cast<std::uint8_t>(m)});
      test::send_to(world, member, 1300 + m * 16, 380 + squad * 64);
    }
  }
  for (int v = 0; v < 4; ++v) {
    const Entity tank = test::make_walker(world, 100 + v * 48, 100 + v * 200, 60 + v * 10, true,
                                          static_cast<std::uint8_t>(1 + v % 2), slot++);
    r.get<Vehicle>(tank).kind = static_cast<std::uint8_t>(v * 2);
    r.emplace<Health>(tank);
    test::send_to(world, tank, 1800, 200 + v * 250);
  }
  DosSandSpurts& spurts = r.ctx().emplace<DosSandSpurts>();
  spurts.slots[3] = DosSandSpurt{500, 500, 0, 0};
  spurts.slots[11] = DosSandSpurt{1900, 1900, 0, 1};
}

struct Views {
  UnitSpeechViewport speech;
  FactoryViewport factory;
};

// Plays one fresh world through all passes and returns its trace followed by the periodic reports
// as one text, so that two runs can be compared as strings. The count in detours is added to, not
// reset, so the caller must start it at 0.
std::string run_scenario(const Views& views, int* detours = nullptr) {
  World world;
  build_level(world);
  world.registry.ctx().emplace<UnitSpeechViewport>(views.speech);
  world.registry.ctx().emplace<FactoryViewport>(views.factory);
  test::TraceCapture trace(world);
  std::ostringstream out;
  Registry& r = world.registry;
  for (int pass = 1; pass <= 600; ++pass) {
    run_movement_pass(world, 4.0f / 70.0f);
    run_separation_pass(world, 4.0f / 70.0f);
    if (detours != nullptr) {
      // This sums the detours present after each pass, so one that lasts ten passes adds ten. The
      // storage pointer is tested because it can be null.
      if (const Storage<DosDetour>* d = r.find_storage<DosDetour>()) *detours += static_cast<int>(d->size());
    }
    if (pass % 50 != 0) continue;
    // The units are written in storage order, so a run that differs merely in that order gives a
    // different text too.
    for (const Entity e : r.find_storage<Waypoint>()->entities()) {
      const Transform& t = r.get<Transform>(e);
      Waypoint& wp = r.get<Waypoint>(e);
      out << t.x << ',' << t.y << ',' << int(wp.active) << ' ';
      if (wp.active == 0) {  // back across the wall
        // The side is judged at the wall's left edge: a unit at x 639 is sent east to 1800, one at
        // 640 west to 150. This keeps units crossing for the whole run.
        wp.x = t.x < 640 ? 1800 : 150;
        wp.active = 1;
      }
    }
    // The hash is taken after the waypoints have been turned round, so it covers the new orders.
    out << "| hash " << world_state_hash(world) << '\n';
  }
  return trace.text() + out.str();
}

const Views kViews[2] = {{{0, 0, 640, 400}, {0, 0, 640, 400}}, {{900, 700, 320, 200}, {1200, 100, 640, 400}}};

// The test is also the program run in the fresh processes: with the variable set it writes its
// text to the named file and checks nothing. The variable and test name passed to the helper below
// must therefore match the ones used here.
TEST(PathParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* out = std::getenv("VORN_PATH_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << run_scenario(kViews[0]);
    return;
  }
  const std::string here = run_scenario(kViews[0]);
  EXPECT_EQ(here, run_scenario(kViews[0]));
  test::expect_fresh_processes_agree("VORN_PATH_PARITY_OUT", "PathParity.IdenticalInTwoWorldsAndTwoProcesses", here);
}

// The two runs differ in their viewports alone. The count at the end guards against a pass won by
// a scenario in which no wall was ever met.
TEST(PathParity, TheViewDecidesNothing) {
  int detours = 0;
  const std::string a = run_scenario(kViews[0], &detours);
  EXPECT_EQ(a, run_scenario(kViews[1]));
  EXPECT_GT(detours, 0);  // somebody went round a wall
}

}  // namespace
}  // namespace vorn
