// Idle squads beside crates, flags and a hull: 600 passes give the same parity trace and
// fingerprint in two worlds of one process and in two fresh processes; the same layout on a map
// without DOS data gives the same fingerprint twice in one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/idle_life_scenario.hpp"
#include "game/death/death_system.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kPasses = 600;

struct IdleRun {
  std::string text;
  std::uint64_t hash = 0;
  int posed = 0;        // passes x robots in a posed state
  int looking = 0;      // passes x robots looking round (state 70)
  int item_orders = 0;  // passes x robots going for an item or flag
  int flag_runs = 0;    // passes x robots on a flag run
  int waits = 0;        // passes x robots waiting for a path
};

IdleRun run_idle(bool dos_map) {
  World world;
  fixtures::IdleLifeScenario scenario = fixtures::build_idle_life_scenario(world, dos_map);
  IdleRun run;
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    Registry& r = world.registry;
    for (std::uint32_t step = 0; step < kPasses; ++step) {
      fixtures::script_idle_life_step(world, scenario, step);
      run_movement_pass(world, 4.0f / 70.0f);
      run_death_system(world);
      for (const Entity e : scenario.robots) {
        const DosInfantry* inf = r.valid(e) ? r.try_get<DosInfantry>(e) : nullptr;
        if (inf == nullptr) continue;
        if (inf->action_code >= 26 && inf->action_code <= 45) ++run.posed;
        if (inf->action_code == 70) ++run.looking;
        if (r.all_of<DosItemOrder>(e)) ++run.item_orders;
        if (inf->pickup_kind == 5) ++run.flag_runs;
        if (r.all_of<PathPending>(e)) ++run.waits;
      }
      if (step % 50 != 49) continue;
      out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " robots";
      for (const Entity e : scenario.robots) {
        if (!r.valid(e)) continue;
        const Transform& t = r.get<Transform>(e);
        const DosInfantry& inf = r.get<DosInfantry>(e);
        out << ' ' << stable_id_of(r, e) << '@' << t.x << ',' << t.y << ':' << int(inf.action_code) << '/'
            << int(r.get<Heading>(e).direction);
      }
      out << '\n';
    }
    run.hash = world_state_hash(world);
    run.text = trace.text() + out.str();
  }
  run.text += "counts " + std::to_string(run.posed) + ' ' + std::to_string(run.looking) + ' ' +
              std::to_string(run.item_orders) + ' ' + std::to_string(run.flag_runs) + ' ' +
              std::to_string(run.waits) + '\n';
  return run;
}

TEST(IdleLifeParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* path = std::getenv("VORN_IDLE_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_idle(true).text;
    return;
  }
  const IdleRun here = run_idle(true);
  EXPECT_EQ(here.text, run_idle(true).text);
  test::expect_fresh_processes_agree("VORN_IDLE_PARITY_OUT", "IdleLifeParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.text);
}

TEST(IdleLifeParity, TheSquadsPoseLookAroundAndFetchThings) {
  const IdleRun run = run_idle(true);
  EXPECT_GT(run.posed, 0);
  EXPECT_GT(run.item_orders, 0);
  EXPECT_GT(run.waits, 0);
  EXPECT_NE(run.text.find(" 0x57469 "), std::string::npos) << "a fidget (357481) was drawn";
}

TEST(IdleLifeParity, ALegacyMapGivesTheSameFingerprintTwice) {
  const IdleRun first = run_idle(false);
  const IdleRun second = run_idle(false);
  EXPECT_EQ(first.hash, second.hash);
  EXPECT_EQ(first.text, second.text);
}

}  // namespace
}  // namespace vorn
