// Two armies meet: 300 steps of the turret scan and the DOS pass with vehicles striking back give
// the same trace and fingerprint in two worlds of one process and in two fresh processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/battle_scenario.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct BattleRun {
  std::string text;
  int retaliations = 0;  // passes x vehicles holding a retaliation order
  int sightings = 0;     // scans x vehicles holding a sighting
  int targets = 0;       // passes x units with an active target
};

BattleRun run_battle() {
  World world;
  fixtures::BattleScenario scenario = fixtures::build_battle_scenario(world, 120);
  BattleRun run;
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    Registry& r = world.registry;
    for (std::uint32_t step = 0; step < 300; ++step) {
      fixtures::script_battle_step(world, scenario, step);
      run_turret_scan_pass(world, 1.0f / 17.5f);
      // A sighting lives from the scan to the vehicle's next DOS turn.
      run.sightings += static_cast<int>(r.storage<DosVehicleSighting>().size());
      run_movement_pass(world, 4.0f / 70.0f);
      run.retaliations += static_cast<int>(r.storage<VehicleRetaliationOrder>().size());
      for (const Entity e : scenario.actors) {
        if (r.valid(e) && r.get<CombatTarget>(e).active == 1) ++run.targets;
      }
      if (step % 50 != 49) continue;
      out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " targets";
      for (const Entity e : scenario.actors) {
        if (!r.valid(e)) continue;
        const CombatTarget& ct = r.get<CombatTarget>(e);
        out << ' ' << stable_id_of(r, ct.target) << ':' << int(ct.active) << int(ct.engaged);
      }
      out << '\n';
    }
    run.text = trace.text() + out.str();
  }
  run.text += "counts " + std::to_string(run.retaliations) + ' ' + std::to_string(run.sightings) + ' ' +
              std::to_string(run.targets) + '\n';
  return run;
}

TEST(TargetingParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* path = std::getenv("VORN_TARGETING_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_battle().text;
    return;
  }
  const BattleRun here = run_battle();
  EXPECT_EQ(here.text, run_battle().text);
  test::expect_fresh_processes_agree("VORN_TARGETING_PARITY_OUT", "TargetingParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.text);
}

TEST(TargetingParity, TheArmiesFight) {
  const BattleRun run = run_battle();
  EXPECT_GT(run.retaliations, 0);
  EXPECT_GT(run.sightings, 0);
  EXPECT_GT(run.targets, 300);
}

}  // namespace
}  // namespace vorn
