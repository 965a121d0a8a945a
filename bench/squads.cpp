// Speed goal of squads in the DOS pass: 240 robots in 40 squads of six, walking in formation and
// re-forming (leaders sent to new points, members walking back to their slots), still run at least
// 17,500 passes per second (one core, Release).
#include <benchmark/benchmark.h>

#include <memory>

#include "fixtures/squad_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

// A fresh field every kBlock passes, its set-up untimed. The squads walk and re-form for the first
// 7,000 passes or so; after that leaders sent far enough meet the other team's squads and they start
// to engage, which is another load (the armed battle's). Timed in one run, the figure would also
// depend on how many passes the library chose to time, a few thousand more costing a tenth more.
constexpr std::uint32_t kBlock = 5000;

void BM_DosPass40SquadsInFormation(benchmark::State& state) {
  std::unique_ptr<World> world;
  fixtures::SquadScenario scenario;
  std::uint32_t step = kBlock;
  for (auto _ : state) {
    if (step == kBlock) {
      state.PauseTiming();
      world = std::make_unique<World>();
      scenario = fixtures::build_squad_scenario(*world, 40, 6);
      step = 0;
      state.ResumeTiming();
    }
    fixtures::script_squad_walk_step(*world, scenario, step++);
    run_movement_pass(*world, 4.0f / 70.0f);
  }
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DosPass40SquadsInFormation);

}  // namespace
