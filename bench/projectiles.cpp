// Speed goal of the projectile pass: one pass with 100 bullets and 50 shells in flight among 240
// actors (robot buckets, squads in the shells' paths) takes under 20 us, one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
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

constexpr int kRobots = 240;

// A component of a robot as first laid, byte for byte, and how to give it back.
struct KeptValue {
  void (*restore)(Registry&, Entity, const std::byte*);
  std::vector<std::byte> bytes;
};

// Gives e back the kept bytes of its T unless it holds them: a robot the pass left alone is not
// written, as nothing writes an actor that did not change between the passes of a match.
template <typename T>
void restore_value(Registry& r, Entity e, const std::byte* bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  const T* now = std::as_const(r).try_get<T>(e);
  if (now != nullptr && std::memcmp(now, bytes, sizeof(T)) == 0) return;
  T& value = now != nullptr ? r.get<T>(e) : r.emplace<T>(e);
  std::memcpy(&value, bytes, sizeof(T));
}

template <typename... T>
std::vector<KeptValue> keep_values(const Registry& r, Entity e) {
  std::vector<KeptValue> kept;
  const auto keep = [&]<typename U>(const U* value) {
    if (value == nullptr) return;
    KeptValue k{&restore_value<U>, std::vector<std::byte>(sizeof(U))};
    std::memcpy(k.bytes.data(), value, sizeof(U));
    kept.push_back(std::move(k));
  };
  (keep(r.try_get<T>(e)), ...);
  return kept;
}

// The field: 240 robots of teams 1 and 2 in their buckets, in squads of four along the rows (a leader
// and three members; every other squad is of infantry), 100 bullets crossing it and 50 shells, each
// starting over a squad member, so the shells' flinch and duck searches find someone.
//
// The robots stay from one pass to the next, as the actors of a running match do, so what the World
// keeps about them between passes (the sighting index) is kept here too: laying the field again gives
// each robot back the components and values it started with, writing only what the pass changed.
// Everything else (projectiles, sparks, dust, flames) is made anew, and should a pass destroy a robot
// the whole field would be.
class Field {
 public:
  void lay(World& world) {
    Registry& r = world.registry;
    // A robot the pass destroyed cannot come back as itself: the field is then laid anew whole.
    const bool fresh = kept_.empty() || std::any_of(robots_.begin(), robots_.end(), [&](Entity e) { return !r.valid(e); });
    if (fresh) robots_.fill(kNullEntity);
    clear_others(r);
    auto& buckets = r.ctx().emplace<DosRobotBuckets>();
    buckets = DosRobotBuckets{};
    Entity leader = kNullEntity;
    for (int i = 0; i < kRobots; ++i) {
      Entity& e = robots_[static_cast<std::size_t>(i)];
      const std::int32_t x = 200 + (i % 20) * 40;
      const std::int32_t y = 200 + (i / 20) * 40;
      if (fresh) {
        e = test::make_armed(world, x, y, static_cast<std::uint8_t>(1 + (i / 4) % 2), test::UnitKind::kRobot, 0, i);
        r.emplace<Animation>(e);
        if ((i / 4) % 2 == 0) r.emplace<DosInfantry>(e).wander_chance = 60;
        if (i % 4 != 0) r.emplace<Minion>(e, Minion{leader, 0, 0, static_cast<std::uint8_t>(i % 4)});
      } else {
        strip(r, i);
        for (const KeptValue& k : values_[static_cast<std::size_t>(i)]) k.restore(r, e, k.bytes.data());
      }
      if (i % 4 == 0) leader = e;
      buckets.buckets[static_cast<std::size_t>(((y >> 7) & 15) * 16 + (x >> 7))].push_back(e);
    }
    if (fresh) keep_robots(r);
    lay_projectiles(r);
  }

 private:
  // Every entity but the robots goes; the storages stay, as they do between the passes of a match.
  void clear_others(Registry& r) const {
    std::vector<Entity> gone;
    std::size_t seen = 0;
    for (std::uint32_t index = 0; seen < r.alive(); ++index) {
      if (!r.index_in_use(index)) continue;
      ++seen;
      const Entity e = make_entity(index, r.current_version(index));
      if (std::find(robots_.begin(), robots_.end(), e) == robots_.end()) gone.push_back(e);
    }
    for (const Entity e : gone) r.destroy(e);
  }

  // Takes off robot i the components a pass gave it (ducking, dodging, alerts).
  void strip(Registry& r, int i) const {
    const Entity e = robots_[static_cast<std::size_t>(i)];
    const std::vector<char>& kept = kept_[static_cast<std::size_t>(i)];
    const std::vector<StorageBase*> storages = r.storages();
    for (std::size_t j = 0; j < storages.size(); ++j) {
      if ((j >= kept.size() || kept[j] == 0) && storages[j]->contains(e)) storages[j]->remove(r, e);
    }
  }

  // Which storages hold each robot as first laid, and what it holds there.
  void keep_robots(const Registry& r) {
    const std::vector<StorageBase*> storages = r.storages();
    kept_.assign(robots_.size(), std::vector<char>(storages.size(), 0));
    values_.clear();
    for (std::size_t i = 0; i < robots_.size(); ++i) {
      for (std::size_t j = 0; j < storages.size(); ++j) kept_[i][j] = storages[j]->contains(robots_[i]) ? 1 : 0;
      values_.push_back(keep_values<Transform, FineLocation, Velocity, MoveSpeed, Heading, Waypoint, OwnerTeam, Health,
                                    Combat, CombatTarget, Robot, DosActorSlot, Animation, DosInfantry, Minion>(
          r, robots_[i]));
    }
  }

  static void lay_projectiles(Registry& r) {
    const auto add = [&r](const Projectile& p, std::int32_t x, std::int32_t y) {
      const Entity e = r.create();
      r.emplace<Transform>(e, Transform{x, y});
      r.emplace<Projectile>(e, p);
    };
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
      add(p, p.walk_x, p.walk_y);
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
      add(p, x, y);
    }
  }

  std::array<Entity, kRobots> robots_{};
  std::vector<std::vector<char>> kept_;
  std::vector<std::vector<KeptValue>> values_;
};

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
// no storage and grows none from empty. Each timed pass starts on the field laid again (untimed) with
// the generators as they were, so each does the same work: hits, ducks and dodges of one pass would
// otherwise change what the next one does.
void BM_ProjectilePassHundredBulletsFiftyShells(benchmark::State& state) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  install_dos_pools(world.registry);
  Field field;
  field.lay(world);
  run_projectile_pass(world, 1.0f / 17.5f);
  const Draws drawn(world);
  for (auto _ : state) {
    state.PauseTiming();
    field.lay(world);
    drawn.restore(world);
    state.ResumeTiming();
    run_projectile_pass(world, 1.0f / 17.5f);
  }
}
BENCHMARK(BM_ProjectilePassHundredBulletsFiftyShells)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
