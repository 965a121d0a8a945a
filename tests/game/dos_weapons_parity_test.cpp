// The armed battle: 400 steps of the turret scan, the combat pass, the DOS pass (guns in their own
// turns, dispatched group orders, vehicle and tank crew steps, point-fire orders) and the shots in
// flight give the same trace and fingerprint in two worlds of one process and in two fresh
// processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/battle_scenario.hpp"
#include "game/combat/combat_pass.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr float kStep = 1.0f / 17.5f;

struct WeaponsRun {
  std::string text;
  int gun_shots = 0;        // passes x guns reloading after a shot
  int dispatches_taken = 0; // pending dispatches gone within a pass
  int projectiles = 0;      // passes x shots in flight
};

WeaponsRun run_weapons_battle() {
  World world;
  fixtures::BattleScenario scenario = fixtures::build_battle_scenario(world, 120);
  fixtures::arm_battle_weapons(world, scenario);
  WeaponsRun run;
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    Registry& r = world.registry;
    for (std::uint32_t step = 0; step < 400; ++step) {
      fixtures::script_battle_step(world, scenario, step);
      fixtures::script_weapons_step(world, scenario, step);
      const std::size_t pending = r.storage<DosPendingDispatch>().size();
      run_turret_scan_pass(world, kStep);
      run_combat_system(world, kStep);
      run_movement_pass(world, 4.0f / 70.0f);
      run_projectile_pass(world, kStep);
      run_blast_pass(world, kStep);
      if (r.storage<DosPendingDispatch>().size() < pending) ++run.dispatches_taken;
      run.projectiles += static_cast<int>(r.storage<Projectile>().size());
      for (const Entity g : scenario.guns) {
        if (!r.valid(g) || !r.all_of<DosGunState>(g)) continue;
        DosGunState& s = r.get<DosGunState>(g);
        if (s.cooldown != 0 && r.get<Combat>(g).firing != 0) ++run.gun_shots;
      }
      if (step % 50 != 49) continue;
      out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " guns";
      for (const Entity g : scenario.guns) {
        if (!r.valid(g) || !r.all_of<DosGunState>(g)) continue;
        DosGunState& s = r.get<DosGunState>(g);
        out << ' ' << int(r.get<Heading>(g).direction) << '/' << int(s.cooldown) << '/'
            << int(s.turn_delay) << '/' << stable_id_of(r, r.get<CombatTarget>(g).target);
      }
      out << '\n';
    }
    run.text = trace.text() + out.str();
  }
  run.text += "counts " + std::to_string(run.gun_shots) + ' ' + std::to_string(run.dispatches_taken) + ' ' +
              std::to_string(run.projectiles) + '\n';
  return run;
}

TEST(DosWeaponsParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* path = std::getenv("VORN_DOS_WEAPONS_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_weapons_battle().text;
    return;
  }
  const WeaponsRun here = run_weapons_battle();
  EXPECT_EQ(here.text, run_weapons_battle().text);
  test::expect_fresh_processes_agree("VORN_DOS_WEAPONS_PARITY_OUT",
                                     "DosWeaponsParity.IdenticalInTwoWorldsAndTwoProcesses", here.text);
}

TEST(DosWeaponsParity, GunsFireAndOrdersAreTakenUp) {
  const WeaponsRun run = run_weapons_battle();
  EXPECT_GT(run.gun_shots, 0);
  EXPECT_GT(run.dispatches_taken, 0);
  EXPECT_GT(run.projectiles, 0);
}

}  // namespace
}  // namespace vorn
