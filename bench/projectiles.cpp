// Speed goal of the projectile pass: one pass with 100 bullets and 50 shells in flight among 240
// actors (robot buckets, squads in the shells' paths) takes under 20 us, one core.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// The field: 240 robots of teams 1 and 2 in their buckets, in squads of four along the rows (a leader
// and three members; every other squad is of infantry), 100 bullets crossing it and 50 shells, each
// starting over a squad member, so the shells' flinch and duck searches find someone.
void lay_field(World& world) {
  Registry& r = world.registry;
  auto& buckets = r.ctx().emplace<DosRobotBuckets>();
  buckets = DosRobotBuckets{};
  Entity leader = kNullEntity;
  for (int i = 0; i < 240; ++i) {
    const std::int32_t x = 200 + (i % 20) * 40;
    const std::int32_t y = 200 + (i / 20) * 40;
    const Entity e = test::make_armed(world, x, y, static_cast<std::uint8_t>(1 + (i / 4) % 2), test::UnitKind::kRobot, 0, i);
    r.emplace<Animation>(e);
    if ((i / 4) % 2 == 0) r.emplace<DosInfantry>(e).wander_chance = 60;
    if (i % 4 == 0) {
      leader = e;
    } else {
      r.emplace<Minion>(e, Minion{leader, 0, 0, static_cast<std::uint8_t>(i % 4)});
    }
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
    // Three pixels off a member of the second or fourth squad column of every other row.
    const std::int32_t x = 243 + (i % 10) * 80;
    const std::int32_t y = 202 + (i / 10) * 80;
    setup_arc_walk(p, x, y, x + 500, y + 200, 4, 200, 2, 0, 0);
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<Projectile>(e, p);
  }
}

// Every entity goes; the storages stay, as they do between the passes of a match.
void clear_field(Registry& r) {
  std::vector<Entity> live;
  for (std::uint32_t index = 0; live.size() < r.alive(); ++index) {
    if (r.index_in_use(index)) live.push_back(make_entity(index, r.current_version(index)));
  }
  for (const Entity e : live) r.destroy(e);
}

// The generators a pass may draw from, to start every timed pass on the same draws.
struct Draws {
  std::uint16_t rng_main, rng_cosmetic;
  std::uint32_t shared_lcg, effects_lcg, rock_chip_lcg, death_style_rng;
  explicit Draws(const World& w)
      : rng_main(w.rng_main), rng_cosmetic(w.rng_cosmetic), shared_lcg(w.shared_lcg), effects_lcg(w.effects_lcg),
        rock_chip_lcg(w.rock_chip_lcg), death_style_rng(w.death_style_rng) {}
  void restore(World& w) const {
    w.rng_main = rng_main;
    w.rng_cosmetic = rng_cosmetic;
    w.shared_lcg = shared_lcg;
    w.effects_lcg = effects_lcg;
    w.rock_chip_lcg = rock_chip_lcg;
    w.death_style_rng = death_style_rng;
  }
};

// One pass of a running match: the world has run a pass of the same field before, so the pass makes
// no storage and grows none from empty. Each timed pass starts on a field laid anew (untimed) with the
// generators as they were, so each does the same work: hits, ducks and dodges of one pass would
// otherwise change what the next one does.
void BM_ProjectilePassHundredBulletsFiftyShells(benchmark::State& state) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  install_dos_pools(world.registry);
  lay_field(world);
  run_projectile_pass(world, 1.0f / 17.5f);
  const Draws drawn(world);
  for (auto _ : state) {
    state.PauseTiming();
    clear_field(world.registry);
    lay_field(world);
    drawn.restore(world);
    state.ResumeTiming();
    run_projectile_pass(world, 1.0f / 17.5f);
  }
}
BENCHMARK(BM_ProjectilePassHundredBulletsFiftyShells)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
