// Speed goal of the DOS pass: at least 17,500 passes per second (1,000 x real time) with 240
// slotted actors on a 128 x 128 level, one core, Release.
#include <benchmark/benchmark.h>

#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void fill_level(World& world) {
  world.dos_map.assign(128u * 128u, 1);
  world.dos_map_width = 128;
  world.dos_map_height = 128;
  Registry& r = world.registry;
  for (int i = 0; i < 240; ++i) {
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{(i * 37) % 2040, (i * 53) % 2040});
    r.emplace<FineLocation>(e);
    r.emplace<Velocity>(e);
    r.emplace<MoveSpeed>(e);
    r.emplace<Heading>(e);
    r.emplace<Animation>(e);
    r.emplace<Waypoint>(e);
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(1 + i % 2)});
    r.emplace<DosActorSlot>(e, DosActorSlot{239 - i});
    if (i % 4 == 0) r.emplace<SquadTimers>(e, SquadTimers{1.0f, 1.0f});
  }
}

void BM_DosPass240Actors(benchmark::State& state) {
  World world;
  fill_level(world);
  for (auto _ : state) run_movement_pass(world, 4.0f / 70.0f);
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DosPass240Actors);

}  // namespace
