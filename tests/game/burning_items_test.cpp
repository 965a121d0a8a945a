// Burning items: the flame cadence by item kind, the strength of a flare inside buildings, whom a
// flare hurts, how long the fuel lasts, and a bridge under the fire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/ambient/burning_items.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/pass_suffix.hpp"
#include "game/dos_world_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;
using test::UnitKind;

// Sets up burning items by hand and checks what their flares do to units, buildings, bridges and
// their own fuel. The cadence test runs the whole pass suffix and finds flares by their smoke draw
// in the trace; the damage and fuel tests call `run_burning_items` directly, where four calls make
// one flare for an item of kind 71. Flare damage comes from the `DosFlameDamage` context record,
// which has to be in place before those calls. `flare_strength_at` is also tested alone, since it
// decides how much of that damage is left inside a building.
constexpr unsigned kSmokeDraw = 303043;  // one per flare
constexpr std::int32_t kItemX = 400;
constexpr std::int32_t kItemY = 400;

// A burning item as a landed flame leaves it: nobody's item to walk to.
Entity burning_item(World& world, std::uint8_t kind, std::uint8_t fuel, std::uint8_t team = 1,
                    std::int32_t x = kItemX, std::int32_t y = kItemY, std::int32_t slot = 0) {
  Registry& r = world.registry;
  const Entity e = r.create();
  DosItem item;
  item.slot = slot;
  item.kind = kind;
  item.x = x;
  item.y = y;
  item.team_code = 0;
  r.emplace<DosItem>(e, item);
  // The flame starts at frame 0, so the first flare comes only at the end of a full cycle.
  r.emplace<DosFlame>(e, DosFlame{0, fuel, team});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Sprite>(e);
  return e;
}

// Enters a unit in the 16 x 16 grid of 128-pixel cells, row times 16 plus column: (400, 400) goes
// to 3 * 16 + 3 = 51. The entity needs its `Transform` first, and x has to stay below 2048,
// because only the row is masked to 0..15.
void bucket(World& world, Entity e) {
  const Transform& t = world.registry.get<Transform>(e);
  world.registry.ctx().emplace<DosRobotBuckets>().buckets[((t.y >> 7) & 15) * 16 + (t.x >> 7)].push_back(e);
}

// The passes of the suffix, `count` of them from pass 0, that made a flare.
std::vector<std::uint32_t> flare_passes(World& world, std::uint32_t count) {
  std::vector<std::uint32_t> out;
  // The capture has to exist before the first pass, or the early flares would be missing from the
  // result.
  test::TraceCapture trace(world);
  for (std::uint32_t pass = 0; pass < count; ++pass) {
    // Nothing else in this loop advances the pass numbers, so both are set by hand before each
    // run.
    world.dos_pass = pass;
    world.trace_pass = pass;
    run_pass_suffix(world, 4.0f / 70.0f);
  }
  for (const test::TraceLine& line : trace.lines()) {
    if (line.site == kSmokeDraw) out.push_back(line.pass);
  }
  return out;
}

TEST(BurningItems, AFlameFlaresOnceACycleOfEvenPassesAndOddPassesChangeNothing) {
  struct Case {
    std::uint8_t kind;
    std::vector<std::uint32_t> flares;  // passes 0..47
  };
  // Kinds 71 and 74 flare on every fourth even pass (0, 2, 4, 6 gives pass 6, then 8 passes
  // apart). The other three kinds need six even passes, so they start at 10 and repeat every 12.
  const Case cases[] = {
      {76, {10, 22, 34, 46}},
      {72, {10, 22, 34, 46}},
      {77, {10, 22, 34, 46}},
      {71, {6, 14, 22, 30, 38, 46}},
      {74, {6, 14, 22, 30, 38, 46}},
  };
  for (const Case& c : cases) {
    CombatWorld w;
    // Fuel 127 never runs out, so the item outlasts all the flares of the 48 passes.
    const Entity item = burning_item(w.world, c.kind, 127);
    EXPECT_EQ(flare_passes(w.world, 48), c.flares) << int(c.kind);
    const std::uint8_t frame = w.r.get<DosFlame>(item).frame;
    // Pass 48 is left out on purpose: it is even and would move the flame on, while 49 shows an
    // odd pass by itself.
    w.world.dos_pass = 49;
    run_pass_suffix(w.world, 4.0f / 70.0f);
    EXPECT_EQ(w.r.get<DosFlame>(item).frame, frame) << "an odd pass leaves the flame alone";
  }
}

TEST(BurningItems, AFlareInsideALiveBuildingIsWeakened) {
  enum Where { kNone, kRadar, kRadarEdge, kRadarOutside, kBigFortRecord, kDeadRadar, kBridge, kFort, kFallenFort };
  struct Case {
    Where where;
    std::int32_t strength;
    std::int32_t expected;
  };
  // Weakening is an integer halving that rounds down: 3 becomes 1 and 9 becomes 4. A building
  // numbered 35, a building at 0 health and a fallen fort leave the strength whole.
  const Case cases[] = {
      {kNone, 10, 10},         {kRadar, 3, 1},   {kRadar, 10, 5}, {kRadar, 4, 2},       {kRadarEdge, 10, 5},
      {kRadarOutside, 10, 10}, {kBigFortRecord, 10, 10},          {kDeadRadar, 10, 10}, {kBridge, 9, 4},
      {kFort, 2, 1},           {kFallenFort, 9, 9},
  };
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity b = w.r.create();
    w.r.emplace<Health>(b, Health{c.where == kDeadRadar ? 0 : 100, 100});
    Building& building = w.r.emplace<Building>(b);
    building.kind = 2;
    building.record = c.where == kBigFortRecord ? 35 : 0;
    // The radar's area runs from (300, 300) to (364, 348), bounds included.
    w.r.emplace<Transform>(b, Transform{300, 300});
    std::int32_t x = 320;
    std::int32_t y = 320;
    if (c.where == kRadarEdge) x = 364, y = 348;
    if (c.where == kRadarOutside) x = 365;
    // The reference `building` is no longer valid after this, which is fine only because `kNone`
    // enters none of the branches below.
    if (c.where == kNone) w.r.destroy(b);
    if (c.where == kBridge || c.where == kFort || c.where == kFallenFort) {
      building.kind = 0;  // only the bridge footprint or the fort box can hold the point
      x = 500;
      y = 510;
    }
    if (c.where == kBridge) {
      w.r.emplace<BridgeState>(b);
      w.r.emplace<TileFootprint>(b, TileFootprint{31, 31, 1, 1});  // (496, 496) to (512, 512)
    }
    if (c.where == kFort || c.where == kFallenFort) {
      // The fort's box is placed from the producer's (400, 400), not from the `Transform` at (300,
      // 300); the point (500, 510) lies within it.
      w.r.emplace<DosProducer>(b, DosProducer{400, 400});
      DosPseudoFort fort;
      fort.health = 5;
      // Both fort cases keep health 5, so the flag alone makes the difference between 2 / 2 = 1
      // and an unweakened 9.
      fort.flags = c.where == kFallenFort ? 1 : 0;
      w.r.emplace<DosPseudoFort>(b, fort);
    }
    EXPECT_EQ(flare_strength_at(w.world, x, y, c.strength), c.expected) << int(c.where) << " " << c.strength;
  }
}

TEST(BurningItems, AFlareHurtsUnitsOfOtherTeamsStandingInTheFire) {
  enum Unit { kEnemyRobot, kOwnRobot, kShieldedRobot, kEnemyTank, kFrailRobot, kFarRobot };
  struct Case {
    Unit unit;
    bool in_radar;
    std::int32_t strength;
    std::int32_t health_after;
  };
  const Case cases[] = {
      {kEnemyRobot, false, 10, 90}, {kEnemyRobot, true, 10, 95}, {kEnemyRobot, true, 3, 99},
      {kOwnRobot, false, 10, 100},  {kShieldedRobot, false, 10, 100}, {kEnemyTank, false, 10, 90},
      {kFarRobot, false, 10, 100},  {kFrailRobot, false, 10, 0},
  };
  for (const Case& c : cases) {
    CombatWorld w;
    w.r.ctx().emplace<DosFlameDamage>().damage = static_cast<std::uint8_t>(c.strength);
    if (c.in_radar) {
      const Entity radar = w.r.create();
      w.r.emplace<Building>(radar).kind = 2;
      // The radar spans (390, 390) to (454, 438) and so covers both the item and the unit.
      // Strength 10 then costs 5 health and strength 3 costs 1.
      w.r.emplace<Transform>(radar, Transform{kItemX - 10, kItemY - 10});
      w.r.emplace<Health>(radar, Health{1000, 1000});
    }
    const std::uint8_t team = c.unit == kOwnRobot ? 1 : 2;
    // x = 417 is still in the same 128-pixel bucket as 400, so it is the distance that spares this
    // robot, not a missing bucket entry.
    const std::int32_t x = c.unit == kFarRobot ? kItemX + 17 : kItemX;
    const Entity unit = make_armed(w.world, x, kItemY, team, c.unit == kEnemyTank ? UnitKind::kVehicle : UnitKind::kRobot,
                                   c.unit == kEnemyTank ? 3 : 0, 5);
    if (c.unit == kFrailRobot) w.r.get<Health>(unit).current = 5;
    if (c.unit == kShieldedRobot) w.r.emplace<DosExitShield>(unit).shielded = 1;
    bucket(w.world, unit);
    burning_item(w.world, 71, 127, 1);
    for (int i = 0; i < 4; ++i) run_burning_items(w.world);  // one flare
    if (c.unit == kFrailRobot) {
      // Either outcome counts as death: the entity is already gone, or it remains with a
      // `DosFlameDeath`. The checks below need a living unit, hence the `continue`.
      EXPECT_TRUE(!w.r.valid(unit) || w.r.all_of<DosFlameDeath>(unit)) << "burnt to death";
      continue;
    }
    EXPECT_EQ(w.r.get<Health>(unit).current, c.health_after) << int(c.unit) << " " << c.in_radar;
    const SquadTimers* alert = w.r.try_get<SquadTimers>(unit);
    const bool alerted = alert != nullptr && alert->alert > 0.0f;
    // The shielded robot is expected to be alerted although it loses no health; a teammate of the
    // fire and a robot out of reach are not.
    EXPECT_EQ(alerted, c.unit != kOwnRobot && c.unit != kFarRobot) << int(c.unit);
  }
}

TEST(BurningItems, FuelLastsItsEighthsOfFlaresAndOneHundredTwentySevenForEver) {
  struct Case {
    std::uint8_t fuel;
    int flares_survived;  // -1: never goes out
  };
  // The flares survived are the fuel divided by 8, rounded down: 15 gives 1 and 126 gives 15. Only
  // 127 is exempt.
  const Case cases[] = {{127, -1}, {7, 0}, {0, 0}, {8, 1}, {15, 1}, {16, 2}, {126, 15}};
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity item = burning_item(w.world, 71, c.fuel);
    int flares = 0;
    // The longest finite fuel, 126, goes out on its 16th flare, so an item still there after 20
    // counts as everlasting.
    while (w.r.valid(item) && flares < 20) {
      for (int i = 0; i < 4; ++i) run_burning_items(w.world);
      ++flares;
    }
    // The flare on which the item disappears is not one it survived, hence the minus one: fuel 8
    // ends the loop with `flares` at 2 and yields 1.
    EXPECT_EQ(w.r.valid(item) ? -1 : flares - 1, c.flares_survived) << int(c.fuel);
  }
}

TEST(BurningItems, AFireOnABridgeBurnsTheBridge) {
  CombatWorld w;
  // The bridge deck under the flare's probe point (item + (16, 26)).
  for (std::uint32_t ty = 25; ty <= 28; ++ty) {
    // The map is indexed as row times 128 plus column, and these loops fill the same 4 x 4 tiles
    // that the bridge's footprint covers.
    for (std::uint32_t tx = 24; tx <= 27; ++tx) w.world.dos_map[ty * 128 + tx] = 23;
  }
  const Entity bridge = w.r.create();
  w.r.emplace<BridgeState>(bridge);
  w.r.emplace<TileFootprint>(bridge, TileFootprint{24, 25, 4, 4});
  w.r.emplace<Health>(bridge, Health{100, 100});
  w.r.emplace<Building>(bridge).kind = 6;
  w.r.emplace<Transform>(bridge, Transform{24 * 16, 25 * 16});
  w.r.ctx().emplace<DosFlameDamage>().damage = 6;
  // The item at (388, 400) puts the probe at (404, 426), which is tile (25, 26), well inside the
  // deck.
  burning_item(w.world, 71, 127, 1, 24 * 16 + 4, 25 * 16);
  for (int i = 0; i < 4; ++i) run_burning_items(w.world);
  // Inside the bridge's own footprint the flare is weakened to 6 / 2.
  EXPECT_EQ(w.r.get<Health>(bridge).current, 97);
}

}  // namespace
}  // namespace vorn
