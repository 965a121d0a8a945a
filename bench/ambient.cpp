// Speed goal of the DOS pass suffix's animal and bird steps: with 100 animals at their huts and 32
// birds, both steps together in under 10 us per pass, one core, Release. The scenario is rebuilt
// every 800 passes so that animals that left or died and birds that landed keep the mix alive.
#include <benchmark/benchmark.h>

#include <memory>

#include "ecs/registry.hpp"
#include "fixtures/ambient_scenario.hpp"
#include "game/ambient/bird_flock_step.hpp"
#include "game/ambient/dos_animals.hpp"
#include "world/components/structure_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_AnimalAndBirdSteps100Animals32Birds(benchmark::State& state) {
  std::unique_ptr<World> world;
  fixtures::AmbientScenario scenario;
  std::uint32_t pass = 0;
  std::size_t animals = 0;
  for (auto _ : state) {
    if (pass % 800 == 0) {
      state.PauseTiming();
      world = std::make_unique<World>();
      scenario = fixtures::build_ambient_scenario(*world, 25, 32);
      fixtures::script_ambient_step(*world, scenario, 0);  // the patrol stands in its buckets
      animals += world->registry.storage<Animal>().size();
      state.ResumeTiming();
    }
    world->dos_pass = pass;
    run_dos_animals(*world);
    run_bird_flock(*world);
    ++pass;
  }
  state.counters["animals_at_start"] = benchmark::Counter(static_cast<double>(animals) /
                                                          static_cast<double>((pass + 799) / 800));
}
BENCHMARK(BM_AnimalAndBirdSteps100Animals32Birds)->Unit(benchmark::kMicrosecond);

}  // namespace
