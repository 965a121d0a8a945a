// Building damage effects: bands started by the health lost (with their bursts), stopped again by
// repair, the destroyed-only strips, the puff cap, the puffs' rise and scaling, and the clock that
// also drives the factory animation on worlds without DOS map data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "ecs/registry.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "support/software_canvas.hpp"
#include "game/effects/building_damage.hpp"
#include "game/effects/steam_puffs.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_clocks.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// One period of a 17.5 Hz clock, about 0.057 s, so a call with this time advances the effects by
// one step.
constexpr float kStep = 4.0f / 70.0f;

// The effects live in two registries: fireballs and buildings in the simulation's own, puffs in
// drawn_registry. Tests that count both therefore have to look in both places. r refers into
// world, so world must stay declared before it.
struct DamageWorld {
  World world;
  Registry& r = world.registry;
  Entity building(std::uint8_t kind, std::int32_t current, std::int32_t max, std::int32_t x = 500, std::int32_t y = 500) {
    const Entity e = r.create();
    Building b;
    b.kind = kind;
    r.emplace<Building>(e, b);
    r.emplace<Health>(e, Health{current, max});
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<OwnerTeam>(e, OwnerTeam{1});
    return e;
  }
  // The last argument is false, which keeps the factory animation out of these steps; the clock
  // test at the end passes both values.
  void steps(int n) {
    for (int i = 0; i < n; ++i) run_building_damage_fx_pass(world, kStep, false);
  }
  // Returns a copy, so the result is a snapshot that later steps do not change. The storage may
  // not exist before the first fireball, and that reads as an empty list.
  std::vector<BlastImpact> fireballs() const {
    std::vector<BlastImpact> out;
    if (const Storage<BlastImpact>* s = r.find_storage<BlastImpact>()) out.assign(s->components().begin(), s->components().end());
    return out;
  }
  std::vector<FactorySteam> puffs() const {
    std::vector<FactorySteam> out;
    if (const Storage<FactorySteam>* s = world.drawn_registry.find_storage<FactorySteam>()) {
      out.assign(s->components().begin(), s->components().end());
    }
    return out;
  }
};

TEST(BuildingDamage, FortBandsStartByHealthLostWithTheirBursts) {
  struct Case {
    const char* name;
    std::int32_t current;  // of 901: the fort counts 900, 100 a band
    bool first_running;
    std::size_t fireballs;
  };
  // With 401 of 901 left, 500 points are gone, five full bands of 100, and entry 0 starts. With
  // 402 left the loss is 499 and nothing starts.
  const std::vector<Case> cases = {
      {"full health", 901, false, 0}, {"a loss just short of 5/9", 402, false, 0}, {"a loss of 5/9", 401, true, 1}};
  for (const Case& c : cases) {
    DamageWorld w;
    const Entity fort = w.building(0, c.current, 901);
    w.steps(1);
    const BuildingDamageFx& fx = w.r.get<BuildingDamageFx>(fort);
    EXPECT_EQ(fx.health_reference, 900) << c.name;
    EXPECT_EQ(fx.states[0].running != 0, c.first_running) << c.name;
    ASSERT_EQ(w.fireballs().size(), c.fireballs) << c.name;
    ASSERT_EQ(w.puffs().size(), c.fireballs) << c.name;
    if (c.fireballs == 1) {
      // The first fort strip sits at (117, 36); bursts land 32 px higher.
      EXPECT_EQ(w.fireballs()[0].x, 500 + 117 + 16);
      EXPECT_EQ(w.fireballs()[0].y, 500 + 4 + 26);
      EXPECT_EQ(w.puffs()[0].x, 617);
      EXPECT_EQ(w.puffs()[0].y, 528);
    }
    w.steps(1);
    if (c.current == 901) {
      EXPECT_EQ(w.r.get<BuildingDamageFx>(fort).sprite_count, 0) << "a whole fort shows nothing";
    }
  }
}

TEST(BuildingDamage, FortBurnHealthOverridesTheHitPoints) {
  DamageWorld w;
  const Entity fort = w.building(1, 901, 901);
  // The Health component still says 901 of 901, so bands can run here only if the burn value is
  // the one read.
  w.r.emplace<FortBurnHealth>(fort, FortBurnHealth{100});
  w.steps(1);
  // A loss of 800: every band up to 8 runs.
  const BuildingDamageFx& fx = w.r.get<BuildingDamageFx>(fort);
  EXPECT_EQ(fx.previous_health, 100);
  // Only the first 32 entries are checked, those of bands up to 8; later entries need a larger
  // loss.
  EXPECT_TRUE(std::all_of(fx.states.begin(), fx.states.begin() + 32, [](const BuildingFxState& s) { return s.running != 0; }));
}

TEST(BuildingDamage, RepairStopsRunningBandsButFinishedStripsStayFinished) {
  DamageWorld w;
  const Entity radar = w.building(2, 40, 100);  // loss 60: bands 1 to 3 of 20
  // Twenty steps are enough for a nine-frame one-shot strip to play to its end while the looping
  // strips keep running.
  w.steps(20);
  // A reference into the registry, so the checks below see each later step without fetching the
  // component again.
  const BuildingDamageFx& fx = w.r.get<BuildingDamageFx>(radar);
  // Entries 1 and 6 are the radar's one-shot strips (391, nine frames) of bands 3 and 2.
  EXPECT_EQ(fx.states[1].finished, 1);
  EXPECT_EQ(fx.states[6].finished, 1);
  EXPECT_EQ(fx.states[0].running, 1);
  EXPECT_EQ(fx.states[2].running, 0) << "band 4 needs a loss of 80";
  w.r.get<Health>(radar).current = 100;
  w.steps(1);
  for (std::size_t i = 0; i < 20; ++i) {
    if (i == 1 || i == 6) {
      EXPECT_EQ(fx.states[i].finished, 1) << i;
    } else {
      EXPECT_EQ(fx.states[i].running, 0) << i;
    }
  }
  // Full health leaves nothing to draw, even though entries 1 and 6 still carry their finished
  // mark.
  EXPECT_EQ(fx.sprite_count, 0);
  w.r.get<Health>(radar).current = 40;
  w.steps(2);
  EXPECT_EQ(fx.states[0].running, 1) << "damaged again, the looping strips start again";
  EXPECT_EQ(fx.states[1].finished, 1);
}

TEST(BuildingDamage, DestroyedBuildingShowsOnlyItsDestroyedStrips) {
  DamageWorld w;
  const Entity radar = w.building(2, 0, 100);
  w.steps(1);
  // The count of nine matches the nine strips shown a step later, so the ordinary damage bands add
  // no bursts of their own at zero health.
  EXPECT_EQ(w.fireballs().size(), 9u) << "each destroyed-only strip starts with a fireball";
  EXPECT_TRUE(w.puffs().empty()) << "but without a puff";
  w.steps(1);
  const BuildingDamageFx& fx = w.r.get<BuildingDamageFx>(radar);
  EXPECT_EQ(fx.destroyed, 1);
  ASSERT_EQ(fx.sprite_count, 9);
  // A multiset because sprite 1573 appears five times; the comparison ignores the order of the
  // strips. Only the first entry's position is checked below.
  const std::multiset<std::int32_t> sprites = {1569, 1587, 1599, 391, 1573, 1573, 1573, 1573, 1573};
  std::multiset<std::int32_t> shown;
  for (std::int32_t i = 0; i < fx.sprite_count; ++i) shown.insert(fx.sprites[static_cast<std::size_t>(i)].sprite);
  EXPECT_EQ(shown, sprites);
  EXPECT_EQ(fx.sprites[0].x, 0);
  // Sprite positions are offsets from the building and may be negative, here -20.
  EXPECT_EQ(fx.sprites[0].y, 12 - 32);
}

TEST(BuildingDamage, BurstsKeepTheirFireballsWhenThePuffCapIsReached) {
  struct Case {
    std::size_t puffs, explosions;
    bool new_puff;
  };
  // The cap of 150 counts puffs and BuildingExplosion entities together: 100 + 50 blocks a new
  // puff, while 149 of either kind leaves room for one more. The fort at 401 of 901 makes exactly
  // one burst, and its fireball must appear in all four cases.
  for (const Case& c : std::vector<Case>{{150, 0, false}, {100, 50, false}, {149, 0, true}, {0, 149, true}}) {
    DamageWorld w;
    for (std::size_t i = 0; i < c.puffs; ++i) make_steam_puff(w.world, 0, 0, 0);
    for (std::size_t i = 0; i < c.explosions; ++i) w.r.emplace<BuildingExplosion>(w.r.create());
    w.building(0, 401, 901);
    w.steps(1);
    EXPECT_EQ(w.fireballs().size(), 1u) << c.puffs << "+" << c.explosions;
    EXPECT_EQ(w.puffs().size(), c.puffs + (c.new_puff ? 1 : 0)) << c.puffs << "+" << c.explosions;
  }
}

TEST(BuildingDamage, UpkeepTracksKindAndReference) {
  DamageWorld w;
  // The fort's reference is its maximum less one, 501 giving 500, while the bay's 300 is taken as
  // it is. The bridge, kind 6, gets no BuildingDamageFx at all.
  const Entity fort = w.building(0, 10, 501);
  const Entity bay = w.building(3, 10, 300);
  const Entity bridge = w.building(6, 10, 600);
  w.steps(1);
  EXPECT_EQ(w.r.get<BuildingDamageFx>(fort).health_reference, 500);
  EXPECT_EQ(w.r.get<BuildingDamageFx>(bay).health_reference, 300);
  EXPECT_EQ(w.r.get<BuildingDamageFx>(bay).kind, 3);
  EXPECT_FALSE(w.r.all_of<BuildingDamageFx>(bridge));
}

TEST(BuildingDamage, PuffsRiseThroughThreeStagesAndGo) {
  struct Seen {
    int after;
    std::int32_t stage, x, y;
    std::uint8_t done;
  };
  // The first number is the total of steps since the puff was made. From step 10 to step 25 y
  // falls from 166 to 136, 2 pixels a step, while between steps 2 and 10 it falls 32, twice as
  // fast.
  const std::vector<Seen> seen = {{1, 0, 100, 200, 0}, {2, 0, 100, 198, 0}, {10, 1, 92, 166, 0},
                                  {13, 2, 92, 160, 0}, {25, 2, 92, 136, 1}};
  DamageWorld w;
  const Entity p = make_steam_puff(w.world, 100, 200, 2);
  int done_steps = 0;
  for (const Seen& s : seen) {
    // Runs only the steps still lacking, 1, 1, 8, 3 and 12, to reach the total in the table.
    w.steps(s.after - done_steps);
    done_steps = s.after;
    const FactorySteam& f = w.world.drawn_registry.get<FactorySteam>(p);
    EXPECT_EQ(f.stage, s.stage) << s.after;
    EXPECT_EQ(f.x, s.x) << s.after;
    EXPECT_EQ(f.y, s.y) << s.after;
    EXPECT_EQ(f.done, s.done) << s.after;
  }
  // The step that sets done leaves the puff in place; the next one removes it.
  w.steps(1);
  EXPECT_FALSE(w.world.drawn_registry.valid(p));
}

TEST(BuildingDamage, PuffsGrowOnlyAtDetailTwoAndAbove) {
  // Sprite 2378 (a variant-1 puff) as an 8 x 8 square: only square frames can be enlarged.
  fixtures::SpriteBankBuilder builder;
  builder.test_palette().tiny_records(2420).solid_at(2378, 8, 1, 5);
  test::SoftwareCanvas canvas{16, 16};
  DSprites bank;
  ASSERT_TRUE(bank.load_bytes("TEST.RSC", builder.build()));
  bank.renderer = canvas.renderer();
  set_native_sprite_bank(&bank);
  struct Case {
    std::int32_t detail, x;
  };
  // Tiny 8 px pictures: at frame counter 6 a grown puff is drawn one pixel further left.
  for (const Case& c : std::vector<Case>{{0, 100}, {1, 100}, {2, 99}, {3, 99}}) {
    DamageWorld w;
    w.world.fx_detail = c.detail;
    const Entity p = make_steam_puff(w.world, 100, 200, 1);
    // The first step shows counter 0, so seven steps reach counter 6.
    w.steps(7);
    EXPECT_EQ(w.world.drawn_registry.get<Transform>(p).x, c.x) << c.detail;
    // Proves that a picture was really set, so an x of 100 means the puff was not enlarged rather
    // than not drawn.
    EXPECT_NE(w.world.drawn_registry.get<Sprite>(p).texture, nullptr) << c.detail;
  }
  // The global pointer is cleared before the local bank goes out of scope, or later tests would
  // reach a dead object. The textures are destroyed while the canvas that owns their renderer is
  // still alive.
  set_native_sprite_bank(nullptr);
  bank.destroy_all_textures();
}

TEST(BuildingDamage, ClockStepsAt17Point5HzAndDrivesFactoriesWithoutDosData) {
  struct Case {
    std::vector<float> elapsed;
    bool legacy;
    std::uint8_t phase;
    bool animated;
  };
  // At 17.5 steps a second, 0.1 s is 1.75 steps: the first call runs one and carries 0.75, the
  // second reaches 2.5 and runs two. Zero time runs no step, so even with the flag set the factory
  // gets no animation.
  const std::vector<Case> cases = {
      {{kStep, kStep, kStep}, true, 1, true},
      {{0.1f, 0.1f}, true, 1, true},   // 1.75 then 3.5 steps: three run, half a step waits
      {{0.1f}, false, 1, false},
      {{0.0f, 0.0f}, true, 0, false},
  };
  for (const Case& c : cases) {
    DamageWorld w;
    const Entity factory = w.building(4, 100, 100);
    Production busy;
    busy.active = 1;
    busy.rate = 26.0f;
    w.r.emplace<Production>(factory, busy);
    for (const float dt : c.elapsed) run_building_damage_fx_pass(w.world, dt, c.legacy);
    const FactoryEffectClock& clock = w.r.ctx().get<FactoryEffectClock>();
    EXPECT_EQ(clock.phase, c.phase);
    EXPECT_EQ(w.r.all_of<FactoryAnimation>(factory), c.animated);
  }
  DamageWorld w;
  run_building_damage_fx_pass(w.world, 0.1f, true);
  run_building_damage_fx_pass(w.world, 0.1f, true);
  // The accumulator counts steps, not seconds: 3.5 steps came in, three ran, and 0.5 is left.
  EXPECT_NEAR(w.r.ctx().get<FactoryEffectClock>().accumulator, 0.5, 1e-5);
}

}  // namespace
}  // namespace vorn
