// Ageing of the vehicle effect slots with their drawn sprites, the smoke puffs, and the native
// exhaust of a world without DOS map data. Headless: no sprite bank, so no textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/vehicle_effects.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/components/vehicle_effect_records.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

DosVehicleEffectSlot& ground(World& w, std::size_t i) { return vehicle_effects(w).slots[i]; }
DosVehicleEffectSlot& smoke(World& w, std::size_t i) { return vehicle_effects(w).slots[kGroundEffectSlots + i]; }

struct DosEffectsWorld {
  World world;
  DosEffectsWorld() { test::make_dos_world(world, 32, 32, 0); }
  // One effects call of the given selector at DOS pass `pass`.
  void pass(std::uint32_t pass, std::uint32_t selector) {
    world.dos_pass = pass;
    run_vehicle_effects_pass(world, selector);
  }
};

TEST(VehicleEffectsPass, GroundMarksAgeOnOddPassesAndSmokeOnEven) {
  struct Case {
    std::uint32_t selector, pass;
    bool ages;
  };
  for (const Case c : {Case{1, 2, false}, Case{1, 3, true}, Case{0, 2, true}, Case{0, 3, false}}) {
    DosEffectsWorld f;
    ground(f.world, 0) = {40, 50, 20, 3};  // dust
    smoke(f.world, 0) = {60, 70, 0, 1};    // type 0
    f.pass(c.pass, c.selector);
    const bool ground_aged = ground(f.world, 0).age != 20;
    const bool smoke_aged = smoke(f.world, 0).age != 0;
    EXPECT_EQ(c.selector == 1 ? ground_aged : smoke_aged, c.ages) << c.selector << " " << c.pass;
    EXPECT_FALSE(c.selector == 1 ? smoke_aged : ground_aged) << c.selector << " " << c.pass;
  }
}

TEST(VehicleEffectsPass, DriftMarksLiveByTheTerrainSet) {
  struct Case {
    std::int32_t terrain_set;
    int life;
  };
  // Set 4 keeps tracks a call longer; sets outside 0..4 read as set 3.
  for (const Case c : {Case{0, 5}, Case{3, 5}, Case{4, 6}, Case{9, 5}, Case{-1, 5}}) {
    DosEffectsWorld f;
    f.world.terrain_index = c.terrain_set;
    ground(f.world, 7) = {100, -100, 0x80, 2};  // a drift mark heading west
    int calls = 0;
    while (ground(f.world, 7).x != -1 && calls < 20) {
      f.pass(2 * static_cast<std::uint32_t>(calls) + 1, 1);
      ++calls;
    }
    EXPECT_EQ(calls, c.life) << c.terrain_set;
  }
}

TEST(VehicleEffectsPass, DriftMarksMoveAndKeepTheirAgeBit) {
  DosEffectsWorld f;
  ground(f.world, 0) = {100, -100, 0x80, 3};  // drift step of direction 3: (-1, -1)
  f.pass(1, 1);
  EXPECT_EQ(ground(f.world, 0).x, 99);
  EXPECT_EQ(ground(f.world, 0).y, -99);  // drawn at y 99: one pixel up
  EXPECT_EQ(ground(f.world, 0).age, 0x81);
}

TEST(VehicleEffectsPass, MarksAndPuffsRunOutOfAge) {
  struct Case {
    const char* name;
    bool is_smoke;
    DosVehicleEffectSlot slot;
    int life;  // advancing calls until the slot is free
  };
  const Case cases[] = {
      {"burn mark", false, {10, 10, 3, 0x82}, 3},
      {"dust mark", false, {10, 10, 2, 0x43}, 3},
      {"type 0 puff", true, {10, 10, 0, 2}, 7},
      {"type 1 puff", true, {10, -10, 0, 2}, 6},
      {"type 2 puff", true, {10, 10, 0, 0x82}, 6},
  };
  for (const Case& c : cases) {
    DosEffectsWorld f;
    DosVehicleEffectSlot& s = c.is_smoke ? smoke(f.world, 0) : ground(f.world, 0);
    s = c.slot;
    int calls = 0;
    while (s.x != -1 && calls < 300) {
      f.pass(c.is_smoke ? 2 * static_cast<std::uint32_t>(calls) : 2 * static_cast<std::uint32_t>(calls) + 1,
             c.is_smoke ? 0 : 1);
      ++calls;
      if (std::string(c.name) == "type 1 puff" && calls == 4) {
        // At age 4 the puff turns type 0 at age 5.
        EXPECT_EQ(s.age, 5);
        EXPECT_EQ(s.y, 10);
      }
    }
    EXPECT_EQ(calls, c.life) << c.name;
  }
}

TEST(VehicleEffectsPass, TypeTwoPuffsDriftWithTheirDirection) {
  DosEffectsWorld f;
  smoke(f.world, 3) = {50, 50, 0, 0x80 | 6};  // drift (2, -2)
  f.pass(0, 0);
  EXPECT_EQ(smoke(f.world, 3).x, 52);
  EXPECT_EQ(smoke(f.world, 3).y, 48);
  EXPECT_EQ(smoke(f.world, 3).age, 1);
}

TEST(VehicleEffectsPass, EachSlotKeepsOneDrawnSprite) {
  DosEffectsWorld f;
  const std::size_t simulation_entities = f.world.registry.alive();
  ground(f.world, 0) = {10, -20, 0, 0};  // drift: raised
  ground(f.world, 1) = {30, 40, 9, 0x80};  // burn: on the ground
  f.pass(3, 1);
  Registry& drawn = f.world.drawn_registry;
  const DosVehicleEffectSprites& sprites = drawn.ctx().get<DosVehicleEffectSprites>();
  ASSERT_NE(sprites.ids[0], -1);
  ASSERT_NE(sprites.ids[1], -1);
  EXPECT_EQ(sprites.ids[2], -1);
  const Entity drift{static_cast<std::uint32_t>(sprites.ids[0])};
  const Entity burn{static_cast<std::uint32_t>(sprites.ids[1])};
  EXPECT_EQ(drawn.get<DosVehicleEffectVisual>(drift).raised, 1);
  EXPECT_EQ(drawn.get<Sprite>(drift).z, 20);
  EXPECT_EQ(drawn.get<Transform>(drift).y, 20);
  EXPECT_EQ(drawn.get<DosVehicleEffectVisual>(burn).raised, 0);
  EXPECT_EQ(drawn.get<Sprite>(burn).z, -1);
  EXPECT_EQ(drawn.get<Sprite>(burn).texture, nullptr);  // no sprite bank
  // The simulation's own entities are untouched.
  EXPECT_EQ(f.world.registry.alive(), simulation_entities);

  // A freed slot keeps its sprite entity, which a new mark in that slot takes up again.
  ground(f.world, 0).x = -1;
  f.pass(5, 1);
  EXPECT_TRUE(drawn.valid(drift));
  ground(f.world, 0) = {12, 20, 50, 0};
  f.pass(7, 1);
  EXPECT_EQ(drawn.ctx().get<DosVehicleEffectSprites>().ids[0], static_cast<std::int32_t>(to_integral(drift)));
  EXPECT_EQ(drawn.get<DosVehicleEffectVisual>(drift).raised, 0);
}

TEST(VehicleEffectsPass, ABurningItemPuffsIntoTheFirstFreeSmokeSlot) {
  DosEffectsWorld f;
  smoke(f.world, 0).x = 5;
  update_vehicle_effect_slot(f.world, 70, 80);
  const DosVehicleEffectSlot s = smoke(f.world, 1);
  EXPECT_EQ(s.x, 70);
  EXPECT_EQ(s.y, 80);
  EXPECT_EQ(s.age, 4);
  EXPECT_EQ(s.style, 0);
  for (std::size_t i = 0; i < kSmokeEffectSlots; ++i) smoke(f.world, i).x = 1;
  update_vehicle_effect_slot(f.world, 1, 2);  // full: nothing
  EXPECT_EQ(smoke(f.world, 1).x, 1);
}

TEST(VehicleEffectsGround, AnUnknownKindLeavesAJeepsMarks) {
  std::vector<DosVehicleEffectSlot> marks[2];
  for (int run = 0; run < 2; ++run) {
    World world;
    test::make_dos_world(world, 64, 64, 0);
    const Entity v = test::make_armed(world, 300, 300, 1, test::UnitKind::kVehicle, run == 0 ? 0 : 7);
    world.registry.emplace<Animation>(v);
    world.registry.emplace<DosActorSlot>(v);
    world.registry.get<Heading>(v).direction = 3;
    for (int turn = 0; turn < 12; ++turn) {
      Transform& t = world.registry.get<Transform>(v);
      const Transform start = t;
      t.x += 2;
      emit_vehicle_ground_effects(world, v, start.x, start.y);
    }
    const DosVehicleEffects& fx = vehicle_effects(world);
    marks[run].assign(fx.slots.begin(), fx.slots.end());
  }
  auto same = [](const DosVehicleEffectSlot& a, const DosVehicleEffectSlot& b) {
    return a.x == b.x && a.y == b.y && a.age == b.age && a.style == b.style;
  };
  EXPECT_TRUE(std::equal(marks[0].begin(), marks[0].end(), marks[1].begin(), same));
  EXPECT_TRUE(std::any_of(marks[0].begin(), marks[0].end(), [](const auto& s) { return s.x != -1; }));
}

TEST(VehicleEffectsGround, SmokeDoesNotRiseFromWater) {
  World world;
  test::make_dos_world(world, 32, 32, 30);
  DosVehicleEffects& fx = vehicle_effects(world);
  const VehicleEffectView view{world, fx, 1, 0, 100, 100};
  EXPECT_FALSE(spawn_smoke_puff(view, 0, 0, false).has_value());
  world.dos_map.assign(world.dos_map.size(), 0);
  EXPECT_EQ(spawn_smoke_puff(view, 1, 1, false), kGroundEffectSlots);
  EXPECT_EQ(fx.slots[kGroundEffectSlots].y, -(100 + 17));  // type 1: y negated
  // A jeep has no second exhaust, and a heavy tank's paired puff uses the light tank's offsets.
  const VehicleEffectView jeep{world, fx, 0, 0, 100, 100};
  EXPECT_FALSE(spawn_smoke_puff(jeep, 0, 1, false).has_value());
  const VehicleEffectView heavy{world, fx, 3, 0, 100, 100};
  const auto at = spawn_smoke_puff(heavy, 2, 0, true);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(fx.slots[*at].x, 100 - 3);
  EXPECT_EQ(fx.slots[*at].style, 0x80);
}

// The native exhaust: a vehicle on a world without DOS map data.
struct NativeWorld {
  World world;
  Entity vehicle(std::uint8_t kind, std::int32_t health, bool moving = true) {
    const Entity e = test::make_armed(world, 200, 200, 1, test::UnitKind::kVehicle, kind);
    world.registry.get<Health>(e) = Health{health, 100};
    world.registry.get<Heading>(e).direction = 0;  // d = 2
    if (moving) world.registry.get<Velocity>(e) = Velocity{10.0f, 0.0f};
    return e;
  }
  // One exhaust step and the types of the puffs it made.
  std::vector<int> step() {
    const std::size_t before = puffs().size();
    run_exhaust_pass(world, 1.0f / 17.5f);
    std::vector<int> made;
    const std::vector<NativeExhaust> now = puffs();
    for (std::size_t i = before; i < now.size(); ++i) made.push_back(now[i].type);
    return made;
  }
  std::vector<NativeExhaust> puffs() {
    std::vector<NativeExhaust> out;
    if (const Storage<NativeExhaust>* s = world.drawn_registry.find_storage<NativeExhaust>()) {
      out.assign(s->components().begin(), s->components().end());
    }
    return out;
  }
};

TEST(NativeExhaust, AJeepPuffsEveryFourthStepAndAStandingVehicleNever) {
  NativeWorld f;
  const Entity jeep = f.vehicle(0, 100);
  f.vehicle(0, 5, false);  // standing, and badly damaged
  std::vector<std::size_t> counts;
  for (int i = 0; i < 8; ++i) counts.push_back(f.step().size());
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(f.world.registry.get<VehicleEffectEmitter>(jeep).counter, 0);
}

TEST(NativeExhaust, DamageSmokeByHealth) {
  struct Case {
    std::int32_t health;
    std::set<int> types;  // the puff types seen over many steps
  };
  const Case cases[] = {{81, {}}, {50, {0}}, {30, {1}}, {10, {1, 2}}};
  for (const Case& c : cases) {
    NativeWorld f;
    f.vehicle(4, c.health);  // a carrier: no rhythm puffs of its own
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
      for (const int t : f.step()) seen.insert(t);
      // Keep the cap of twenty puffs out of the way.
      f.world.drawn_registry.clear<NativeExhaust>();
    }
    EXPECT_EQ(seen, c.types) << c.health;
  }
}

TEST(NativeExhaust, PuffsAgeOnEvenStepsAndTurnFromTypeOne) {
  NativeWorld f;
  exhaust_step(f.world, 1, 2, 100, 100, 1, 0);
  ASSERT_EQ(f.puffs().size(), 1u);
  EXPECT_EQ(f.puffs()[0].x, 100 - 24);
  std::vector<int> ages;
  for (int i = 0; i < 12 && !f.puffs().empty(); ++i) {
    run_exhaust_pass(f.world, 1.0f / 17.5f);
    if (!f.puffs().empty()) ages.push_back(f.puffs()[0].age * 10 + f.puffs()[0].type);
  }
  // Steps 1, 2, ...: ages grow on even steps; at age 4 type 1 becomes type 0 at age 5; done at 7,
  // and destroyed on the step after.
  EXPECT_EQ(ages, (std::vector<int>{1, 11, 11, 21, 21, 31, 31, 50, 50, 60, 60, 70}));
}

TEST(NativeExhaust, AtMostTwentyPuffs) {
  NativeWorld f;
  for (int i = 0; i < 25; ++i) exhaust_step(f.world, 1, 0, 100, 100, 0, 0);
  EXPECT_EQ(f.puffs().size(), 20u);
  EXPECT_EQ(f.world.registry.alive(), 0u);
}

}  // namespace
}  // namespace vorn
