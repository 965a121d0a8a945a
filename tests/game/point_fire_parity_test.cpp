// Fire at points and at a building: 300 passes of the turret scan, the combat pass, the DOS pass and
// the projectile pass with groups of every weapon taking point-fire orders, a squad firing in
// bursts and two robots attacking a radar give the same trace, fingerprint and sounds in two
// worlds of one process and in two fresh processes, and every kind of fire takes part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fixtures/unit_tables_scope.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "fixtures/point_fire_scenario.hpp"
#include "game/combat/combat_pass.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/sound_recorder.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr float kStep = 1.0f / 17.5f;

struct PointFireRun {
  std::string text;
  int rockets = 0;        // rockets launched by the rocket group
  int flames = 0;         // flames of the flamer group and the sappers
  int grenades = 0;       // grenades thrown
  int volleys = 0;        // passes x riflemen holding a volley at a point
  int bursts = 0;         // passes x squad members in a fire sequence at a unit
  int building_fire = 0;  // passes x sappers in a fire sequence at the radar
};

PointFireRun run_point_fire() {
  // The weapons come from the robot kinds, as with no unit tables loaded.
  const fixtures::UnitTablesScope tables;
  World world;
  fixtures::PointFireScenario s = fixtures::build_point_fire_scenario(world);
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  PointFireRun run;
  std::set<std::uint32_t> seen;
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    for (std::uint32_t step = 0; step < 300; ++step) {
      fixtures::script_point_fire_step(world, s, step);
      run_turret_scan_pass(world, kStep);
      run_combat_system(world, kStep);
      run_movement_pass(world, 4.0f / 70.0f);
      for (const Entity e : r.view<Projectile>()) {
        if (!seen.insert(to_integral(e)).second) continue;
        const Projectile& p = r.get<Projectile>(e);
        if (p.kind == 2 && p.shooter == s.rockets[0]) ++run.rockets;
        if (p.kind == 6) ++run.flames;
        if (p.kind == 4) ++run.grenades;
        out << "shot " << world.dos_pass << ' ' << int(p.kind) << ' ' << stable_id_of(r, p.shooter) << ' '
            << p.aim_x << ',' << p.aim_y << '\n';
      }
      run_projectile_pass(world, kStep);
      for (const Entity e : s.rifles) run.volleys += r.valid(e) && r.all_of<DosWildlifeShot>(e) ? 1 : 0;
      for (const Entity e : s.squad) {
        const DosInfantryFire* f = r.valid(e) ? r.try_get<DosInfantryFire>(e) : nullptr;
        run.bursts += f != nullptr && f->point_fire == 0 ? 1 : 0;
      }
      for (const Entity e : s.sappers) {
        const DosInfantryFire* f = r.valid(e) ? r.try_get<DosInfantryFire>(e) : nullptr;
        run.building_fire += f != nullptr && f->point_fire == 1 ? 1 : 0;
      }
      if (step % 50 != 49) continue;
      out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " units";
      for (const Entity e : s.actors) {
        if (!r.valid(e)) continue;
        const Transform& t = r.get<Transform>(e);
        const DosInfantry* inf = r.try_get<DosInfantry>(e);
        out << ' ' << t.x << ',' << t.y << ':' << r.get<Health>(e).current << ':'
            << (inf != nullptr ? int(inf->action_code) : -1) << ':' << stable_id_of(r, r.get<CombatTarget>(e).target);
      }
      out << '\n';
    }
    run.text = trace.text() + out.str();
  }
  for (const std::string& line : sounds.lines) run.text += line + '\n';
  return run;
}

TEST(PointFireParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* path = std::getenv("VORN_POINT_FIRE_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_point_fire().text;
    return;
  }
  const PointFireRun here = run_point_fire();
  EXPECT_EQ(here.text, run_point_fire().text);
  test::expect_fresh_processes_agree("VORN_POINT_FIRE_PARITY_OUT", "PointFireParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.text);
}

TEST(PointFireParity, EveryKindOfFireTakesPart) {
  const PointFireRun run = run_point_fire();
  EXPECT_GT(run.rockets, 0);
  EXPECT_GT(run.flames, 0);
  EXPECT_GT(run.grenades, 0);
  EXPECT_GT(run.volleys, 0);
  EXPECT_GT(run.bursts, 0);
  EXPECT_GT(run.building_fire, 0);
}

}  // namespace
}  // namespace vorn
