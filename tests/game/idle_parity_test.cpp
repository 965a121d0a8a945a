// Idle squads beside crates, flags and a hull, some waiting for paths: 600 passes give the same
// parity trace and fingerprint in two worlds of one process and in two fresh processes; without DOS
// data the idle turns and fidgets give the same fingerprint in two worlds of one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/idle_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/groups/duck_pass.hpp"
#include "game/groups/succession.hpp"
#include "game/units/unit_animation.hpp"
#include "support/self_rerun.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kPasses = 600;

struct IdleRun {
  std::string text;
  int waits = 0;    // passes x robots in the path wait (action 15)
  int resumes = 0;  // path waits that ended
  int fidgets = 0;  // passes x robots in an idle strip
  int turns = 0;    // heading changes seen between passes
};

void count(const Registry& r, const fixtures::IdleScenario& s, std::vector<std::uint8_t>& headings,
           std::vector<std::uint8_t>& actions, IdleRun& run) {
  for (std::size_t i = 0; i < s.robots.size(); ++i) {
    const Entity e = s.robots[i];
    if (!r.valid(e)) continue;
    if (const DosInfantry* inf = r.try_get<DosInfantry>(e)) {
      if (inf->action_code == 15) ++run.waits;
      if (actions[i] == 15 && inf->action_code != 15) ++run.resumes;
      actions[i] = inf->action_code;
    }
    if (r.get<Animation>(e).sequence == 4) ++run.fidgets;
    const std::uint8_t h = r.get<Heading>(e).direction;
    if (h != headings[i]) ++run.turns;
    headings[i] = h;
  }
}

void digest(const Registry& r, const fixtures::IdleScenario& s, World& world, std::ostream& out) {
  out << "pass " << world.dos_pass << " hash " << world_state_hash(world) << " idle " << world.idle_animation_rng;
  for (const Entity e : s.robots) {
    if (!r.valid(e)) continue;
    const Transform& t = r.get<Transform>(e);
    const Animation& a = r.get<Animation>(e);
    const DosInfantry* inf = r.try_get<DosInfantry>(e);
    out << ' ' << t.x << ',' << t.y << ':' << int(inf != nullptr ? inf->action_code : 255) << '/'
        << int(r.get<Heading>(e).direction) << '/' << int(a.sequence) << '.' << int(a.frame);
  }
  out << '\n';
}

IdleRun run_idle(bool dos_map) {
  World world;
  fixtures::IdleScenario scenario = fixtures::build_idle_scenario(world, 12, dos_map);
  Registry& r = world.registry;
  IdleRun run;
  std::vector<std::uint8_t> headings(scenario.robots.size(), 0);
  std::vector<std::uint8_t> actions(scenario.robots.size(), 0);
  std::ostringstream out;
  // Without DOS data the match runs the passes once per frame; 60 frames a second here.
  const float dt = dos_map ? 1.0f / 17.5f : 1.0f / 60.0f;
  {
    test::TraceCapture trace(world);
    for (std::uint32_t step = 0; step < kPasses; ++step) {
      fixtures::script_idle_step(world, scenario, step);
      run_leader_succession_pass(world);
      if (dos_map) {
        run_movement_pass(world, 4.0f / 70.0f);
      } else {
        run_movement_pass(world, dt);
      }
      run_duck_pass(world, dt);
      run_unit_animation_pass(world, nullptr, dt);
      count(r, scenario, headings, actions, run);
      if (step % 100 == 99) digest(r, scenario, world, out);
    }
    run.text = trace.text() + out.str();
  }
  run.text += "counts " + std::to_string(run.waits) + ' ' + std::to_string(run.resumes) + ' ' +
              std::to_string(run.fidgets) + ' ' + std::to_string(run.turns) + '\n';
  return run;
}

TEST(IdleParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* path = std::getenv("VORN_IDLE_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << run_idle(true).text;
    return;
  }
  const IdleRun here = run_idle(true);
  EXPECT_EQ(here.text, run_idle(true).text);
  test::expect_fresh_processes_agree("VORN_IDLE_PARITY_OUT", "IdleParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.text);
  // The scenario does what it is for: robots wait for their paths and go on once they come.
  EXPECT_GT(here.waits, 0);
  EXPECT_GT(here.resumes, 0);
}

// The idle generator belongs to the World: a second match in the process turns and fidgets its
// robots exactly as the first did.
TEST(IdleParity, LegacyMapIdleLifeRepeatsInOneProcess) {
  const IdleRun first = run_idle(false);
  const IdleRun second = run_idle(false);
  EXPECT_EQ(first.text, second.text);
  EXPECT_GT(first.fidgets, 0);
  EXPECT_GT(first.turns, 0);
}

}  // namespace
}  // namespace vorn
