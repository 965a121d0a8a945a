// Speed goal of the DOS pass: at least 17,500 passes per second (1,000 x real time) with 240
// slotted actors (squads, vehicles and guns of two teams) on a 128 x 128 level, one core, Release.
#include <benchmark/benchmark.h>

#include "fixtures/dos_pass_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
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

}  // namespace
