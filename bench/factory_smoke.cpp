// Speed goal of the factory animation and smoke: run_factory_smoke_pass with 20 working factories,
// all in view, among 240 units, under 20 us a step.
#include <benchmark/benchmark.h>

#include <memory>

#include "ecs/registry.hpp"
#include "game/effects/building_damage.hpp"
#include "game/effects/factory_smoke.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

std::unique_ptr<World> factory_world() {
  auto world = std::make_unique<World>();
  world->dos_map.assign(128 * 128, 0);
  world->dos_map_width = world->dos_map_height = 128;
  Registry& r = world->registry;
  for (int i = 0; i < 240; ++i) {
    const Entity e = r.create();
    if (i % 3 == 0) {
      r.emplace<Vehicle>(e, Vehicle{static_cast<std::uint8_t>(i % 7)});
    } else {
      r.emplace<Robot>(e, Robot{static_cast<std::uint8_t>(i % 6)});
    }
    r.emplace<Transform>(e, Transform{32 + (i % 20) * 96, 32 + (i / 20) * 96});
    r.emplace<Health>(e, Health{100, 100});
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(1 + i % 4)});
  }
  for (int i = 0; i < 20; ++i) {
    const Entity e = r.create();
    Building b;
    b.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 4 : 5);
    b.record = 19 - i;
    r.emplace<Building>(e, b);
    r.emplace<Transform>(e, Transform{64 + (i % 5) * 128, 64 + (i / 5) * 128});
    r.emplace<Health>(e, Health{100, 100});
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(1 + i % 2)});
    Production p;
    p.active = 1;
    p.rate = static_cast<float>(1 + i);
    r.emplace<Production>(e, p);
    const Entity chimney = r.create();
    r.emplace<ChimneySmoke>(chimney, ChimneySmoke{e, 0, 0});
    r.emplace<Sprite>(chimney);
  }
  return world;
}

// The factory pass alone; the puffs it makes are moved (and removed) by the building effects
// between the timed calls, as in a match.
void BM_FactorySmokePass20Factories(benchmark::State& state) {
  auto world = factory_world();
  bool half = false;
  for (auto _ : state) {
    run_factory_smoke_pass(*world, half);
    half = !half;
    state.PauseTiming();
    run_building_damage_fx_pass(*world, 4.0f / 70.0f, false);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FactorySmokePass20Factories)->Unit(benchmark::kMicrosecond);

}  // namespace
