// Speed goal of the wildlife search: with 100 animals on a 128 x 128 DOS map (a quarter of them
// in the nine squares around the unit), one acquire_wildlife_target call in at most 10 us, one
// core, Release. The search gathers and sorts the animals on every look.
#include <benchmark/benchmark.h>

#include "ecs/registry.hpp"
#include "fixtures/dos_world.hpp"
#include "game/combat/wildlife_fire.hpp"
#include "game/spawn/spawners.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_AcquireWildlifeTarget100Animals(benchmark::State& state) {
  World world;
  fixtures::make_dos_world(world, 128, 128, 0);
  const Entity unit = spawn_robot(world, nullptr, 0, 1, 60, 60, 0);
  world.registry.get<Combat>(unit).sight_range = 400.0f;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 100; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Every fourth animal near the unit, the rest anywhere on the map.
    const int spread = i % 4 == 0 ? 24 : 128;
    const int base = i % 4 == 0 ? 48 : 0;
    const int tx = base + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(spread));
    const int ty = base + static_cast<int>((seed >> 20) % static_cast<std::uint32_t>(spread));
    spawn_animal(world, i % 4, tx, ty);
  }
  std::size_t taken = 0;
  std::uint8_t d = 0;
  for (auto _ : state) {
    taken += acquire_wildlife_target(world, unit, d) ? 1 : 0;
    d = static_cast<std::uint8_t>((d + 1) & 7);
  }
  benchmark::DoNotOptimize(taken);
  state.counters["taken_per_call"] =
      benchmark::Counter(static_cast<double>(taken) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AcquireWildlifeTarget100Animals)->Unit(benchmark::kMicrosecond);

}  // namespace
