// Speed goal of walking in the DOS pass: with all 240 slotted actors walking, and many of them
// bumping into walls, the pass still runs at least 17,500 times per second (one core, Release).
#include <benchmark/benchmark.h>

#include "ecs/registry.hpp"
#include "fixtures/dos_world.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void fill_level(World& world) {
  fixtures::make_dos_world(world, 128, 128, 0);
  // Walls every 16 columns, each with a gap.
  for (int column = 8; column < 128; column += 16) {
    for (int row = 0; row < 128; ++row) {
      if (row % 32 != 5) world.dos_map[static_cast<std::size_t>(row) * 128 + column] = 11;
    }
  }
  Registry& r = world.registry;
  for (int i = 0; i < 240; ++i) {
    const Entity e = r.create();
    const std::int32_t x = 16 + (i * 37) % 1900;
    const std::int32_t y = 16 + (i * 53) % 1900;
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<FineLocation>(e, FineLocation{static_cast<float>(x), static_cast<float>(y)});
    r.emplace<Velocity>(e);
    r.emplace<MoveSpeed>(e, MoveSpeed{48.0f, static_cast<std::uint8_t>(45 + (i % 5) * 10)});
    r.emplace<Heading>(e);
    r.emplace<Animation>(e);
    r.emplace<Waypoint>(e, Waypoint{.x = 2000 - x, .y = y, .active = 1});
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(1 + i % 2)});
    r.emplace<DosActorSlot>(e, DosActorSlot{239 - i});
    if (i % 3 == 0) {
      r.emplace<Vehicle>(e, Vehicle{static_cast<std::uint8_t>(i % 7)});
    } else {
      r.emplace<Robot>(e);
    }
  }
}

void BM_DosPass240Walkers(benchmark::State& state) {
  World world;
  fill_level(world);
  for (auto _ : state) {
    run_movement_pass(world, 4.0f / 70.0f);
    // Keep everyone walking: a unit that stopped turns back.
    for (const Entity e : world.registry.find_storage<Waypoint>()->entities()) {
      Waypoint& wp = world.registry.get<Waypoint>(e);
      if (wp.active == 0) {
        wp.x = 2000 - world.registry.get<Transform>(e).x;
        wp.active = 1;
      }
    }
  }
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DosPass240Walkers);

}  // namespace
