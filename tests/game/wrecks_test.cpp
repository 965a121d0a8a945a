// The wreck pass: its clock, the countdown to the explosion, and the smoke that only the player sees
// (drawn-only puffs, cosmetic draws only in view) and that never changes the simulation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/hulls/wrecks.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr float kDosPass = 4.0f / 70.0f;

struct WreckWorld {
  World world;
  Registry& r = world.registry;
  explicit WreckWorld(bool dos = true) {
    if (dos) test::make_dos_world(world, 64, 64, 0);
  }
  // A burning wreck of a missile gun (24 px box) at (x, y); `smoking` gives it a first flame.
  Entity wreck(std::int32_t x, std::int32_t y, std::int32_t slot, bool smoking, std::int32_t countdown = 288) {
    const Entity e = r.create();
    DosItem item;
    item.slot = slot;
    item.kind = 21;
    item.x = x;
    item.y = y;
    item.hull_health = 4;
    r.emplace<DosItem>(e, item);
    DosWreck w;
    w.countdown = countdown;
    w.x = x;
    w.y = y;
    if (smoking) w.effects[0] = r.create();
    r.emplace<DosWreck>(e, w);
    return e;
  }
  std::size_t puffs() const {
    const Storage<FactorySteam>* s = world.drawn_registry.find_storage<FactorySteam>();
    return s == nullptr ? 0 : s->size();
  }
  // Sets the cosmetic stream so that its next draw lets a wreck smoke.
  void next_cosmetic_draw_smokes() {
    std::uint16_t s = world.rng_cosmetic;
    while ((dos_rng_step(s) & 0x7F) != 0) s = dos_rng_step(s);
    world.rng_cosmetic = s;
  }
};

// A generator state whose next step lets a wreck smoke on a world without map data.
std::uint32_t smoking_seed() {
  for (std::uint32_t g = 1;; g += 2) {
    std::uint32_t s = g;
    if ((lcg_step(s) & 0x7F0000u) == 0) return g;
  }
}

TEST(Wrecks, BlowsUpInIts288thTick) {
  WreckWorld w;
  const Entity flame = w.r.create();
  const Entity e = w.wreck(64, 64, 0, false);
  w.r.get<DosWreck>(e).effects[3] = flame;
  for (int i = 0; i < 287; ++i) run_wreck_pass(w.world, kDosPass);
  ASSERT_TRUE(w.r.valid(e));
  EXPECT_EQ(w.r.get<DosWreck>(e).countdown, 1);
  run_wreck_pass(w.world, kDosPass);
  EXPECT_FALSE(w.r.valid(e)) << "288 DOS passes, about 16.5 s";
  EXPECT_FALSE(w.r.valid(flame));
}

TEST(Wrecks, ClockTable) {
  struct Case {
    const char* name;
    bool dos;
    std::vector<float> steps;
    int ticks;
    double left;
  };
  const Case cases[] = {
      {"dt 0 adds nothing", false, {0.0f}, 0, 0.0},
      {"negative dt adds nothing", false, {-1.0f}, 0, 0.0},
      {"a 0.2 s frame runs three ticks", false, {0.2f}, 3, 0.5},
      {"one tick per DOS pass", true, std::vector<float>(100, kDosPass), 100, 0.0},
      {"two half ticks make one", false, {1.0f / 35.0f, 1.0f / 35.0f}, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WreckWorld w(c.dos);
    const Entity e = w.wreck(64, 64, 0, false);
    for (const float dt : c.steps) run_wreck_pass(w.world, dt);
    const DosWreckClock& clock = w.r.ctx().get<DosWreckClock>();
    EXPECT_EQ(w.r.get<DosWreck>(e).countdown, 288 - c.ticks);
    EXPECT_EQ(clock.phase, c.ticks % 6);
    EXPECT_NEAR(clock.accumulator, c.left, 1e-5);
  }
}

TEST(Wrecks, ACountdownAtZeroNeverBlowsUp) {
  for (const std::int32_t countdown : {0, -3}) {
    WreckWorld w;
    const Entity e = w.wreck(64, 64, 0, false, countdown);
    for (int i = 0; i < 10; ++i) run_wreck_pass(w.world, kDosPass);
    ASSERT_TRUE(w.r.valid(e));
    EXPECT_EQ(w.r.get<DosWreck>(e).countdown, countdown);
  }
}

TEST(Wrecks, AWreckWhoseBlastHitsAnotherItemIsStillRemoved) {
  // The forced explosion takes the lowest slot under its probes: a plain item below the wreck.
  WreckWorld w;
  const Entity wreck = w.wreck(64, 64, 5, false, 1);
  const Entity flame = w.r.create();
  w.r.get<DosWreck>(wreck).effects[1] = flame;
  const Entity below = w.r.create();
  DosItem item;
  item.slot = 2;
  item.kind = 21;
  item.x = 64;
  item.y = 64;
  item.hull_health = 50;
  w.r.emplace<DosItem>(below, item);
  run_wreck_pass(w.world, kDosPass);
  EXPECT_FALSE(w.r.valid(below)) << "blown up whatever its hit points";
  EXPECT_FALSE(w.r.valid(wreck));
  EXPECT_FALSE(w.r.valid(flame));
}

TEST(Wrecks, SmokeOnlyInViewAndFromTheCosmeticStream) {
  struct Case {
    const char* name;
    bool has_view;
    FactoryViewport view;
    bool smoking;
    bool draws;
  };
  // The wreck's item lies at (200, 100); the view test allows 31 px before its edges.
  const Case cases[] = {
      {"no view: everything is in view", false, {}, true, true},
      {"view over it", true, {150, 50, 320, 200}, true, true},
      {"31 px before the view", true, {231, 131, 320, 200}, true, true},
      {"32 px before the view", true, {232, 100, 320, 200}, true, false},
      {"past the right edge", true, {-120, 0, 320, 200}, true, false},
      {"a view of width 0 culls nothing", true, {4000, 4000, 0, 0}, true, true},
      {"no first flame", false, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WreckWorld w;
    if (c.has_view) w.r.ctx().emplace<FactoryViewport>(c.view);
    w.wreck(200, 100, 0, c.smoking);
    test::TraceCapture trace(w.world);
    for (int i = 0; i < 400; ++i) run_wreck_pass(w.world, kDosPass);
    std::size_t first = 0;
    std::size_t second = 0;
    for (const test::TraceLine& l : trace.lines()) {
      if (l.stream != "cosmetic") continue;  // the final explosion's own draws
      first += l.site == 0x45D9E ? 1 : 0;
      second += l.site == 0x28D29 ? 1 : 0;
    }
    // Ticks 1..287 smoke; the 288th blows the wreck up instead.
    EXPECT_EQ(first, c.draws ? 287u : 0u);
    // Puffs are not stepped here, so every later one on the spot is a duplicate.
    EXPECT_EQ(w.puffs(), second > 0 ? 1u : 0u);
    if (c.draws) {
      EXPECT_GT(second, 0u);
      EXPECT_LT(second, 20u);
    }
  }
}

TEST(Wrecks, PuffsLiveInTheDrawnRegistry) {
  WreckWorld w;
  const Entity e = w.wreck(200, 100, 0, true);
  w.next_cosmetic_draw_smokes();
  const std::size_t alive_before = w.r.alive();
  run_wreck_pass(w.world, kDosPass);
  ASSERT_EQ(w.puffs(), 1u);
  EXPECT_EQ(w.r.alive(), alive_before) << "nothing new in the simulation's registry";
  const Storage<FactorySteam>& steam = *w.world.drawn_registry.find_storage<FactorySteam>();
  const Entity p = steam.entities()[0];
  const FactorySteam& s = steam.components()[0];
  EXPECT_EQ(s.x, 204);
  EXPECT_EQ(s.y, 108);
  EXPECT_EQ(s.origin_x, 204);
  EXPECT_EQ(s.origin_y, 108);
  EXPECT_EQ(s.stage, 0);
  EXPECT_EQ(s.frame_counter, 1);
  EXPECT_EQ(s.start_delay, 1);
  EXPECT_EQ(s.done, 0);
  EXPECT_GE(s.variant, 0);
  EXPECT_LE(s.variant, 3);
  EXPECT_EQ(w.world.drawn_registry.get<Transform>(p).x, 204);
  EXPECT_EQ(w.world.drawn_registry.get<Sprite>(p).z, 900);
  EXPECT_EQ(w.world.drawn_registry.get<Sprite>(p).texture, nullptr);
  // A second puff on the same spot waits for the first on a DOS map.
  w.next_cosmetic_draw_smokes();
  run_wreck_pass(w.world, kDosPass);
  EXPECT_EQ(w.puffs(), 1u);
  w.world.drawn_registry.get<FactorySteam>(p).done = 1;
  w.next_cosmetic_draw_smokes();
  run_wreck_pass(w.world, kDosPass);
  EXPECT_EQ(w.puffs(), 2u) << "a finished puff is no duplicate";
  EXPECT_TRUE(w.r.valid(e));

  // Without map data puffs stack.
  WreckWorld native(false);
  const Entity n = native.wreck(200, 100, 0, true);
  const std::uint32_t seed = smoking_seed();
  for (int i = 0; i < 2; ++i) {
    native.r.get<DosWreck>(n).generator = seed;
    run_wreck_pass(native.world, 1.0f / 17.5f);
  }
  EXPECT_EQ(native.puffs(), 2u);
  std::uint32_t s2 = seed;
  EXPECT_EQ(native.world.drawn_registry.get<FactorySteam>(native.world.drawn_registry.find_storage<FactorySteam>()->entities()[0]).variant,
            static_cast<std::int32_t>((lcg_step(s2) >> 8) & 3));
}

TEST(Wrecks, PuffCapCountsExplosionsAndUnfinishedPuffs) {
  struct Case {
    std::size_t explosions;
    std::size_t puffs;
    std::size_t finished;
    bool made;
  };
  const Case cases[] = {{149, 0, 0, true}, {150, 0, 0, false}, {100, 50, 0, false}, {100, 49, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.explosions << " explosions, " << c.puffs << " puffs");
    WreckWorld w(false);
    for (std::size_t i = 0; i < c.explosions; ++i) w.r.emplace<BuildingExplosion>(w.r.create());
    Registry& drawn = w.world.drawn_registry;
    for (std::size_t i = 0; i < c.puffs + c.finished; ++i) {
      emplace_factory_steam(drawn, drawn.create(), 0, 0, 0).done = i < c.puffs ? 0 : 1;
    }
    const Entity e = w.wreck(200, 100, 0, true);
    w.r.get<DosWreck>(e).generator = smoking_seed();
    run_wreck_pass(w.world, 1.0f / 17.5f);
    EXPECT_EQ(w.puffs(), c.puffs + c.finished + (c.made ? 1 : 0));
  }
}

// Three wrecks on a DOS map, two of them close enough for the blast of one to reach the other, and
// the explosions' debris drawing from the main stream; what the camera sees and how often the
// cosmetic stream turns must change neither the main-stream trace nor the fingerprint.
struct CosmeticRun {
  std::string main_trace;
  std::uint64_t hash = 0;
  std::size_t puffs = 0;
  std::size_t cosmetic_lines = 0;
  std::string made;  // the entities the simulation made along the way
};

CosmeticRun run_wrecks(const FactoryViewport& view, int extra_cosmetic_draws) {
  WreckWorld w;
  w.r.ctx().emplace<FactoryViewport>(view);
  w.wreck(200, 100, 0, true, 150);
  w.wreck(216, 110, 1, true, 200);
  w.wreck(600, 500, 2, true, 260);
  CosmeticRun run;
  test::TraceCapture trace(w.world);
  for (int pass = 0; pass < 300; ++pass) {
    w.world.trace_pass = static_cast<std::uint32_t>(pass);
    for (int i = 0; i < extra_cosmetic_draws; ++i) cosmetic_random_below(w.world, 100);
    run_wreck_pass(w.world, kDosPass);
    // Something of the simulation made after the puffs: its entity must not depend on them.
    if (pass % 50 == 0) {
      const Entity e = w.r.create();
      w.r.emplace<Transform>(e, Transform{pass, pass});
      run.made += std::to_string(to_integral(e)) + " ";
    }
  }
  for (const test::TraceLine& l : trace.lines()) {
    if (l.stream == "main") {
      run.main_trace += std::to_string(l.pass) + " " + std::to_string(l.site) + " " + std::to_string(l.state) + "\n";
    } else {
      ++run.cosmetic_lines;
    }
  }
  run.hash = world_state_hash(w.world);
  run.puffs = w.puffs();
  return run;
}

TEST(Wrecks, WhatIsSeenNeverChangesTheSimulation) {
  const CosmeticRun seen = run_wrecks(FactoryViewport{0, 0, 800, 600}, 0);
  const CosmeticRun unseen = run_wrecks(FactoryViewport{3000, 3000, 320, 200}, 0);
  const CosmeticRun chatty = run_wrecks(FactoryViewport{0, 0, 800, 600}, 3);
  EXPECT_FALSE(seen.main_trace.empty()) << "the explosions throw debris";
  EXPECT_GT(seen.puffs, 0u);
  EXPECT_EQ(unseen.puffs, 0u);
  EXPECT_EQ(unseen.cosmetic_lines, 0u);
  EXPECT_GT(chatty.cosmetic_lines, seen.cosmetic_lines);
  EXPECT_EQ(seen.main_trace, unseen.main_trace);
  EXPECT_EQ(seen.main_trace, chatty.main_trace);
  EXPECT_EQ(seen.hash, unseen.hash);
  EXPECT_EQ(seen.hash, chatty.hash);
  EXPECT_EQ(seen.made, unseen.made);
}

}  // namespace
}  // namespace vorn
