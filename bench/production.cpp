// Speed goal of production: one step of run_production_system in a busy match.
// Goal: 40 producers (forts and factories of teams 1 and 2, a few building guns) with 240 actors of
// four teams on a DOS map under 30 us a step.
#include <benchmark/benchmark.h>

#include <memory>

#include "ecs/registry.hpp"
#include "game/production/production_system.hpp"
#include "game/units/production_model.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

// The world is set up once, outside the timed loop, and every iteration steps that same world, so
// what one step changes carries over into the next.
void BM_ProductionBusyMatch(benchmark::State& state) {
  set_production_build_rate(16);
  auto world = std::make_unique<World>();
  world->dos_map.assign(128 * 128, 1);
  world->dos_map_width = world->dos_map_height = 128;
  Registry& r = world->registry;
  // Sixteen zones of 32 by 32 tiles tile the whole 128 by 128 map. The team follows `i % 4`, which
  // is also the column, so each team owns a full-height strip.
  for (int i = 0; i < 16; ++i) {
    const Entity zone = r.create();
    const auto x0 = static_cast<std::uint8_t>((i % 4) * 32);
    const auto y0 = static_cast<std::uint8_t>((i / 4) * 32);
    r.emplace<Flag>(zone, Flag{x0, y0, static_cast<std::uint8_t>(x0 + 32), static_cast<std::uint8_t>(y0 + 32)});
    r.emplace<DosZone>(zone).id = static_cast<std::uint8_t>(i + 1);
    r.emplace<OwnerTeam>(zone, OwnerTeam{static_cast<std::uint8_t>(1 + i % 4)});
  }
  constexpr std::uint8_t kKinds[4] = {0, 1, 4, 5};
  for (int i = 0; i < 40; ++i) {
    const Entity e = r.create();
    Building b;
    b.kind = kKinds[i % 4];
    // Every third producer gets -1; the others get distinct values from 39 (i = 1) down to 2 (i =
    // 38).
    b.record = i % 3 == 0 ? -1 : 40 - i;
    r.emplace<Building>(e, b);
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(1 + i % 2)});
    // Eight producers to a row, 15 tiles apart and 24 between rows, so the 5 by 5 footprints never
    // overlap. The last one starts at tile (109, 100), still inside the map.
    const auto tx = static_cast<std::uint16_t>(4 + (i % 8) * 15);
    const auto ty = static_cast<std::uint16_t>(4 + (i / 8) * 24);
    r.emplace<TileFootprint>(e, TileFootprint{tx, ty, 5, 5});
    r.emplace<Transform>(e, Transform{tx * 16, ty * 16});
    r.emplace<Health>(e, Health{80, 100});
    Production p;
    p.active = 1;
    // Never finished while measured (26 units a step at most), so every step is a building step.
    p.remaining = p.total = 1.0e9f;
    p.item = ProductionItem{static_cast<std::uint8_t>(b.kind == 5 ? 1 : 0), 0, static_cast<std::uint8_t>(i % 10 == 4 ? 1 : 0)};
    r.emplace<Production>(e, p);
    r.emplace<DosProducer>(e, DosProducer{tx * 16, ty * 16 + 16});
  }
  for (int i = 0; i < 240; ++i) {
    const Entity e = r.create();
    // The order of the tests matters: a multiple of 66 becomes a vehicle, not a cannon. That gives
    // 40 vehicles, 18 cannons and 182 robots.
    if (i % 6 == 0) r.emplace<Vehicle>(e, Vehicle{static_cast<std::uint8_t>(i % 7)});
    else if (i % 11 == 0) r.emplace<Cannon>(e, Cannon{static_cast<std::uint8_t>(i % 4)});
    else r.emplace<Robot>(e, Robot{static_cast<std::uint8_t>(i % 6)});
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(1 + i % 4)});
    // The remainders scatter the actors yet keep them below 2000, within the map's 128 * 16 = 2048
    // pixels; actor 60 lands at (220, 1180).
    r.emplace<Transform>(e, Transform{(i * 37) % 2000, (i * 53) % 2000});
    r.emplace<Health>(e, Health{10, 10});
    r.emplace<DosActorSlot>(e, DosActorSlot{i});
  }
  for (auto _ : state) {
    run_production_system(*world, nullptr, 4.0f / 70.0f);
  }
  benchmark::DoNotOptimize(world->rng_main);
}
BENCHMARK(BM_ProductionBusyMatch)->Unit(benchmark::kMicrosecond);

}  // namespace
