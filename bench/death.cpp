// Speed goals of impacts and deaths: the target search of a projectile among the actors of a busy
// match, and the death system's walk over every living unit when nothing died.
// Goals: 10,000 projectile_impact tests among 240 bucketed actors under 2 ms; run_death_system for
// all over 2,000 living Health entities under 20 us.
#include <benchmark/benchmark.h>

#include <memory>

#include "ecs/registry.hpp"
#include "game/combat/projectile_impact.hpp"
#include "game/death/death_system.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

// 240 enemy robots spread over the map, bucketed as the DOS pass buckets them.
std::unique_ptr<World> busy_world() {
  auto world = std::make_unique<World>();
  world->dos_map.assign(128 * 128, 0);
  world->dos_map_width = world->dos_map_height = 128;
  Registry& r = world->registry;
  DosRobotBuckets& buckets = r.ctx().emplace<DosRobotBuckets>();
  for (int i = 0; i < 240; ++i) {
    const Entity e = r.create();
    const std::int32_t x = 64 + (i % 16) * 120;
    const std::int32_t y = 64 + (i / 16) * 120;
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<OwnerTeam>(e, OwnerTeam{2});
    r.emplace<Health>(e, Health{100, 100});
    r.emplace<Robot>(e);
    r.emplace<DosActorSlot>(e, DosActorSlot{i});
    buckets.buckets[static_cast<std::size_t>((((y >> 7) & 15) * 16 + (x >> 7)) & 0xFF)].push_back(e);
  }
  return world;
}

// Points beside the actors: every test searches the 3 x 3 buckets and finds no unit to hit.
void BM_ProjectileImpactTenThousand(benchmark::State& state) {
  auto world = busy_world();
  Projectile p;
  p.team = 1;
  p.damage = 10;
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < 10'000; ++i) {
      p.walk_x = 64 + (i % 16) * 120 + 60;
      p.walk_y = 64 + ((i / 16) % 15) * 120 + 60;
      hits += projectile_impact(*world, p) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
    if (hits != 0) state.SkipWithError("a test point hit a unit");
  }
}
BENCHMARK(BM_ProjectileImpactTenThousand)->Unit(benchmark::kMicrosecond);

void BM_DeathSystemAllAlive(benchmark::State& state) {
  World world;
  for (int i = 0; i < 2000; ++i) {
    const Entity e = world.registry.create();
    world.registry.emplace<Health>(e, Health{50 + i % 50, 100});
    world.registry.emplace<Transform>(e, Transform{i, i});
  }
  for (auto _ : state) run_death_system(world);
  if (world.registry.find_storage<Dying>() != nullptr && world.registry.find_storage<Dying>()->size() != 0) {
    state.SkipWithError("something died");
  }
}
BENCHMARK(BM_DeathSystemAllAlive)->Unit(benchmark::kMicrosecond);

}  // namespace
