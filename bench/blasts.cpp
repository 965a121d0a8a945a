// Speed goal of the DOS pass's effect steps: a pass with 2,000 live particles and 50 burning
// fireballs steps them all (the fireball impacts and the DosFxPool walk) in under 60 us, one core.
#include <benchmark/benchmark.h>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/dos_effect_steps.hpp"
#include "game/effects/effect_services.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/dos_pools.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_EffectStepsTwoThousandParticlesFiftyFireballs(benchmark::State& state) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  install_dos_pools(world.registry);
  Registry& r = world.registry;
  // Particles that hover in view for the whole run: flight, frames and drawing every step, no landing.
  for (int i = 0; i < 2000; ++i) {
    BlastBody b;
    b.base_x = 100 + (i % 50) * 30;
    b.base_y = 100 + (i / 50) * 30;
    b.z = -200;
    b.vz = 0;
    b.life = 1 << 30;
    b.gravity_countdown = 1 << 30;
    b.kind = 3;
    spawn_blast_body(r, b, 0);
  }
  for (int i = 0; i < 50; ++i) {
    const Entity e = spawn_death_effect(r, 200 + i * 20, 300, 60, false, 3);
    r.get<DeathEffect>(e).frame_count = 255;  // burns through the run without dealing damage
  }
  if (live_particle_count(r) != 2000 || r.storage<BlastImpact>().size() != 50) {
    state.SkipWithError("expected 2,000 particles and 50 fireballs");
    return;
  }
  std::uint32_t pass = 0;
  for (auto _ : state) {
    world.dos_pass = ++pass;
    // Fireballs step on even passes only: step them every iteration to count the worst pass.
    step_blast_impacts(world);
    step_fx_pool(world);
    if (pass % 200 == 0) {
      state.PauseTiming();
      for (const Entity e : r.view<BlastImpact>()) r.get<BlastImpact>(e).frame_counter = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_EffectStepsTwoThousandParticlesFiftyFireballs)->Unit(benchmark::kMicrosecond);

}  // namespace
