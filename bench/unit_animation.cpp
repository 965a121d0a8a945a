// The robot animation pass over 240 robots, once per match update: DOS infantry standing, waiting
// and walking, and robots without DOS data turning and fidgeting.
#include <benchmark/benchmark.h>

#include "fixtures/idle_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/units/unit_animation.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void animate(benchmark::State& state, bool dos_map) {
  World world;
  fixtures::IdleScenario scenario = fixtures::build_idle_scenario(world, 80, dos_map);
  // A few passes first so some robots wait, walk or fidget.
  for (std::uint32_t step = 0; step < 120; ++step) {
    fixtures::script_idle_step(world, scenario, step);
    run_movement_pass(world, 4.0f / 70.0f);
    run_unit_animation_pass(world, nullptr, 1.0f / 17.5f);
  }
  for (auto _ : state) run_unit_animation_pass(world, nullptr, 1.0f / 17.5f);
  state.counters["robots"] = static_cast<double>(scenario.robots.size());
}

void BM_UnitAnimation240DosRobots(benchmark::State& state) { animate(state, true); }
BENCHMARK(BM_UnitAnimation240DosRobots);

void BM_UnitAnimation240IdleRobotsWithoutDosData(benchmark::State& state) { animate(state, false); }
BENCHMARK(BM_UnitAnimation240IdleRobotsWithoutDosData);

}  // namespace
