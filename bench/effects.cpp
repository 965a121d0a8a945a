// Speed goals of the effect foundations: a burst of particles from none, one DOS pass of particle
// steps, and the item slot search of a busy match.
// Goals: 2,000 particles spawned from none under 1 ms; 2,000 blast_body_step calls under 20 us;
// find_free_dos_item_slot among 199 items under 2 us.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/blast_body_step.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/item_slots.hpp"
#include "game/effects/particle_spawners.hpp"
#include "world/components/context_records.hpp"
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

// The bodies of a busy moment, in pool slot order as the pass steps them: every particle spawner,
// round after round, up to the cap of 2,000 (sparks, splinters, light and heavy debris, tumblers,
// spray, crater showers). Empty when the spawners made another number.
std::vector<BlastBody> thrown_bodies() {
  World world;
  test::make_dos_world(world, 128, 128, 1);
  for (int round = 0; particle_room(world); ++round) {
    const std::int32_t x = 40 + round % 40 * 7;
    const std::int32_t y = 30 + round % 50 * 5;
    spawn_fx_particles(world, x, y, 1 + round % 4, 1652, kFxHeavyDebris, false);
    spawn_fx_particles(world, x, y, 2, 250, kFxSparks, true);
    spawn_destroyed_fx(world, {x + 100, y + 60}, 3, round % 2 == 0 ? 700 : -1, 4);
    spawn_debris_burst(world, x + 150, y + 80, 3, 2);
    spawn_particle_burst(world, x + 160, y + 90, 1200, 0x62C10);
    spawn_blast_spray(world, x, y, round % 67, round % 2);
    spawn_crater_debris(world, 5 + round % 20, 6 + round % 30);
  }
  std::vector<BlastBody> bodies;
  for (const Entity e : world.registry.ctx().get<DosFxPool>().slots) {
    if (e != kNullEntity) bodies.push_back(world.registry.get<BlastBody>(e));
  }
  if (bodies.size() != 2000) bodies.clear();
  return bodies;
}

// One step of 2,000 live bodies. A body that ends is thrown again from its starting record, as the
// pass would spawn a new one in its slot, so every iteration steps the same mix of flight, frames,
// gravity ticks and landings (bodies held in the air for ever would pile up speed and only ever take
// the landing branch).
void BM_BlastBodyStepTwoThousand(benchmark::State& state) {
  const std::vector<BlastBody> thrown = thrown_bodies();
  if (thrown.empty()) {
    state.SkipWithError("expected 2,000 bodies from the spawners");
    return;
  }
  std::vector<BlastBody> bodies = thrown;
  std::int64_t ended = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      if (!blast_body_step(bodies[i], true)) {
        bodies[i] = thrown[i];
        ++ended;
      }
    }
    benchmark::DoNotOptimize(bodies.data());
  }
  state.counters["ended_per_step"] = benchmark::Counter(static_cast<double>(ended), benchmark::Counter::kAvgIterations);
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
