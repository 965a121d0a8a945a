// Speed goals of territory: a zone capture whose border scan counts the full 4,096 tiles, and the
// fort system's call in a busy match where no fort falls.
// Goals: one capture with a 4,096-tile border scan under 100 us; run_fort_system with 240 actors
// and 8 forts under 20 us.
#include <benchmark/benchmark.h>

#include <memory>

#include "ecs/registry.hpp"
#include "game/mission/fort_system.hpp"
#include "game/mission/zone_capture.hpp"
#include "platform/sdl.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

std::unique_ptr<World> dos_world(std::uint8_t terrain_class) {
  auto world = std::make_unique<World>();
  world->dos_map.assign(128 * 128, terrain_class);
  world->dos_map_width = world->dos_map_height = 128;
  return world;
}

Entity robot(Registry& r, std::uint8_t team, std::int32_t x, std::int32_t y) {
  const Entity e = r.create();
  r.emplace<Robot>(e);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Health>(e, Health{10, 10});
  return e;
}

// Twenty zones over the whole map on class 9 ground: 256 border tiles each, so the scan stops at
// its 4,096-tile limit. The zone is handed back before every capture.
void BM_CaptureWithFullBorderScan(benchmark::State& state) {
  SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN);  // the capture's info line
  auto world = dos_world(9);
  Registry& r = world->registry;
  Entity zone = kNullEntity;
  for (int i = 0; i < 20; ++i) {
    const Entity e = r.create();
    r.emplace<Flag>(e, Flag{0, 0, 128, 128});
    r.emplace<DosZone>(e).id = static_cast<std::uint8_t>(i + 1);
    r.emplace<OwnerTeam>(e, OwnerTeam{2});
    r.emplace<TileFootprint>(e, TileFootprint{5, 5, 1, 1});
    r.emplace<Transform>(e, Transform{80, 80});
    if (i == 0) zone = e;
  }
  const Entity unit = robot(r, 1, 80, 80);
  for (auto _ : state) {
    r.get<OwnerTeam>(zone).team = 2;
    r.get<DosZone>(zone).countdown = 0;
    dos_capture_zone(*world, unit);
    benchmark::DoNotOptimize(world->rng_main);
  }
}
BENCHMARK(BM_CaptureWithFullBorderScan)->Unit(benchmark::kMicrosecond);

// Eight forts of four teams, 240 units spread over the map, none inside an enemy fort.
void BM_FortSystemBusyMatch(benchmark::State& state) {
  auto world = dos_world(1);
  Registry& r = world->registry;
  for (int i = 0; i < 8; ++i) {
    const Entity fort = r.create();
    Building b;
    b.kind = static_cast<std::uint8_t>(i % 2);
    r.emplace<Building>(fort, b);
    r.emplace<OwnerTeam>(fort, OwnerTeam{static_cast<std::uint8_t>(1 + i / 2)});
    const std::uint16_t tx = static_cast<std::uint16_t>(10 + (i % 4) * 28);
    const std::uint16_t ty = static_cast<std::uint16_t>(10 + (i / 4) * 60);
    r.emplace<TileFootprint>(fort, TileFootprint{tx, ty, 10, 12});
    r.emplace<Transform>(fort, Transform{tx * 16, ty * 16});
    r.emplace<Health>(fort, Health{900, 900});
  }
  for (int i = 0; i < 240; ++i) {
    const Entity e = robot(r, static_cast<std::uint8_t>(1 + i % 4), 32 + (i % 16) * 120, 32 + (i / 16) * 120);
    if (i % 5 == 0) r.emplace<Vehicle>(e);
  }
  for (auto _ : state) {
    run_fort_system(*world);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FortSystemBusyMatch)->Unit(benchmark::kMicrosecond);

}  // namespace
