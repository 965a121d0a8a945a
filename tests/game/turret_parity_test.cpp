// Turrets, gunners and guns in a fight (40 actors): 300 steps of the turret scan, the DOS pass, the projectile
// pass, the turret pass and the cannon pass, with turrets at the DOS pace and at their own pace and
// guns with and without a DOS gun record, give the same trace and fingerprint in two worlds of one
// process and in two fresh processes, headless (no sprite bank, no audio manager).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/turret_scenario.hpp"
#include "game/combat/cannon_pass.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/turret_pass.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/sound_recorder.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct TurretRun {
  std::string text;
  int crew_shots = 0;    // bullets of tank gunners
  int gunner_ups = 0;    // steps x tanks with a gunner up
  int turret_turns = 0;  // steps x turrets that turned
  int gun_frames = 0;    // steps x guns in their fire clip
};

TurretRun run_turrets() {
  World world;
  fixtures::give_light_tanks_own_turret_pace(world);
  fixtures::BattleScenario scenario = fixtures::build_turret_scenario(world, 40);
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  TurretRun run;
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    constexpr float kStep = 1.0f / 17.5f;
    for (std::uint32_t step = 0; step < 300; ++step) {
      fixtures::script_turret_step(world, scenario, step);
      run_turret_scan_pass(world, kStep);
      run_movement_pass(world, 4.0f / 70.0f);
      run_projectile_pass(world, kStep);
      std::vector<std::uint8_t> before;
      for (const Entity e : scenario.vehicles) {
        before.push_back(r.valid(e) && r.all_of<VehicleTurret>(e) ? r.get<VehicleTurret>(e).direction : 0);
      }
      run_turret_pass(world, nullptr, kStep);
      run_cannon_pass(world, nullptr, kStep);
      for (std::size_t i = 0; i < scenario.vehicles.size(); ++i) {
        const Entity e = scenario.vehicles[i];
        if (!r.valid(e) || !r.all_of<VehicleTurret>(e)) continue;
        if (r.get<VehicleTurret>(e).direction != before[i]) ++run.turret_turns;
        if (const DosTankCrew* crew = r.try_get<DosTankCrew>(e); crew != nullptr && crew->crew_counter >= 3) {
          ++run.gunner_ups;
        }
      }
      for (const Entity e : r.view<Projectile>()) {
        const Projectile& p = r.get<Projectile>(e);
        if (p.kind == 0 && p.age == 0.0f && r.valid(p.shooter) && r.all_of<DosTankCrew>(p.shooter)) ++run.crew_shots;
      }
      out << "step " << step;
      for (const Entity e : scenario.actors) {
        if (!r.valid(e)) continue;
        if (const VehicleTurret* t = r.try_get<VehicleTurret>(e)) {
          out << ' ' << int(t->direction) << '/' << t->crew_counter_copy << '/' << int(t->hatch_open) << '/'
              << int(t->lid_frame) << '/' << int(t->crew_frame);
        }
        if (const DosTankCrew* c = r.try_get<DosTankCrew>(e)) out << 'c' << c->phase << ',' << int(c->timer);
        if (r.all_of<Cannon>(e)) {
          const Animation& a = r.get<Animation>(e);
          if (a.sequence == 2) ++run.gun_frames;
          out << " g" << int(r.get<Heading>(e).direction) << ':' << int(a.sequence) << int(a.frame);
        }
      }
      out << '\n';
      if (step % 50 == 49) out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << '\n';
    }
    run.text = trace.text() + out.str();
  }
  for (const std::string& line : sounds.lines) run.text += line + '\n';
  return run;
}

TEST(TurretParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* path = std::getenv("VORN_TURRET_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_turrets().text;
    return;
  }
  const TurretRun here = run_turrets();
  EXPECT_EQ(here.text, run_turrets().text);
  test::expect_fresh_processes_agree("VORN_TURRET_PARITY_OUT", "TurretParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.text);
}

TEST(TurretParity, TurretsTurnGunnersFireAndGunsAnimate) {
  const TurretRun run = run_turrets();
  EXPECT_GT(run.turret_turns, 0);
  EXPECT_GT(run.gunner_ups, 0);
  EXPECT_GT(run.crew_shots, 0);
  EXPECT_GT(run.gun_frames, 0);
}

}  // namespace
}  // namespace vorn
