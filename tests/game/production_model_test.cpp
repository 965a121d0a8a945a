// The production cost model: robot and item prices from ROBOTS.DAT and MULT.DAT, build times,
// the HUD's cycling through buildable items and the tier choices of factories, forts and gun sites.
#include <gtest/gtest.h>

#include <vector>

#include "dos/tables/current_unit_tables.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "world/components/structure_components.hpp"
#include "game/units/production_model.hpp"

namespace vorn {
namespace {

using fixtures::RobotSpec;
using fixtures::UnitSpec;
using fixtures::WeaponSpec;

constexpr std::uint8_t X = 255;  // an unused multiplier

// MULT.DAT with every multiplier unused except the blocks of weapon classes 0, 1 and 2.
std::vector<std::uint8_t> test_mult() {
  std::vector<std::uint8_t> m(608, X);
  const std::uint8_t r0[7] = {1, 2, X, 1, 1, X, 1};
  const std::uint8_t w0[11] = {1, X, 1, 2, 1, 1, 1, X, X, X, 3};
  const std::uint8_t r1[7] = {1, X, X, X, X, X, X};
  const std::uint8_t w1[11] = {X, X, X, 1, X, X, X, X, X, X, 3};
  const std::uint8_t r2[7] = {1, X, X, X, X, X, X};
  const std::uint8_t w2[11] = {X, X, X, 1, X, X, X, X, X, X, 1};
  std::copy(std::begin(r0), std::end(r0), m.begin() + mult_robot_block(0));
  std::copy(std::begin(w0), std::end(w0), m.begin() + mult_weapon_block(0));
  std::copy(std::begin(r1), std::end(r1), m.begin() + mult_robot_block(1));
  std::copy(std::begin(w1), std::end(w1), m.begin() + mult_weapon_block(1));
  std::copy(std::begin(r2), std::end(r2), m.begin() + mult_robot_block(2));
  std::copy(std::begin(w2), std::end(w2), m.begin() + mult_weapon_block(2));
  return m;
}

// Robot costs with test_mult(): 0 → 156 (class 0), 1 → 160 (class 1), 2 → 25 (class 2),
// 3 → 0 (class 19), 4 → 0 (undefined weapon), 5 → 114 (class 0, all statistics 0).
void install(const std::vector<UnitSpec>& units, std::vector<std::uint8_t> mult = test_mult()) {
  std::vector<RobotSpec> robots = {
      RobotSpec{"alpha", 0, {10, 20, 30, 40, 50, 60}, 70},
      RobotSpec{"crew", 1, {10, 0, 0, 0, 0, 0}},
      RobotSpec{"gunner", 2, {5, 0, 0, 0, 0, 0}},
      RobotSpec{"odd", 3},
      RobotSpec{"broken", 4},
      RobotSpec{"light", 0, {0, 0, 0, 0, 0, 0}},
  };
  std::vector<WeaponSpec> weapons(5);
  weapons[0] = WeaponSpec{true, 0, "rifle", 100, 7, 50, 9, 3, 2, {1, 2, 3, 4}};
  weapons[1] = WeaponSpec{true, 1, "cannon", 0, 50};
  weapons[2] = WeaponSpec{true, 2, "shell", 0, 20};
  weapons[3] = WeaponSpec{true, 19, "odd", 0, 20};
  weapons[4] = WeaponSpec{false, 0, ""};
  set_current_unit_tables(parse_robots_dat(fixtures::robots_dat(robots, units, weapons)), std::move(mult));
}

// A 19-slot unit list with the given slots filled.
std::vector<UnitSpec> units_with(std::initializer_list<std::pair<int, UnitSpec>> slots) {
  std::vector<UnitSpec> units(19, UnitSpec{false, "", {}});
  for (const auto& [slot, spec] : slots) units[static_cast<std::size_t>(slot)] = spec;
  return units;
}

UnitSpec unit(std::vector<std::uint16_t> members, std::uint16_t tiers, std::uint8_t attr_75 = 0) {
  return UnitSpec{true, "unit", std::move(members), 0, tiers, attr_75};
}

Building building(std::uint8_t kind, std::uint8_t level = 0, std::int32_t value = 0) {
  Building b;
  b.kind = kind;
  b.level = level;
  b.value = value;
  return b;
}

class ProductionModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_current_unit_tables();
    set_production_build_rate(1);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(ProductionModelTest, ItemsAndUnitRecordsTranslateBothWays) {
  struct Case {
    PackedProductionItem item;
    std::int32_t unit;
  };
  for (const Case c : {Case{pack_production_item(0, 255, 0), 255}, Case{pack_production_item(0, 0, 1), 14},
                       Case{pack_production_item(0, 3, 1), 8}, Case{pack_production_item(0, 9, 1), 0},
                       Case{pack_production_item(1, 2, 1), 0},  // the gun test comes first
                       Case{pack_production_item(1, 6, 0), 16}, Case{pack_production_item(1, 0, 0), 11},
                       Case{pack_production_item(1, 7, 0), 11}, Case{pack_production_item(0, 5, 0), 18},
                       Case{pack_production_item(0, 0, 0), 2}, Case{pack_production_item(0, 6, 0), 2}}) {
    EXPECT_EQ(production_item_unit_record(c.item), c.unit) << std::hex << c.item;
  }
  for (std::int32_t u = 0; u <= 18; ++u) {
    const PackedProductionItem item = unit_record_production_item(u);
    if (u == 12 || u == 15) {
      EXPECT_EQ(production_item_valid(item), 0) << u;
      continue;
    }
    EXPECT_EQ(production_item_valid(item), 1) << u;
    EXPECT_EQ(production_item_unit_record(item), u) << u;
  }
  EXPECT_EQ(unit_record_production_item(19), 0u);
  EXPECT_EQ(unit_record_production_item(-1), 0u);
  EXPECT_EQ(unit_record_production_item(13), pack_production_item(1, 4, 0, 1));
}

TEST_F(ProductionModelTest, RobotPrices) {
  EXPECT_EQ(robot_record_cost(0), 0u);  // no tables at all
  install({});
  // Body: (10 + 2·20 + 40 + 50 + 70) / 5 = 42. Weapon: (100 + 50 + 2·7 + 50 + 9 + 8) / 6 = 38, × 3.
  EXPECT_EQ(robot_record_cost(0), 156u);
  EXPECT_EQ(robot_record_cost(1), 160u);
  EXPECT_EQ(robot_record_cost(2), 25u);
  EXPECT_EQ(robot_record_cost(3), 0u);  // weapon class 19
  EXPECT_EQ(robot_record_cost(4), 0u);  // undefined weapon
  EXPECT_EQ(robot_record_cost(5), 114u);
  EXPECT_EQ(robot_record_cost(6), 0u);
  EXPECT_EQ(robot_record_cost(-1), 0u);

  // A block of unused multipliers prices at 0; so does a MULT.DAT too short for the class's blocks.
  install({}, std::vector<std::uint8_t>(608, X));
  EXPECT_EQ(robot_record_cost(0), 0u);
  std::vector<std::uint8_t> short_mult = test_mult();
  short_mult.resize(mult_weapon_block(0) + 10);
  install({}, short_mult);
  EXPECT_EQ(robot_record_cost(0), 0u);
  EXPECT_EQ(robot_record_cost(1), 0u);
  install({}, {});
  EXPECT_EQ(robot_record_cost(0), 0u);
}

TEST_F(ProductionModelTest, ItemPricesAndTheirFallbacks) {
  install(units_with({{7, unit({1}, 0)}, {3, unit({0, 5, 4}, 0)}, {6, unit({}, 0)}}));
  EXPECT_EQ(production_item_cost(pack_production_item(1, 1, 0)), 160u);  // unit 7
  EXPECT_EQ(production_item_cost(pack_production_item(0, 3, 0)), 270u);  // 156 + 114 + 0
  EXPECT_EQ(production_item_cost(pack_production_item(0, 1, 0)), 0u);    // no members
  // Undefined units 17 and 18 fall back to robots 17 and 18, which do not exist here.
  EXPECT_EQ(production_item_cost(pack_production_item(0, 4, 0)), 0u);
  EXPECT_EQ(production_item_cost(pack_production_item(0, 255, 0)), 0u);
}

TEST_F(ProductionModelTest, SubstitutedEstimates) {
  EXPECT_EQ(robot_record_cost_with_overrides(0, 0, 0, 0, 0, -1, -1, -1, -1), -1);
  EXPECT_EQ(robot_record_cost_estimate(0, 0, 0, -1, -1), -1);
  install({});
  // Weighted sum: (96 + 0 + 14 + 50 + 9 + 8) × 3 / 6, multiplied before dividing.
  EXPECT_EQ(mult_weighted_stat_sum(current_robots_dat.weapons[0],
                                   std::span(current_mult_dat).subspan(mult_weapon_block(0), 11), 0),
            88u);
  EXPECT_EQ(mult_weighted_stat_sum(current_robots_dat.weapons[0],
                                   std::span(current_mult_dat).subspan(mult_weapon_block(0), 11), 50),
            113u);
  EXPECT_EQ(mult_weighted_stat_sum(current_robots_dat.weapons[0], std::span(current_mult_dat).first(5), 50), 0u);
  struct Case {
    std::int32_t b, d, e, f, g, h, want;
  };
  // Body with b = 0: (10 + 40 + 40 + 0) / 5 = 18; m6 counts without adding.
  for (const Case c : {Case{0, 0, -1, -1, -1, -1, 106}, Case{0, 2, -1, -1, -1, -1, 156},
                       Case{0, 0, -1, 100, -1, -1, 138}, Case{0, 0, -1, -1, -1, 10, 86},
                       Case{0, 0, 77, -1, -1, -1, 106},  // vis has an unused multiplier
                       Case{10, 0, -1, -1, -1, -1, 108}}) {
    EXPECT_EQ(robot_record_cost_with_overrides(0, 0, static_cast<std::uint8_t>(c.b), 0,
                                               static_cast<std::uint8_t>(c.d), c.e, c.f, c.g, c.h),
              c.want)
        << c.b << " " << c.d << " " << c.f << " " << c.h;
  }
  // Statistics from robot 5, weapon from robot 0: body 0, weapon as before.
  EXPECT_EQ(robot_record_cost_with_overrides(0, 5, 0, 0, 0, -1, -1, -1, -1), 88);
  EXPECT_EQ(robot_record_cost_with_overrides(0, 6, 0, 0, 0, -1, -1, -1, -1), -1);
  EXPECT_EQ(robot_record_cost_with_overrides(3, 0, 0, 0, 0, -1, -1, -1, -1), -1);

  // Estimate: body 18; weapon (96 + 14 + 50 + 9) × 3 / 6 with p2 and p6 counted only.
  EXPECT_EQ(robot_record_cost_estimate(0, 0, 0, -1, -1), 102);
  EXPECT_EQ(robot_record_cost_estimate(0, 0, 2, -1, -1), 152);
  EXPECT_EQ(robot_record_cost_estimate(0, 0, 0, 100, 99), 134);  // alr has an unused multiplier
  EXPECT_EQ(robot_record_cost_estimate(5, 0, 0, -1, -1), 84);   // a body sum of 0 gives 0
  EXPECT_EQ(robot_record_cost_estimate(4, 0, 0, -1, -1), -1);
}

TEST_F(ProductionModelTest, BuildTimeFromCostAndRate) {
  install(units_with({{7, unit({1}, 0)}}));
  set_production_build_rate(16);
  Production p;
  p.item = unpack_production_item(pack_production_item(1, 1, 0));  // costs 160
  p.carried = 3000.0f;
  p.under_way = 1;
  p.hold = 1;
  start_production_item(p);
  EXPECT_EQ(p.hold, 0);
  EXPECT_FLOAT_EQ(p.total, 2210.0f);
  EXPECT_FLOAT_EQ(p.remaining, 790.0f);  // |2210 - 3000|
  EXPECT_EQ(p.active, 1);
  EXPECT_EQ(p.under_way, 0);
  EXPECT_EQ(p.carried, 0.0f);

  p.item = unpack_production_item(pack_production_item(0, 1, 0));  // no unit: cost 0 counts as 1000
  p.carried = 13811.5f;
  start_production_item(p);
  EXPECT_FLOAT_EQ(p.total, 13812.0f);  // 221000 / 16, truncated
  EXPECT_FLOAT_EQ(p.remaining, 1.0f);

  set_production_build_rate(0);  // never below 1
  EXPECT_EQ(production_build_rate(), 1);
  start_production_item(p);
  EXPECT_FLOAT_EQ(p.total, 221000.0f);
}

TEST_F(ProductionModelTest, HudCyclingSkipsWhatTheBuildingCannotMake) {
  // Robot factory: tier in the high byte. Unit 6 holds a vehicle-class weapon, unit 3 is tier 2.
  install(units_with({{2, unit({0}, 0x0100)}, {6, unit({1}, 0x0100)}, {3, unit({0}, 0x0200)},
                      {4, unit({5}, 0x0100)}, {13, unit({1}, 0x0001)}}));
  const PackedProductionItem grunt = pack_production_item(0, 0, 0);
  const PackedProductionItem unit4 = unit_record_production_item(4);
  EXPECT_EQ(next_production_item(grunt, building(4), true), unit4);
  EXPECT_EQ(next_production_item(grunt, building(4, 1), true), unit_record_production_item(3));  // level 1: 2000
  EXPECT_EQ(next_production_item(grunt, building(4, 0, 2500), true), unit_record_production_item(3));
  EXPECT_EQ(next_production_item(unit4, building(4), false), unit_record_production_item(2));
  // No item starts from unit 0's place: the next after it is unit 14, then 8, 2.
  EXPECT_EQ(next_production_item(pack_production_item(0, 255, 0), building(4), true), unit_record_production_item(2));
  // Vehicle factory: tier in the low byte, robot classes refused.
  EXPECT_EQ(next_production_item(grunt, building(5), true), unit_record_production_item(13));
  EXPECT_EQ(production_item_valid(next_production_item(grunt, building(5), true)), 1);
}

TEST_F(ProductionModelTest, HudCyclingTakesTheThirtySecondCandidate) {
  std::vector<UnitSpec> units;
  for (int u = 0; u < 19; ++u) units.push_back(unit({1}, 0x0101));  // every unit has a vehicle-class weapon
  install(units);
  const PackedProductionItem grunt = pack_production_item(0, 0, 0);
  // A robot factory accepts none: the 32nd candidate after the grunt's place is unit 14.
  EXPECT_EQ(next_production_item(grunt, building(4), true), unit_record_production_item(14));
  // The same units at a vehicle factory: the very next one.
  EXPECT_EQ(next_production_item(grunt, building(5), true), unit_record_production_item(6));
  // Backward from the grunt's place (4), 32 steps: position 6, unit 3.
  EXPECT_EQ(next_production_item(grunt, building(4), false), unit_record_production_item(3));
}

TEST_F(ProductionModelTest, TierPicksForFactoriesAndForts) {
  // Costs: unit 2 → 156, 3 → 114, 4 → 312, 17 → 114; unit 6 has a vehicle-class weapon.
  install(units_with({{2, unit({0}, 0x0100, 1)}, {3, unit({5}, 0x0100, 1)}, {4, unit({0, 0}, 0x0200, 2)},
                      {17, unit({5}, 0x0200, 2)}, {6, unit({1}, 0x0100, 0)}}));
  const auto robot_kind = [](std::uint8_t kind) { return pack_production_item(0, kind, 0); };
  // Tier 1 at a robot factory: [3, 2] after the swap; c = 0 takes the first.
  EXPECT_EQ(pick_unit_record_for_tier(4, 1, 0, 0), robot_kind(3));
  EXPECT_EQ(pick_unit_record_for_tier(4, -3, 0, 0), robot_kind(3));
  EXPECT_EQ(pick_unit_record_for_tier(4, 1, 0, 7), robot_kind(0));  // b = 0, c > 0: the last
  // Tier 2: [3, 2, 17, 4] (one swap only), pick d = 1·4/2 = 2.
  EXPECT_EQ(pick_unit_record_for_tier(4, 2, 1, 1), robot_kind(4));  // unit 17
  EXPECT_EQ(pick_unit_record_for_tier(4, 9, 0, 1), robot_kind(2));  // unit 4, the last
  // A fort sorts by cost: [3, 17, 2, 4].
  EXPECT_EQ(pick_unit_record_for_tier(0, 2, 1, 1), robot_kind(0));  // unit 2
  // d = 3·4/4 = 3, + 3/4 = 3 → the last.
  EXPECT_EQ(pick_unit_record_for_tier(0, 2, 1, 3), robot_kind(2));
  // Nothing at a vehicle factory: a jeep; nothing at tier 0 elsewhere... tier is at least 1.
  EXPECT_EQ(pick_unit_record_for_tier(5, 5, 0, 0), pack_production_item(1, 0, 0));

  // Unit 12 has no item: the fallback.
  install(units_with({{12, unit({0}, 0x0100)}}));
  EXPECT_EQ(pick_unit_record_for_tier(4, 1, 0, 0), pack_production_item(0, 0, 0));
  install(units_with({{12, unit({1}, 0x0001)}}));
  EXPECT_EQ(pick_unit_record_for_tier(5, 1, 0, 0), pack_production_item(1, 0, 0));
}

TEST_F(ProductionModelTest, GunSitePicks) {
  install(units_with({{0, unit({2}, 0x0101)}, {10, unit({2}, 0x0100)}, {2, unit({0}, 0x0101)}}));
  EXPECT_EQ(pick_gun_item_for_tier(4, 1, 0, 0), unit_record_production_item(0));
  EXPECT_EQ(pick_gun_item_for_tier(4, 1, 0, 1), unit_record_production_item(10));
  EXPECT_EQ(production_item_valid(pick_gun_item_for_tier(4, 1, 0, 1)), 1);
  EXPECT_EQ(pick_gun_item_for_tier(5, 1, 0, 1), unit_record_production_item(0));  // low byte
  install(units_with({{2, unit({0}, 0x0101)}}));
  EXPECT_EQ(pick_gun_item_for_tier(4, 3, 0, 0), 0u);
}

}  // namespace
}  // namespace vorn
