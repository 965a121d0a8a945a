// Speed goals of the effect foundations: a burst of particles from none, one DOS pass of particle
// steps, and the item slot search of a busy match.
// Goals: 2,000 particles spawned from none under 1 ms; 2,000 blast_body_step calls under 20 us;
// find_free_dos_item_slot among 199 items under 2 us.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ecs/registry.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/item_slots.hpp"
#include "game/effects/particle_spawners.hpp"
#include "world/components/simulation_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

// 2,000 particles from 125 sixteen-piece crater showers, the cap's worth at detail 3 (the World
// and its teardown are outside the timing).
void BM_SpawnTwoThousandParticles(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    world->dos_map.assign(128 * 128, 1);
    world->dos_map_width = world->dos_map_height = 128;
    state.ResumeTiming();
    for (int i = 0; i < 125; ++i) spawn_crater_debris(*world, i % 100, i % 90);
    state.PauseTiming();
    if (live_particle_count(world->registry) != 2000) state.SkipWithError("expected 2,000 particles");
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SpawnTwoThousandParticles)->Unit(benchmark::kMicrosecond);

void BM_BlastBodyStepTwoThousand(benchmark::State& state) {
  std::vector<BlastBody> bodies(2000);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    bodies[i].vx = static_cast<std::int32_t>(i % 31) - 15;
    bodies[i].vz = -8;
    bodies[i].z = -400;
    bodies[i].life = 1 << 30;
    bodies[i].spin = 3;
  }
  for (auto _ : state) {
    int alive = 0;
    for (BlastBody& b : bodies) {
      alive += blast_body_step(b, true) ? 1 : 0;
      if (b.z >= 0) b.z = -400;  // keep every body in the air
    }
    benchmark::DoNotOptimize(alive);
  }
}
BENCHMARK(BM_BlastBodyStepTwoThousand)->Unit(benchmark::kMicrosecond);

void BM_FindFreeItemSlotAmong199(benchmark::State& state) {
  Registry registry;
  for (int i = 0; i < 199; ++i) registry.emplace<DosItem>(registry.create()).slot = (i * 7) % 199;
  for (auto _ : state) {
    const std::int32_t slot = find_free_dos_item_slot(registry);
    benchmark::DoNotOptimize(slot);
  }
}
BENCHMARK(BM_FindFreeItemSlotAmong199)->Unit(benchmark::kNanosecond);

}  // namespace
