// Speed goal of the DOS pass: at least 17,500 passes per second (1,000 x real time) with 240
// slotted actors (squads, vehicles and guns of two teams) on a 128 x 128 level, one core, Release.
#include <benchmark/benchmark.h>

#include <memory>

#include "fixtures/battle_scenario.hpp"
#include "fixtures/dos_pass_scenario.hpp"
#include "fixtures/idle_scenario.hpp"
#include "ecs/registry.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_DosPass240Actors(benchmark::State& state) {
  World world;
  fixtures::build_dos_pass_scenario(world, 240);
  for (auto _ : state) run_movement_pass(world, 4.0f / 70.0f);
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DosPass240Actors);

// The same with path requests always waiting: every vehicle keeps one posted (a vehicle keeps its
// request while it stands), bumped on both axes, so the service always has a wall search running.
void BM_DosPass240ActorsWithRequests(benchmark::State& state) {
  World world;
  const fixtures::DosPassScenario scenario = fixtures::build_dos_pass_scenario(world, 240);
  Registry& r = world.registry;
  std::uint64_t posted = 0;
  for (auto _ : state) {
    for (const Entity e : scenario.actors) {
      if (!r.valid(e) || r.all_of<PathPending>(e) || !r.all_of<Vehicle, Transform, Waypoint>(e)) continue;
      const Transform& at = r.get<Transform>(e);
      const std::int32_t cell = ((at.y + 8) >> 4) * 128 + ((at.x + 8) >> 4);
      r.emplace_or_replace<DosPathBump>(e, DosPathBump{cell + 1, cell - 128});
      ++world.path_request_sequence;
      r.emplace<PathPending>(e, PathPending{at.x + 300, at.y + 40, 0.0f, world.path_request_sequence});
      ++posted;
    }
    run_movement_pass(world, 4.0f / 70.0f);
  }
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["requests_per_pass"] = static_cast<double>(posted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DosPass240ActorsWithRequests);

// 240 idle robots (80 squads of three) beside crates, flags and a hull, one of them now and then
// waiting for a path: every turn runs the infantry states and the idle step.
void BM_DosPass240IdleRobots(benchmark::State& state) {
  World world;
  fixtures::IdleScenario scenario = fixtures::build_idle_scenario(world, 80, true);
  std::uint32_t step = 0;
  for (auto _ : state) {
    fixtures::script_idle_step(world, scenario, step++);
    run_movement_pass(world, 4.0f / 70.0f);
  }
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DosPass240IdleRobots);

// The armed battle of two teams in contact (240 actors): guns in their own turns, group orders
// dispatched, vehicles and guns firing at points. Shots in flight are moved outside the timing so
// that they do not pile up. The battle thins out as its actors die, and a long run would mostly time
// the few left standing: a fresh battle every kArmedBlock passes, its set-up and its first 60 passes
// untimed, keeps every timed pass one of a battle in contact.
constexpr std::uint32_t kArmedBlock = 200;

void BM_DosPassArmedBattle240(benchmark::State& state) {
  std::unique_ptr<World> world;
  fixtures::BattleScenario scenario;
  std::uint32_t step = 0;
  std::uint32_t timed = kArmedBlock;
  for (auto _ : state) {
    if (timed == kArmedBlock) {
      state.PauseTiming();
      world = std::make_unique<World>();
      scenario = fixtures::build_battle_scenario(*world, 240);
      fixtures::arm_battle_weapons(*world, scenario);
      for (step = 0; step < 60; ++step) {
        fixtures::script_weapons_step(*world, scenario, step);
        run_turret_scan_pass(*world, 1.0f / 17.5f);
        run_movement_pass(*world, 4.0f / 70.0f);
        run_projectile_pass(*world, 1.0f / 17.5f);
      }
      timed = 0;
      state.ResumeTiming();
    }
    fixtures::script_weapons_step(*world, scenario, step++);
    run_movement_pass(*world, 4.0f / 70.0f);
    ++timed;
    state.PauseTiming();
    run_turret_scan_pass(*world, 1.0f / 17.5f);
    run_projectile_pass(*world, 1.0f / 17.5f);
    state.ResumeTiming();
  }
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DosPassArmedBattle240);

}  // namespace
