// Speed goal of the projectile pass: one pass with 100 bullets and 50 shells in flight among 240
// actors (robot buckets, squads in the shells' paths) takes under 20 us, one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/straight_walk.hpp"
#include "game/combat_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/dos_pools.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_ProjectilePassHundredBulletsFiftyShells(benchmark::State& state) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  install_dos_pools(world.registry);
  Registry& r = world.registry;
  auto& buckets = r.ctx().emplace<DosRobotBuckets>();
  for (int i = 0; i < 240; ++i) {
    const std::int32_t x = 200 + (i % 20) * 40;
    const std::int32_t y = 200 + (i / 20) * 40;
    const Entity e = test::make_armed(world, x, y, static_cast<std::uint8_t>(1 + i % 2), test::UnitKind::kRobot, 0, i);
    r.emplace<Animation>(e);
    buckets.buckets[static_cast<std::size_t>(((y >> 7) & 15) * 16 + (x >> 7))].push_back(e);
  }
  std::vector<std::pair<Entity, Projectile>> start;
  for (int i = 0; i < 100; ++i) {
    Projectile p;
    p.straight_walker = 1;
    p.homing = 0;
    p.range = 2000.0f;
    p.pixels_per_tick = 4.0f;
    p.lifetime = 30.0f;
    p.team = 3;  // nobody's: the bullets walk through the whole field without stopping
    const std::int32_t x = 180 + (i % 10) * 90;
    const std::int32_t y = 150 + (i / 10) * 60;
    start_straight_walk(p, x, y, x + 1200, y + 300);
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{p.walk_x, p.walk_y});
    r.emplace<Projectile>(e, p);
  }
  for (int i = 0; i < 50; ++i) {
    Projectile p;
    p.kind = 1;
    p.homing = 0;
    p.explodes = 1;
    p.team = 3;
    const std::int32_t x = 150 + (i % 10) * 80;
    const std::int32_t y = 180 + (i / 10) * 90;
    setup_arc_walk(p, x, y, x + 500, y + 200, 4, 200, 2, 0, 0);
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<Projectile>(e, p);
  }
  for (const Entity e : r.view<Projectile>()) start.emplace_back(e, r.get<Projectile>(e));
  for (auto _ : state) {
    run_projectile_pass(world, 1.0f / 17.5f);
    state.PauseTiming();
    for (const auto& [e, p] : start) r.get<Projectile>(e) = p;
    state.ResumeTiming();
  }
  if (r.storage<Projectile>().size() != 150) state.SkipWithError("a projectile ended during the run");
}
BENCHMARK(BM_ProjectilePassHundredBulletsFiftyShells)->Unit(benchmark::kMicrosecond);

}  // namespace
