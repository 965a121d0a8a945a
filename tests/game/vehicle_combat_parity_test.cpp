// Guns and vehicles in a fight: 400 passes of the DOS pass, the gun and turret steps and the
// projectile pass, with a gun sweeping and firing at a squad, a jeep and a tank engaging, a
// launcher's point fire and a carrier's crew fire, give the same trace and fingerprint in two
// worlds of one process and in two fresh processes, and every weapon takes part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/vehicle_combat_scenario.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/sound_recorder.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Plays one scripted battle in a new world and reduces it to a single text plus a count of shots
// for each weapon. The text joins the captured trace, a line for each new projectile, a snapshot
// every 50 steps and the recorded sounds. One test compares whole texts between runs, so any value
// added to the text must be the same in every process. The other test reads only the counts, which
// shows that the compared battle really used each weapon.
struct VehicleRun {
  std::string text;
  int gun_shots = 0;
  int jeep_shots = 0;
  int tank_shells = 0;
  int launcher_missiles = 0;
  int carrier_shots = 0;
  int sounds = 0;
};

VehicleRun run_vehicle_combat() {
  World world;
  fixtures::VehicleCombatScenario s = fixtures::build_vehicle_combat_scenario(world);
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  VehicleRun run;
  // Holds the raw entity values already counted, so a projectile in flight over several steps is
  // logged and counted once.
  std::set<std::uint32_t> seen;
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    for (std::uint32_t step = 0; step < 400; ++step) {
      fixtures::script_vehicle_combat_step(world, s, step);
      run_movement_pass(world, 4.0f / 70.0f);
      fixtures::vehicle_combat_turns(world, s);
      // New shots are gathered after the turns that fire them and before the projectile pass,
      // which may end a projectile in the step it was fired.
      for (const Entity e : r.view<Projectile>()) {
        if (!seen.insert(to_integral(e)).second) continue;
        const Projectile& p = r.get<Projectile>(e);
        if (p.shooter == s.gun) ++run.gun_shots;
        if (p.shooter == s.jeep) ++run.jeep_shots;
        if (p.shooter == s.tank) ++run.tank_shells;
        // Only kind 3 counts as a missile; other projectiles of the launcher still get their line
        // in the text.
        if (p.shooter == s.launcher && p.kind == 3) ++run.launcher_missiles;
        if (p.shooter == s.carrier) ++run.carrier_shots;
        out << "shot " << world.dos_pass << ' ' << int(p.kind) << ' ' << stable_id_of(r, p.shooter) << ' '
            << p.aim_x << ',' << p.aim_y << '\n';
      }
      run_projectile_pass(world, 4.0f / 70.0f);
      // Steps 49, 99 and so on up to 399 pass this check, giving eight snapshots, each taken after
      // the projectile pass.
      if (step % 50 != 49) continue;
      out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " units";
      for (const Entity e : s.actors) {
        // An actor destroyed in the fight drops out of the line; a live one must have all the
        // components read with get below.
        if (!r.valid(e)) continue;
        const Transform& t = r.get<Transform>(e);
        const CombatTarget& ct = r.get<CombatTarget>(e);
        out << ' ' << t.x << ',' << t.y << ':' << r.get<Health>(e).current << ':' << stable_id_of(r, ct.target)
            << int(ct.active) << int(ct.engaged);
        if (const VehicleTurret* turret = r.try_get<VehicleTurret>(e)) out << ':' << int(turret->direction);
        if (const Heading* h = r.try_get<Heading>(e)) out << ':' << int(h->direction);
      }
      out << '\n';
    }
    // The trace is read here because the capture ends with this block.
    run.text = trace.text() + out.str();
  }
  for (const std::string& line : sounds.lines) run.text += line + '\n';
  run.sounds = static_cast<int>(sounds.lines.size());
  return run;
}

TEST(VehicleCombatParity, IdenticalInTwoWorldsAndTwoProcesses) {
  // With the variable set, this process is a rerun: it writes its text and checks nothing. Binary
  // mode keeps the line ends identical to the string compared in the parent.
  if (const char* path = std::getenv("VORN_VEHICLE_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_vehicle_combat().text;
    return;
  }
  const VehicleRun here = run_vehicle_combat();
  // A second run in the same process also shows up state left behind by the first.
  EXPECT_EQ(here.text, run_vehicle_combat().text);
  test::expect_fresh_processes_agree("VORN_VEHICLE_PARITY_OUT",
                                     "VehicleCombatParity.IdenticalInTwoWorldsAndTwoProcesses", here.text);
}

TEST(VehicleCombatParity, EveryWeaponTakesPart) {
  const VehicleRun run = run_vehicle_combat();
  EXPECT_GT(run.gun_shots, 0);
  EXPECT_GT(run.jeep_shots, 0);
  EXPECT_GT(run.tank_shells, 0);
  EXPECT_GT(run.launcher_missiles, 0);
  // Missiles must come in whole groups of three, so a count of 7 would fail.
  EXPECT_EQ(run.launcher_missiles % 3, 0);
  EXPECT_GT(run.carrier_shots, 0);
  EXPECT_GT(run.sounds, 0);
}

}  // namespace
}  // namespace vorn
