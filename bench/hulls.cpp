// Speed goals of hull items: the hull registration that many passes call before they look at items,
// when every hull already has its item, and the item search of an explosion.
// Goals: register_abandoned_hulls with 200 items and nothing to do under 5 us; explode_items_at
// among 200 items under 20 us.
#include <benchmark/benchmark.h>

#include <memory>

#include "ecs/registry.hpp"
#include "game/hulls/hull_items.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

// 200 crewless hulls already registered as items, among 200 crewed units of the teams.
std::unique_ptr<World> hull_world() {
  auto world = std::make_unique<World>();
  world->dos_map.assign(128 * 128, 0);
  world->dos_map_width = world->dos_map_height = 128;
  Registry& r = world->registry;
  for (int i = 0; i < 400; ++i) {
    const Entity e = r.create();
    const std::int32_t x = 32 + (i % 20) * 96;
    const std::int32_t y = 32 + (i / 20) * 96;
    if (i % 2 == 0) {
      r.emplace<Vehicle>(e, Vehicle{static_cast<std::uint8_t>(i % 7)});
    } else {
      r.emplace<Cannon>(e, Cannon{static_cast<std::uint8_t>(i % 4)});
    }
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<Health>(e, Health{100, 100});
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(i < 200 ? 0 : 1 + i % 4)});
    if (i >= 200) r.emplace<DosActorSlot>(e, DosActorSlot{i - 200});
  }
  register_abandoned_hulls(*world);
  return world;
}

void BM_RegisterAbandonedHullsNothingToDo(benchmark::State& state) {
  auto world = hull_world();
  for (auto _ : state) register_abandoned_hulls(*world);
  if (world->registry.find_storage<DosItem>()->size() != 200) state.SkipWithError("not 200 items");
}
BENCHMARK(BM_RegisterAbandonedHullsNothingToDo)->Unit(benchmark::kMicrosecond);

// An explosion over the item of the highest slot: the whole list is sorted and searched, the item
// is hit for 0 and survives. Particles are held back so that every call does the same work.
void BM_ExplodeItemsAmong200(benchmark::State& state) {
  auto world = hull_world();
  world->particles_blocked = 1;
  Registry& r = world->registry;
  Entity last = kNullEntity;
  for (const Entity e : r.view<DosItem>()) {
    if (last == kNullEntity || r.get<DosItem>(e).slot > r.get<DosItem>(last).slot) last = e;
  }
  const DosItem target = r.get<DosItem>(last);
  for (auto _ : state) explode_items_at(*world, target.x + 12, target.y + 10, 0, 0, 0, false, false);
  if (!r.valid(last) || r.find_storage<DosItem>()->size() != 200) state.SkipWithError("an item went");
}
BENCHMARK(BM_ExplodeItemsAmong200)->Unit(benchmark::kMicrosecond);

}  // namespace
