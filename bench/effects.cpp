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

// 2,000 bodies in flight as the spawners throw them: strips of 4, 6 and 8 frames, some turning, some
// with drag, some bouncing, a few with a frame delay. A body that ends is thrown again from its
// starting record, as the pass would spawn a new one, so every iteration steps 2,000 live bodies
// through the same mix of flight, gravity ticks and landings (bodies kept in the air for ever
// would pile up speed and only ever take the landing branch).
std::vector<BlastBody> thrown_bodies() {
  std::vector<BlastBody> bodies(2000);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    BlastBody& b = bodies[i];
    const auto n = static_cast<std::int32_t>(i);
    b.vx = n % 31 - 15;
    b.vy = n % 17 - 8;
    b.vz = -4 - n % 8;
    b.gravity_countdown = 1;
    b.gravity_period = 1 + n % 3;
    b.life = 200;
    b.frame_count = n % 3 == 0 ? 4 : n % 3 == 1 ? 6 : 8;
    b.frame = n % 4;
    b.frame_delay = n % 10 == 0 ? 1 : 0;
    b.spin = n % 64 - 32;
    b.turning = n % 3 != 0 ? 1 : 0;
    b.friction = n % 5 != 0 ? 1 : 0;
    b.bounce = n % 7 == 0 ? 1 : 0;
  }
  return bodies;
}

void BM_BlastBodyStepTwoThousand(benchmark::State& state) {
  const std::vector<BlastBody> thrown = thrown_bodies();
  std::vector<BlastBody> bodies = thrown;
  for (auto _ : state) {
    int alive = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      if (blast_body_step(bodies[i], true)) {
        ++alive;
      } else {
        bodies[i] = thrown[i];
      }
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
