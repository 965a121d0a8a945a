// Speed goals of the terrain passes, one core: the bridge pass over 20 standing bridges that change
// nothing in under 2 us, and one DOS rock column shattering (rubble, opened cells and the default
// shatter particles at full detail) in under 50 us.
#include <benchmark/benchmark.h>

#include <optional>

#include "core/config/death_config.hpp"
#include "ecs/registry.hpp"
#include "fixtures/rock_terrain.hpp"
#include "game/dos_world_support.hpp"
#include "game/terrain/bridge_collapse.hpp"
#include "game/terrain/rock_destruction.hpp"
#include "platform/sdl.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_pools.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_BridgePassTwentyBridgesNoChange(benchmark::State& state) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  for (int i = 0; i < 20; ++i) {
    const Entity b = r.create();
    const bool vertical = i % 2 == 0;
    r.emplace<Building>(b, Building{static_cast<std::uint8_t>(vertical ? 6 : 7)});
    const auto x = static_cast<std::uint16_t>(4 + (i % 5) * 24);
    const auto y = static_cast<std::uint16_t>(4 + (i / 5) * 30);
    r.emplace<TileFootprint>(b, vertical ? TileFootprint{x, y, 3, 8} : TileFootprint{x, y, 8, 3});
    // A few bridges stand damaged: their state is settled too, so the pass changes nothing.
    r.emplace<Health>(b, Health{i % 4 == 0 ? 250 : 600, 600});
    r.emplace<BridgeState>(b);
  }
  run_bridge_collapse_pass(world);
  for (auto _ : state) {
    run_bridge_collapse_pass(world);
    benchmark::ClobberMemory();
  }
  for (const Entity b : r.view<BridgeState>()) {
    if (r.get<BridgeState>(b).state == 2) state.SkipWithError("a bridge fell");
  }
}
BENCHMARK(BM_BridgePassTwentyBridgesNoChange)->Unit(benchmark::kNanosecond);

// A 128 x 128 DOS world with a spent rock column of height 2 at (40, 60) covered by record 0.
void place_spent_rock(World& world) {
  test::make_dos_world(world, 128, 128, 0);
  install_dos_pools(world.registry);
  world.fx_detail = 3;
  DosRockTerrain& t = world.registry.ctx().emplace<DosRockTerrain>();
  for (std::size_t i = 0; i < t.rubble_tiles.size(); ++i) t.rubble_tiles[i] = static_cast<std::uint16_t>(0x8001 + i);
  fixtures::place_dos_rock(world, t, 0, 40, 60, 2, 0);
}

void BM_OneRockDestruction(benchmark::State& state) {
  SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_CRITICAL);  // keep the log out of the timing
  death_profiles[kDeathRock] = death_profile_defaults[kDeathRock];
  std::optional<World> world;
  for (auto _ : state) {
    state.PauseTiming();
    world.reset();
    world.emplace();
    place_spent_rock(*world);
    state.ResumeTiming();
    run_rock_destruction_pass(*world, false);
  }
  if (world && world->registry.storage<Rock>().size() != 0) state.SkipWithError("the rock still stands");
}
BENCHMARK(BM_OneRockDestruction)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
