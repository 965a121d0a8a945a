// Speed goal of the projectile pass: one pass with 100 bullets and 50 shells in flight among 240
// actors (robot buckets, squads in the shells' paths) takes under 20 us, one core.
#include <benchmark/benchmark.h>

#include <memory>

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

// The field: 240 robots of teams 1 and 2 in their buckets, 100 bullets crossing it and 50 shells
// coming down among them.
void make_field(World& world) {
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
  for (int i = 0; i < 100; ++i) {
    Projectile p;
    p.straight_walker = 1;
    p.homing = 0;
    p.range = 2000.0f;
    p.pixels_per_tick = 4.0f;
    p.lifetime = 30.0f;
    p.team = 3;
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
}

// Every pass runs on a freshly made field (made and dropped outside the timing), so each measures the
// same work: hits, ducks and dodges of one pass would otherwise change what the next one does.
void BM_ProjectilePassHundredBulletsFiftyShells(benchmark::State& state) {
  auto world = std::make_unique<World>();
  make_field(*world);
  for (auto _ : state) {
    run_projectile_pass(*world, 1.0f / 17.5f);
    state.PauseTiming();
    world = std::make_unique<World>();
    make_field(*world);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProjectilePassHundredBulletsFiftyShells)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
