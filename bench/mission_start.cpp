// Speed goal of the mission start: spawning a full level with 240 actors (the spawner level of
// the synthetic demo install, filled up with squads) and running the random initialisation,
// random sites and actor map cells, all in under 20 ms. Log output is dropped so the terminal's
// speed is not measured.
#include <benchmark/benchmark.h>

#include <optional>

#include "dos/level/dos_level.hpp"
#include "ecs/registry.hpp"
#include "fixtures/mission_start_driver.hpp"
#include "fixtures/synthetic_install.hpp"
#include "world/components/unit_components.hpp"
#include "platform/sdl.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vorn;

void drop_log(void*, int, SDL_LogPriority, const char*) {}

void BM_SpawnLevelAndMissionStart(benchmark::State& state) {
  SDL_LogSetOutputFunction(&drop_log, nullptr);
  test::TempDir dir;
  fixtures::write_demo_install(dir.path());
  std::optional<DosLevel> level = load_dos_level(dir / "LEVEL08" / "LEVEL08.MAP");
  if (!level) {
    state.SkipWithError("the spawner level did not load");
    return;
  }
  fixtures::TestMissionOptions options;
  options.extra_squads = static_cast<int>(state.range(0));
  std::size_t actors = 0;
  for (auto _ : state) {
    World world;
    fixtures::start_test_mission(world, *level, options);
    actors = world.registry.storage<DosActorSlot>().size();
    benchmark::DoNotOptimize(world.rng_main);
  }
  state.counters["actors"] = static_cast<double>(actors);
}
// 72 squads of every kind in turn bring the actor table to about 240.
BENCHMARK(BM_SpawnLevelAndMissionStart)->Arg(0)->Arg(72)->Unit(benchmark::kMillisecond);

}  // namespace
