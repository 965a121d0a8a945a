// Infantry in a fight: 400 passes of the turret scan and the DOS pass with squads attacking, a
// grenadier, point fire at tiles and a tank crew reacting give the same trace and fingerprint in
// two worlds of one process and in two fresh processes, and the fire stage and the end of the
// turn take part in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "fixtures/infantry_combat_scenario.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct InfantryRun {
  std::string text;
  int approach_turns = 0;   // turns that ended with the attack state's upkeep
  int attack_states = 0;    // passes x robots in the attack state
  int terrain_fire = 0;     // passes x robots holding a point-fire order
  int grenades = 0;         // passes x grenades in flight
  int suppressed = 0;       // passes x targets a crew reaction still suppresses
  int suppression_peak = 0;  // the highest suppression seen after a pass
};

InfantryRun run_infantry_combat() {
  World world;
  fixtures::InfantryCombatScenario scenario = fixtures::build_infantry_combat_scenario(world);
  InfantryRun run;
  Registry& r = world.registry;
  r.ctx().emplace<DosTurnEndObserver>().fn = [&run](const TurnEndReport& report) {
    if (report.attack_continue == 1) ++run.approach_turns;
  };
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    for (std::uint32_t step = 0; step < 400; ++step) {
      fixtures::script_infantry_combat_step(world, scenario, step);
      run_turret_scan_pass(world, 1.0f / 17.5f);
      run_movement_pass(world, 4.0f / 70.0f);
      for (const Entity e : scenario.actors) {
        if (!r.valid(e)) continue;
        if (const DosInfantry* inf = r.try_get<DosInfantry>(e); inf != nullptr && inf->action_code == 8) {
          ++run.attack_states;
        }
        if (r.all_of<DosInfantryTerrainFire>(e)) ++run.terrain_fire;
        if (const DosCrewSuppression* s = r.try_get<DosCrewSuppression>(e); s != nullptr && s->countdown > 0) {
          ++run.suppressed;
          run.suppression_peak = std::max(run.suppression_peak, int(s->countdown));
        }
      }
      for (const Entity p : r.view<Projectile>()) {
        if (r.get<Projectile>(p).kind == 4) ++run.grenades;
      }
      if (step % 50 != 49) continue;
      out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " units";
      for (const Entity e : scenario.actors) {
        if (!r.valid(e)) continue;
        const Transform& t = r.get<Transform>(e);
        const CombatTarget& ct = r.get<CombatTarget>(e);
        const DosInfantry* inf = r.try_get<DosInfantry>(e);
        out << ' ' << t.x << ',' << t.y << ':' << (inf != nullptr ? int(inf->action_code) : -1) << ':'
            << stable_id_of(r, ct.target) << int(ct.active) << int(ct.engaged);
      }
      out << '\n';
    }
    run.text = trace.text() + out.str();
  }
  run.text += "counts " + std::to_string(run.approach_turns) + ' ' + std::to_string(run.attack_states) + ' ' +
              std::to_string(run.terrain_fire) + ' ' + std::to_string(run.grenades) + ' ' +
              std::to_string(run.suppressed) + ' ' + std::to_string(run.suppression_peak) + '\n';
  return run;
}

TEST(InfantryCombatParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* path = std::getenv("VORN_INFANTRY_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_infantry_combat().text;
    return;
  }
  const InfantryRun here = run_infantry_combat();
  EXPECT_EQ(here.text, run_infantry_combat().text);
  test::expect_fresh_processes_agree("VORN_INFANTRY_PARITY_OUT",
                                     "InfantryCombatParity.IdenticalInTwoWorldsAndTwoProcesses", here.text);
}

TEST(InfantryCombatParity, TheFireStageAndTheTurnEndTakePart) {
  const InfantryRun run = run_infantry_combat();
  EXPECT_GT(run.approach_turns, 0);
  EXPECT_GT(run.attack_states, 0);
  EXPECT_GT(run.terrain_fire, 0);
  EXPECT_GT(run.grenades, 0);
  // A reaction marks the jeep with 136: made before the pass, the turret scan takes one off in that
  // pass (135); made by a shot of the pass's own turn ends, after the scan, it shows whole.
  EXPECT_GT(run.suppressed, 100);
  EXPECT_GE(run.suppression_peak, 135);
  EXPECT_LE(run.suppression_peak, 136);
}

// The rifle squad starts out of reach of the enemy squad (7/8 of the 96 px range is 84 px): its
// members walk toward their targets, round the hill in their way, and one opens fire once it has
// come within reach, after walking there.
TEST(InfantryCombatParity, TheRiflesCloseInAndThenOpenFire) {
  World world;
  fixtures::InfantryCombatScenario scenario = fixtures::build_infantry_combat_scenario(world);
  Registry& r = world.registry;
  std::vector<Transform> start;
  for (const Entity e : scenario.rifles) start.push_back(r.get<Transform>(e));
  const Transform leader_start = start.front();
  auto squared = [](const Transform& a, const Transform& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
  };
  constexpr int kReach = 84;
  for (const Entity e : scenario.enemies) {
    for (const Transform& at : start) EXPECT_GT(squared(at, r.get<Transform>(e)), kReach * kReach);
  }
  int leader_closest = squared(leader_start, r.get<Transform>(scenario.enemies.front()));
  bool fired = false;
  for (std::uint32_t step = 0; step < 400 && !fired; ++step) {
    fixtures::script_infantry_combat_step(world, scenario, step);
    run_turret_scan_pass(world, 1.0f / 17.5f);
    run_movement_pass(world, 4.0f / 70.0f);
    leader_closest = std::min(leader_closest, squared(r.get<Transform>(scenario.rifles.front()),
                                                      r.get<Transform>(scenario.enemies.front())));
    for (std::size_t i = 0; i < scenario.rifles.size() && !fired; ++i) {
      const Entity e = scenario.rifles[i];
      const DosInfantryFire* fire = r.valid(e) ? r.try_get<DosInfantryFire>(e) : nullptr;
      if (fire == nullptr) continue;
      fired = true;
      const Transform at = r.get<Transform>(e);
      ASSERT_TRUE(r.valid(fire->target));
      EXPECT_LE(squared(at, r.get<Transform>(fire->target)), kReach * kReach) << "pass " << step;
      EXPECT_GT(squared(at, start[i]), 20 * 20) << "member " << i << " fired without walking first";
      EXPECT_GT(step, 100u);  // about 80 px at half a pixel a pass
    }
  }
  EXPECT_TRUE(fired);
  // The leader came on too: from 163 px to within 110 px of the enemy leader.
  EXPECT_LT(leader_closest, 110 * 110);
}

}  // namespace
}  // namespace vorn
