// Speed goal of squads in the DOS pass: 240 robots in 40 squads of six, walking in formation and
// re-forming (leaders sent to new points, members walking back to their slots), still run at least
// 17,500 passes per second (one core, Release).
#include <benchmark/benchmark.h>

#include "fixtures/squad_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_DosPass40SquadsInFormation(benchmark::State& state) {
  World world;
  fixtures::SquadScenario scenario = fixtures::build_squad_scenario(world, 40, 6);
  std::uint32_t step = 0;
  for (auto _ : state) {
    fixtures::script_squad_walk_step(world, scenario, step++);
    run_movement_pass(world, 4.0f / 70.0f);
  }
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DosPass40SquadsInFormation);

}  // namespace
