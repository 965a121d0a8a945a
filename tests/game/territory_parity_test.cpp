// A scripted territory scenario on a DOS map: a capture with its border scan, a breach of the
// computer side's only fort, its demolition, and team 2 wiped by the closing sequence. Its parity
// trace, fingerprint and outcome agree in a second World and in two fresh processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/tables/fx_list.hpp"
#include "game/death/death_system.hpp"
#include "game/dos_world_support.hpp"
#include "game/mission/fort_destruction.hpp"
#include "game/mission/fort_system.hpp"
#include "game/mission/mission_end.hpp"
#include "game/mission/zone_capture.hpp"
#include "game/sound_recorder.hpp"
#include "game/territory_support.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/state_hash.hpp"

namespace vorn {
namespace {

struct ScenarioRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::string digest;
};

ScenarioRun run_scenario() {
  test::SoundRecorder sounds;
  sounds.now_ms = 50000;
  ScenarioRun run;
  {
    World w;
    Registry& r = w.registry;
    test::make_dos_world(w, 128, 128, 1);
    // Terrain classes that draw along the zone borders, and team 2's fort floor.
    for (std::size_t i = 0; i < w.dos_map.size(); i += 3) w.dos_map[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 9 : 39);
    for (int y = 42; y < 50; ++y) {
      for (int x = 42; x < 48; ++x) w.dos_map[static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x)] = 21;
    }
    w.rng_main = 0x4D2B;
    test::TraceCapture trace(w);
    r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 2048, 2048});
    r.ctx().emplace<DosFxList>().entries[1].name = "EXPLODE";

    const Entity zone_a = test::make_zone(r, {.id = 4, .x0 = 0, .y0 = 0, .x1 = 40, .y1 = 40, .owner = 2, .flag_x = 10, .flag_y = 10});
    test::make_zone(r, {.id = 2, .x0 = 40, .y0 = 0, .x1 = 80, .y1 = 40, .owner = 1, .flag_x = 50, .flag_y = 10});
    test::make_zone(r, {.id = 7, .x0 = 0, .y0 = 40, .x1 = 128, .y1 = 128, .owner = 2, .flag_x = 60, .flag_y = 60});
    test::make_building(r, 2, 2, 20, 20, 4, 3);  // a radar in zone 4
    test::make_building(r, 0, 1, 100, 100, 10, 12);
    const Entity fort2 = test::make_building(r, 0, 2, 40, 40, 10, 12, 900);
    const Entity capturer = test::make_robot(r, 1, 160, 160, 3);
    test::make_robot(r, 1, 1000, 200, 4);
    for (int i = 0; i < 6; ++i) test::make_robot(r, 2, 300 + 20 * i, 900, 10 + i);
    const Entity winner = test::make_robot(r, 1, 44 * 16, 44 * 16, 20);  // inside team 2's fort
    r.emplace<Waypoint>(winner);

    w.trace_pass = w.dos_pass = 1;
    dos_capture_zone(w, capturer);
    w.trace_pass = w.dos_pass = 2;
    run_fort_system(w);
    run_death_system(w);
    for (int step = 0; step < 30; ++step) {
      w.trace_pass = w.dos_pass = static_cast<std::uint32_t>(3 + step);
      r.ctx().insert_or_assign(DosSoundGates{});
      run_mission_end_pass(w);
      run_team_wipe_pass(w, 4.0f / 70.0f);
      run_fort_destruction_pass(w, 4.0f / 70.0f);
    }
    run.trace = trace.text();
    w.trace_file = nullptr;
    run.hash = world_state_hash(w);
    std::ostringstream digest;
    digest << "zone " << int(r.get<OwnerTeam>(zone_a).team) << " fort " << r.get<Health>(fort2).current << " phase "
           << r.get<FortDestruction>(fort2).phase << " end " << int(r.ctx().get<DosMissionEnd>().team) << ' '
           << r.ctx().get<DosMissionEnd>().phase << " winner " << r.get<Waypoint>(winner).x << ','
           << r.get<Waypoint>(winner).y << " bodies " << r.storage<BlastBody>().size() << " sounds "
           << sounds.lines.size();
    run.digest = digest.str();
  }
  return run;
}

TEST(TerritoryParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* out = std::getenv("VORN_TERRITORY_PARITY_OUT")) {
    const ScenarioRun run = run_scenario();
    std::ofstream file(out, std::ios::binary);
    file << run.trace << "hash " << run.hash << '\n' << run.digest;
    return;
  }
  const ScenarioRun here = run_scenario();
  // The scenario did what it says: the zone fell to team 1, the fort was breached and demolished,
  // team 2 is beaten and the winner inside its fort marches out.
  EXPECT_EQ(here.digest.rfind("zone 1 fort 0 phase 17 end 2 31 winner 712,932", 0), 0u) << here.digest;
  EXPECT_NE(here.trace.find(" 0x280c9 "), std::string::npos);
  EXPECT_NE(here.trace.find(" 0x13323 "), std::string::npos);
  EXPECT_NE(here.trace.find(" 0x1340b "), std::string::npos);
  const ScenarioRun again = run_scenario();
  EXPECT_EQ(here.trace, again.trace);
  EXPECT_EQ(here.hash, again.hash);
  EXPECT_EQ(here.digest, again.digest);
  test::expect_fresh_processes_agree("VORN_TERRITORY_PARITY_OUT", "TerritoryParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.trace + "hash " + std::to_string(here.hash) + '\n' + here.digest);
}

}  // namespace
}  // namespace vorn
