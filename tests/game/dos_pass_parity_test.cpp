// 200 DOS passes of a scripted battle (squads, vehicles and guns of two teams on a 128 x 128
// level): the parity trace, with one line per actor turn besides the random draws, the fingerprint
// and the prefix's records agree in this process, after another World ran, and in two fresh
// processes. Headless: no sprite bank, no audio manager.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/dos_pass_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr int kPasses = 200;

struct PassRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::string digest;
  std::size_t turns = 0;
};

// What the prefix and the script leave that the fingerprint may not cover.
std::string digest_of(World& w) {
  Registry& r = w.registry;
  std::ostringstream out;
  out << w.dos_pass << ' ' << w.rng_main << ' ' << int(w.table_rebuild_done);
  for (const auto f : w.team_factors) out << ' ' << f;
  out << '\n' << r.ctx().get<DosFortWarning>().active_groups << '\n';
  for (const DosGroupLast& last : r.ctx().get<DosGroupRest>().last)
    out << int(last.countdown) << ',' << int(last.flags) << ';';
  out << '\n';
  for (const auto& bucket : r.ctx().get<DosRobotBuckets>().buckets) {
    for (const Entity e : bucket) out << to_integral(e) << ',';
    out << ';';
  }
  out << '\n';
  const Storage<SquadTimers>& timers = r.storage<SquadTimers>();
  for (std::size_t i = 0; i < timers.size(); ++i) {
    const SquadTimers& t = timers.components()[i];
    out << to_integral(timers.entities()[i]) << ':' << std::bit_cast<std::uint32_t>(t.hold) << ','
        << std::bit_cast<std::uint32_t>(t.alert) << ';';
  }
  out << '\n';
  for (const Entity e : r.view<Minion>()) out << to_integral(e) << ':' << int(r.get<Minion>(e).member) << ';';
  out << '\n';
  for (const Entity e : r.view<Flag>()) out << int(r.get<Flag>(e).colour_mask) << ';';
  out << '\n';
  for (const Entity e : r.view<SquadCombat>())
    out << to_integral(e) << ':' << to_integral(r.get<SquadCombat>(e).target) << ';';
  for (const Entity e : r.view<DosGroupExperience>()) out << r.get<DosGroupExperience>(e).experience << ';';
  return out.str();
}

PassRun run_scenario() {
  PassRun run;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&buffer, &size);
  {
    World w;
    fixtures::DosPassScenario scenario = fixtures::build_dos_pass_scenario(w);
    w.trace_file = trace;
    // One line per actor turn: the turn's entity as its site, the traced actor and the start cell.
    w.registry.ctx().emplace<DosTurnEndObserver>().fn = [&w, trace, &run](const TurnEndReport& report) {
      ++run.turns;
      const auto cell = static_cast<std::uint16_t>(((report.start_y >> 4) << 7) + (report.start_x >> 4));
      write_trace_line(trace, w.trace_pass, "turn", to_integral(report.entity), w.trace_actor, cell);
    };
    for (std::uint32_t step = 0; step < kPasses; ++step) {
      fixtures::script_dos_pass_step(w, scenario, step);
      run_movement_pass(w, 4.0f / 70.0f);
    }
    w.trace_file = nullptr;
    run.hash = world_state_hash(w);
    run.digest = digest_of(w);
  }
  std::fclose(trace);
  run.trace.assign(buffer, size);
  std::free(buffer);
  return run;
}

std::string as_file(const PassRun& run) { return run.trace + "hash " + std::to_string(run.hash) + '\n' + run.digest; }

TEST(DosPassParity, IdenticalAfterAnotherWorldAndInTwoProcesses) {
  if (const char* out = std::getenv("VORN_DOS_PASS_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << as_file(run_scenario());
    return;
  }
  const PassRun here = run_scenario();
  // Every pass gave every living actor a turn, and the script's draws and the turns are traced.
  EXPECT_GT(here.turns, static_cast<std::size_t>(kPasses) * 200);
  EXPECT_NE(here.trace.find(" main 0x7001 "), std::string::npos);
  EXPECT_NE(here.trace.find("200 turn "), std::string::npos);
  const PassRun again = run_scenario();
  EXPECT_EQ(here.trace, again.trace);
  EXPECT_EQ(here.hash, again.hash);
  EXPECT_EQ(here.digest, again.digest);

  test::expect_fresh_processes_agree("VORN_DOS_PASS_PARITY_OUT", "DosPassParity.IdenticalAfterAnotherWorldAndInTwoProcesses",
                                     as_file(here));
}

}  // namespace
}  // namespace vorn
