// Six squads walk, re-form, fight and lose leaders: 400 passes give the same parity trace and
// fingerprint in two worlds of one process and in two fresh processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/squad_scenario.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/death/death_system.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/groups/duck_pass.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "game/groups/succession.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kPasses = 400;

// The text is compared byte for byte between runs. The counters prove that the scenario really
// exercised formations and succession, since two idle runs would agree as well.
struct SquadRun {
  std::string text;
  int slot_takers = 0;  // passes x robots taking their slot (state 7)
  int in_slot = 0;      // passes x robots marked in their slot
  int turns = 0;        // formation angle changes seen between passes
  int leaders_lost = 0;
  int promotions = 0;
};

// Whoever leads squad k now, or null.
Entity leader_of_squad(const Registry& r, std::size_t k) {
  // Looks the leader up by squad index on every call, because the entities recorded when the
  // scenario was built go stale once a leader dies and another is promoted. The index must fit in
  // a byte.
  return group_leader_by_index(r, static_cast<std::uint8_t>(k));
}

// The living leader nearest to (x, y) of the other team, or null.
Entity nearest_enemy_leader(const Registry& r, const fixtures::SquadScenario& s, Entity leader) {
  const Transform& at = r.get<Transform>(leader);
  const std::uint8_t team = r.get<OwnerTeam>(leader).team;
  Entity best = kNullEntity;
  std::int64_t best_d = 0;
  for (std::size_t k = 0; k < s.leaders.size(); ++k) {
    const Entity e = leader_of_squad(r, k);
    if (e == kNullEntity || r.get<OwnerTeam>(e).team == team) continue;
    const Transform& t = r.get<Transform>(e);
    // The first factor is widened to 64 bits so that the squares and their sum can't overflow 32
    // bits.
    const std::int64_t d = std::int64_t{t.x - at.x} * (t.x - at.x) + std::int64_t{t.y - at.y} * (t.y - at.y);
    // The strict comparison keeps the lower squad index on a tie, so the choice is the same in
    // every run.
    if (best == kNullEntity || d < best_d) {
      best = e;
      best_d = d;
    }
  }
  return best;
}

// Plays fixed events at fixed steps, before the passes of that step. Anything that varied between
// runs here would break the comparison of the texts.
void script_battle(World& world, fixtures::SquadScenario& s, std::uint32_t step, SquadRun& run) {
  Registry& r = world.registry;
  // The squads close in and open fire at each other's leaders.
  if (step == 120 || step == 260) {
    for (std::size_t k = 0; k < s.leaders.size(); ++k) {
      const Entity leader = leader_of_squad(r, k);
      if (leader == kNullEntity) continue;
      if (const Entity enemy = nearest_enemy_leader(r, s, leader); enemy != kNullEntity) order_attack(world, enemy, leader);
    }
  }
  // A halt command for one squad.
  if (step == 200) {
    if (const Entity leader = leader_of_squad(r, 4); leader != kNullEntity) group_halt(world, leader, 1);
  }
  // Leaders fall.
  if (step == 150 || step == 230 || step == 330) {
    // Step 150 gives 15 % 6 = 3, step 230 gives 23 % 6 = 5 and step 330 gives 33 % 6 = 3. Squad 3
    // is therefore hit twice, and the second time it loses the successor.
    const Entity leader = leader_of_squad(r, (step / 10) % s.leaders.size());
    if (leader != kNullEntity) {
      r.get<Health>(leader).current = 0;
      // The death is handled at once for this one robot, so the succession pass of the same step
      // already sees the squad without its leader.
      run_death_system(world, leader);
      ++run.leaders_lost;
    }
  }
}

SquadRun run_squads() {
  World world;
  fixtures::SquadScenario scenario = fixtures::build_squad_scenario(world, 6, 5);
  SquadRun run;
  std::ostringstream out;
  {
    test::TraceCapture trace(world);
    Registry& r = world.registry;
    // Starting from 0, a squad's first non-zero angle already counts as one turn.
    std::vector<std::uint16_t> angles(scenario.leaders.size(), 0);
    for (std::uint32_t step = 0; step < kPasses; ++step) {
      fixtures::script_squad_walk_step(world, scenario, step);
      script_battle(world, scenario, step, run);
      // The step's passes in the match's order (those of other subsystems left out).
      run_turret_scan_pass(world, 1.0f / 17.5f);
      // Succession comes after the scripted deaths and before movement, so that a squad moves
      // under its new leader.
      run_leader_succession_pass(world);
      // 4 / 70 and 1 / 17.5 are the same time step, about 0.057.
      run_movement_pass(world, 4.0f / 70.0f);
      run_duck_pass(world, 1.0f / 17.5f);
      run_death_system(world);
      for (std::size_t i = 0; i < scenario.leaders.size(); ++i) {
        const Entity l = leader_of_squad(r, i);
        // A squad may have no leader at this moment, so validity is tested before the formation is
        // read.
        const DosGroupFormation* f = r.valid(l) ? r.try_get<DosGroupFormation>(l) : nullptr;
        if (f != nullptr && f->angle != angles[i]) {
          angles[i] = f->angle;
          ++run.turns;
        }
      }
      for (const Entity e : scenario.robots) {
        const DosInfantry* inf = r.valid(e) ? r.try_get<DosInfantry>(e) : nullptr;
        if (inf == nullptr) continue;
        if (inf->action_code == 7) ++run.slot_takers;
        if (inf->in_slot == 1) ++run.in_slot;
      }
      // The counters above run on every pass, while a snapshot is written only after steps 49, 99
      // and so on up to 399, eight in total.
      if (step % 50 != 49) continue;
      out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " robots";
      for (const Entity e : scenario.robots) {
        if (!r.valid(e)) continue;
        const Transform& t = r.get<Transform>(e);
        // Robots are named by stable id and listed in scenario order.
        out << ' ' << stable_id_of(r, e) << '@' << t.x << ',' << t.y << ':' << int(r.get<DosInfantry>(e).action_code);
      }
      out << '\n';
    }
    // The list of promotions is absent until something creates it; the count then stays 0.
    if (const auto* promoted = r.ctx().find<DosLeaderSuccessions>()) {
      run.promotions = static_cast<int>(promoted->pairs.size());
      for (const auto& [from, to] : promoted->pairs) out << "promoted " << from << " -> " << to << '\n';
    }
    // The trace has to be read while the capture is still alive, so the text is put together
    // inside this block.
    run.text = trace.text() + out.str();
  }
  run.text += "counts " + std::to_string(run.slot_takers) + ' ' + std::to_string(run.in_slot) + ' ' +
              std::to_string(run.turns) + ' ' + std::to_string(run.leaders_lost) + '\n';
  return run;
}

TEST(SquadParity, IdenticalInTwoWorldsAndTwoProcesses) {
  // In a child process the variable is set: the test writes its text to that path and stops, which
  // also keeps the child from starting children of its own. Binary mode keeps line ends unchanged.
  if (const char* path = std::getenv("VORN_SQUAD_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_squads().text;
    return;
  }
  const SquadRun here = run_squads();
  // A second world in the same process would expose state that outlives a world, such as a static
  // counter.
  EXPECT_EQ(here.text, run_squads().text);
  // The second argument selects the test to run in the child, so it must match this test's suite
  // and name.
  test::expect_fresh_processes_agree("VORN_SQUAD_PARITY_OUT", "SquadParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.text);
}

TEST(SquadParity, TheSquadsWalkReformAndLoseLeaders) {
  const SquadRun run = run_squads();
  EXPECT_GT(run.slot_takers, 0);
  EXPECT_GT(run.in_slot, 0);
  // The first turn of each of the six squads may only be the step away from the starting 0. More
  // than six means that at least one squad turned again.
  EXPECT_GT(run.turns, 6);
  EXPECT_EQ(run.leaders_lost, 3);
  EXPECT_EQ(run.promotions, 3);
}

}  // namespace
}  // namespace vorn
