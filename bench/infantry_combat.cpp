// The infantry reach test: 1,000 target_within_range calls over 30-tile lines of a 128 x 128 DOS
// map (open ground, so every line is walked to its end).
#include <benchmark/benchmark.h>

#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/dos_world_support.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_TargetWithinRange1000(benchmark::State& state) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  std::vector<std::pair<Entity, Entity>> pairs;
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t x0 = 16 * (i % 90);
    const std::int32_t y0 = 16 * ((i * 7) % 90);
    const std::int32_t dy = 16 * ((i % 61) - 30);  // lines of 30 tiles, every slope
    const Entity u = r.create();
    r.emplace<Transform>(u, Transform{x0, y0 + 16 * 30});
    r.emplace<Combat>(u).range = 600.0f;
    const Entity t = r.create();
    r.emplace<Transform>(t, Transform{x0 + 16 * 30, y0 + 16 * 30 + dy / 2});
    pairs.emplace_back(u, t);
  }
  for (auto _ : state) {
    int in = 0;
    for (const auto& [u, t] : pairs) in += target_within_range(world, u, t) ? 1 : 0;
    benchmark::DoNotOptimize(in);
  }
}
BENCHMARK(BM_TargetWithinRange1000)->Unit(benchmark::kMicrosecond);

}  // namespace
