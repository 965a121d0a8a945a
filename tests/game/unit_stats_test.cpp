// Unit statistics: the built-in table, derivation from ROBOTS.DAT records, the configuration
// overrides and the refresh of units on the map after a reload.
#include <gtest/gtest.h>

#include <string>

#include "core/config/config.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/units/unit_stats.hpp"
#include "world/world.hpp"
#include "support/config_with.hpp"

namespace vorn {
namespace {

using fixtures::RobotSpec;
using fixtures::UnitSpec;
using fixtures::WeaponSpec;

// The loaded configuration and the current unit tables are global state that outlives a test, so
// the fixture resets both on either side of it. A test therefore starts with the default rows and
// no ROBOTS.DAT records, and calls install_tables itself when it wants derived numbers.
class UnitStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_config();
    clear_current_unit_tables();
  }
  // Repeats the reset so that records or override rows left by the last test here do not reach
  // tests outside the fixture.
  void TearDown() override {
    load_config();
    clear_current_unit_tables();
  }

  // Robots 0..18; robot 2 (grunt), 11 (jeep crew), 16 (crane crew), 14 (howitzer crew) and 6
  // (psycho) carry the interesting numbers, every other robot uses the undefined weapon 9.
  static void install_tables() {
    // Record 18 is the highest one the tests read, hence 19 entries. A kind whose record is a
    // filler keeps its built-in combat row, because weapon 9 is undefined, but its intelligence
    // still comes from the record.
    std::vector<RobotSpec> robots(19, RobotSpec{"filler", 9});
    // stats: str, int, vis, spd, sta, alr
    robots[2] = RobotSpec{"grunt", 0, {10, 40, 10, 60, 45, 10}};
    // Picks the limits on purpose: intelligence 255 drives scatter below its floor, while speed 0
    // and stamina 0 exercise the fallbacks for empty fields.
    robots[6] = RobotSpec{"psycho", 3, {10, 255, 10, 0, 0, 10}};
    robots[11] = RobotSpec{"jeepcrew", 1, {10, 100, 10, 10, 22, 10}};
    robots[14] = RobotSpec{"gunner", 2, {10, 80, 10, 10, 0, 10}};
    robots[16] = RobotSpec{"cranecrew", 1, {10, 80, 10, 10, 33, 10}};
    // Slots 4 to 9 stay undefined; slot 9 must exist as such, since the fillers name it.
    std::vector<WeaponSpec> weapons(10, WeaponSpec{false, 0, ""});
    // After the name come range, damage, fire rate, shot speed, speed byte and armour. For the
    // cannon below, that means range 300, damage 60, rate 40, shot speed 10, speed byte 255 and
    // armour 4.
    weapons[0] = WeaponSpec{true, 0, "rifle", 130, 7, 90, 15, 0, 0};
    weapons[1] = WeaponSpec{true, 2, "cannon", 300, 60, 40, 10, 255, 4};
    weapons[2] = WeaponSpec{true, 4, "shell", 210, 90, 150, 5, 0, 0};  // rate past 100
    weapons[3] = WeaponSpec{true, 11, "flame", 64, 3, 100, 12, 0, 0};
    // The records are written out as a ROBOTS.DAT image and parsed back, so the tests depend on
    // the real parser and its field order, not on hand-made tables.
    set_current_unit_tables(parse_robots_dat(fixtures::robots_dat(robots, {UnitSpec{}}, weapons)), {});
  }
};

TEST_F(UnitStatsTest, WithoutRobotsDatEveryKindHasItsBuiltInRow) {
  const UnitCombatStats grunt = robot_combat_stats(0);
  EXPECT_EQ(grunt.hp, 30);
  EXPECT_FLOAT_EQ(grunt.speed, 14.0f);
  EXPECT_FLOAT_EQ(grunt.range, 120.0f);
  EXPECT_FLOAT_EQ(grunt.cooldown, 0.286f);
  EXPECT_EQ(grunt.speed_byte, 0);
  EXPECT_EQ(grunt.crew_hp, 0);
  // Compares whole structures, so a field that derivation or overrides touch without cause shows
  // up for any kind.
  for (int k = 0; k < kRobotKindCount; ++k) EXPECT_EQ(robot_combat_stats(k), builtin_robot_stats(k)) << k;
  for (int k = 0; k < kVehicleKindCount; ++k) EXPECT_EQ(vehicle_combat_stats(k), builtin_vehicle_stats(k)) << k;
  for (int k = 0; k < kCannonKindCount; ++k) EXPECT_EQ(cannon_combat_stats(k), builtin_cannon_stats(k)) << k;

  // Out-of-range kinds fall back to the grunt, the jeep and the gun.
  EXPECT_EQ(robot_combat_stats(9), builtin_robot_stats(0));
  EXPECT_EQ(vehicle_combat_stats(-1), builtin_vehicle_stats(0));
  EXPECT_EQ(cannon_combat_stats(7).damage, 15);
  EXPECT_FLOAT_EQ(builtin_vehicle_stats(5).cooldown, 1.143f);
  EXPECT_EQ(builtin_cannon_stats(0).hp, 75);
}

TEST_F(UnitStatsTest, SpeedLadderAndFireCooldown) {
  struct Case {
    std::uint32_t byte;
    float speed;
  };
  // 0 and 9 share the slowest step and 10 starts the next, which pins a step border; 120 and 255
  // share the fastest step, so the ladder is flat at the top.
  for (const Case c : {Case{0, 3.5f}, Case{9, 3.5f}, Case{10, 4.375f}, Case{25, 5.8333335f}, Case{50, 11.666667f},
                       Case{60, 14.0f}, Case{70, 17.5f}, Case{80, 23.333334f}, Case{110, 40.833332f},
                       Case{120, 43.75f}, Case{255, 43.75f}}) {
    EXPECT_FLOAT_EQ(dos_speed_ladder(c.byte), c.speed) << c.byte;
  }
  // The cooldown is (100 - rate) / 17.5: rate 90 gives 10 / 17.5, about 0.571, and rate 100 leaves
  // nothing to wait.
  EXPECT_FLOAT_EQ(dos_fire_cooldown(100), 0.0f);
  EXPECT_FLOAT_EQ(dos_fire_cooldown(0), 100.0f / 17.5f);
  EXPECT_FLOAT_EQ(dos_fire_cooldown(90), 10.0f / 17.5f);
  // A rate above 100 fires every pass; it never yields a negative cooldown.
  EXPECT_EQ(dos_fire_cooldown(150), 0.0f);
  // Without the clamp, 255 would give -155 / 17.5, about -8.86.
  EXPECT_EQ(dos_fire_cooldown(255), 0.0f);
}

TEST_F(UnitStatsTest, RobotFormFromARecord) {
  install_tables();
  // A robot on foot takes its hit points and speed byte from the robot record, and range, damage,
  // cooldown and shot speed from the weapon the record names, here weapon 0.
  const UnitCombatStats s = robot_combat_stats(0);  // record 2
  EXPECT_EQ(s.hp, 45);
  EXPECT_EQ(s.speed_byte, 60);
  EXPECT_FLOAT_EQ(s.speed, 14.0f);
  EXPECT_FLOAT_EQ(s.range, 130.0f);
  EXPECT_FLOAT_EQ(s.aggro, 130.0f);
  EXPECT_EQ(s.damage, 7);
  EXPECT_FLOAT_EQ(s.cooldown, 10.0f / 17.5f);
  EXPECT_FLOAT_EQ(s.shot_speed, 15.0f * 17.5f);
  EXPECT_EQ(s.aoe_shell, 0);  // class 0 is a tracer
  EXPECT_FLOAT_EQ(s.scatter, 39.0f);  // (128 - 1.25 * 40) / 2
  // The hit chance of a tracer is 16 over the scatter, capped at 1: intelligence 40 gives scatter
  // 39 and so about 0.41.
  EXPECT_FLOAT_EQ(s.hit_chance, 16.0f / 39.0f);
  EXPECT_FLOAT_EQ(s.snipe, 40.0f / 256.0f);
  EXPECT_EQ(s.crew_hp, 0);

  // Psycho (record 6): stamina 0 still gives 1 hit point, speed byte 0 keeps the built-in speed,
  // class 11 is a tracer, intelligence 255 gives no scatter and a sure hit.
  const UnitCombatStats p = robot_combat_stats(1);
  EXPECT_EQ(p.hp, 1);
  EXPECT_EQ(p.speed_byte, 0);
  EXPECT_FLOAT_EQ(p.speed, 14.0f);
  // 1.25 * 255 is 318.75, well past 128, so the formula alone would turn negative; scatter stops
  // at 0, and the hit chance must then be 1 without dividing by it.
  EXPECT_FLOAT_EQ(p.scatter, 0.0f);
  EXPECT_FLOAT_EQ(p.hit_chance, 1.0f);
  EXPECT_FLOAT_EQ(p.snipe, 255.0f / 256.0f);
  EXPECT_FLOAT_EQ(p.cooldown, 0.0f);  // rate 100

  // Sniper (record 4) names the undefined weapon 9: built-in row unchanged.
  EXPECT_EQ(robot_combat_stats(2), builtin_robot_stats(2));
}

TEST_F(UnitStatsTest, VehicleAndGunFormFromACrewRecord) {
  install_tables();
  // For a vehicle the sources shift: hull points and speed byte come from the weapon entry, and
  // the robot record's stamina becomes the crew's hit points. The crew's own speed of 10 plays no
  // part.
  const UnitCombatStats jeep = vehicle_combat_stats(0);  // record 11, weapon 1
  EXPECT_EQ(jeep.hp, 100);                               // armour 4 × 25
  EXPECT_EQ(jeep.crew_hp, 22);
  EXPECT_EQ(jeep.speed_byte, 255);
  EXPECT_FLOAT_EQ(jeep.speed, 43.75f);
  EXPECT_FLOAT_EQ(jeep.range, 300.0f);
  EXPECT_EQ(jeep.aoe_shell, 1);  // class 2 fires area shells
  // Hit chance and snipe do not follow intelligence for an area shell, but scatter still does:
  // intelligence 100 leaves 1.5.
  EXPECT_FLOAT_EQ(jeep.hit_chance, 1.0f);
  EXPECT_FLOAT_EQ(jeep.snipe, 0.0f);
  EXPECT_FLOAT_EQ(jeep.scatter, (128.0f - 125.0f) / 2.0f);

  // The crane's built-in row is unarmed: it takes hull and speed but never the weapon.
  const UnitCombatStats crane = vehicle_combat_stats(6);  // record 16
  EXPECT_EQ(crane.hp, 100);
  EXPECT_EQ(crane.crew_hp, 33);
  // Weapon 1, which record 16 names, has range 300 and damage 60; zeros here show that neither
  // leaked in along with the armour and the speed byte.
  EXPECT_FLOAT_EQ(crane.range, 0.0f);
  EXPECT_FLOAT_EQ(crane.aggro, 0.0f);
  EXPECT_EQ(crane.damage, 0);

  // Howitzer (record 14): armour 0 gives 1 hit point, stamina 0 gives crew 1, speed 0 keeps 0, and
  // a weapon rate of 150 clamps the cooldown to 0.
  const UnitCombatStats howitzer = cannon_combat_stats(0);
  EXPECT_EQ(howitzer.hp, 1);
  EXPECT_EQ(howitzer.crew_hp, 1);
  EXPECT_FLOAT_EQ(howitzer.speed, 0.0f);
  EXPECT_EQ(howitzer.cooldown, 0.0f);
  EXPECT_EQ(howitzer.aoe_shell, 1);  // class 4
}

TEST_F(UnitStatsTest, OverridesApplyInOrder) {
  // Each case starts from this same row: a tracer with speed 14 and cooldown 0.286 that has no
  // speed byte.
  const UnitCombatStats base = builtin_robot_stats(0);
  struct Case {
    const char* name;
    UnitStatRow row;
    // A plain function pointer, so the checks cannot capture anything; the first case fetches the
    // built-in row again instead of using base.
    void (*check)(const UnitCombatStats&);
  };
  // Starts from a default row, whose fields mean "keep", so a case changes nothing but the fields
  // it names.
  auto row = [](auto edit) {
    UnitStatRow r;
    edit(r);
    return r;
  };
  const Case cases[] = {
      {"keep values change nothing", UnitStatRow{}, [](const UnitCombatStats& s) { EXPECT_EQ(s, builtin_robot_stats(0)); }},
      {"speed byte beats move_pps", row([](UnitStatRow& r) { r.speed_byte = 300; r.move_pps = 99.0f; }),
       [](const UnitCombatStats& s) {
         // 300 is cut to 255 before the ladder is read, and move_pps 99 is ignored because a speed
         // byte is present.
         EXPECT_EQ(s.speed_byte, 255);
         EXPECT_FLOAT_EQ(s.speed, 43.75f);
       }},
      {"move_pps without a speed byte", row([](UnitStatRow& r) { r.move_pps = 9.0f; }),
       [](const UnitCombatStats& s) { EXPECT_FLOAT_EQ(s.speed, 9.0f); }},
      {"fire rate 0 and 100", row([](UnitStatRow& r) { r.fire_rate = 0; }),
       [](const UnitCombatStats& s) { EXPECT_FLOAT_EQ(s.cooldown, 100.0f / 17.5f); }},
      {"fire rate 100", row([](UnitStatRow& r) { r.fire_rate = 100; }),
       [](const UnitCombatStats& s) { EXPECT_FLOAT_EQ(s.cooldown, 0.0f); }},
      {"fire rate above 100 clamps", row([](UnitStatRow& r) { r.fire_rate = 180; }),
       [](const UnitCombatStats& s) { EXPECT_EQ(s.cooldown, 0.0f); }},
      {"intelligence 200 on a tracer", row([](UnitStatRow& r) { r.intelligence = 200; }),
       [](const UnitCombatStats& s) {
         // 1.25 * 200 is 250, past 128, so scatter is 0; snipe is 200 / 256.
         EXPECT_FLOAT_EQ(s.scatter, 0.0f);
         EXPECT_FLOAT_EQ(s.hit_chance, 1.0f);
         EXPECT_FLOAT_EQ(s.snipe, 0.78125f);
       }},
      {"intelligence uses the overridden shell kind", row([](UnitStatRow& r) { r.intelligence = 0; r.missile = 1; }),
       [](const UnitCombatStats& s) {
         // The shell kind has to be settled before intelligence is applied: scatter is 128 / 2 =
         // 64 either way, but a tracer would get a hit chance of 16 / 64 = 0.25 instead of 1.
         EXPECT_EQ(s.aoe_shell, 1);
         EXPECT_FLOAT_EQ(s.scatter, 64.0f);
         EXPECT_FLOAT_EQ(s.hit_chance, 1.0f);
         EXPECT_FLOAT_EQ(s.snipe, 0.0f);
       }},
      {"explicit chances win over intelligence",
       row([](UnitStatRow& r) { r.intelligence = 0; r.hit_chance = 0.5f; r.snipe = 0.0f; r.scatter = 3.0f; }),
       [](const UnitCombatStats& s) {
         // Intelligence 0 alone would leave hit chance 0.25 and scatter 64, so the explicit fields
         // must be applied after it.
         EXPECT_FLOAT_EQ(s.hit_chance, 0.5f);
         EXPECT_FLOAT_EQ(s.snipe, 0.0f);
         EXPECT_FLOAT_EQ(s.scatter, 3.0f);
       }},
      {"armed 0 disarms after a range override", row([](UnitStatRow& r) { r.range = 200.0f; r.armed = 0; }),
       [](const UnitCombatStats& s) {
         // Disarming comes after the range override, otherwise the 200 would survive; the aggro
         // distance goes with the range.
         EXPECT_FLOAT_EQ(s.range, 0.0f);
         EXPECT_FLOAT_EQ(s.aggro, 0.0f);
       }},
      {"the rest", row([](UnitStatRow& r) { r.hp = 77; r.damage = 9; r.shot_speed = 10; r.aoe_w = 40; r.aoe_h = -3; r.crew_hp = 12; }),
       [](const UnitCombatStats& s) {
         EXPECT_EQ(s.hp, 77);
         EXPECT_EQ(s.damage, 9);
         // The row gives shot speed in the same unit as the weapon record, so 10 becomes 10 *
         // 17.5. The negative area height below is raised to 0.
         EXPECT_FLOAT_EQ(s.shot_speed, 175.0f);
         EXPECT_EQ(s.aoe_w, 40);
         EXPECT_EQ(s.aoe_h, 0);
         EXPECT_EQ(s.crew_hp, 12);
       }},
  };
  for (const Case& c : cases) {
    // The checks run inside lambdas, so a failure would not otherwise tell which case it belongs
    // to.
    SCOPED_TRACE(c.name);
    c.check(apply_unit_override(c.row, base));
  }
  // A speed byte from the DOS data blocks the plain pixel speed.
  UnitCombatStats from_dat = base;
  // Only the byte is set, so the 14 expected below is the speed already in the row, kept in place
  // of the 9.
  from_dat.speed_byte = 60;
  EXPECT_FLOAT_EQ(apply_unit_override(row([](UnitStatRow& r) { r.move_pps = 9.0f; }), from_dat).speed, 14.0f);
  // armed = 1 keeps an unarmed kind unarmed.
  UnitStatRow armed;
  armed.armed = 1;
  EXPECT_FLOAT_EQ(apply_unit_override(armed, builtin_vehicle_stats(4)).range, 0.0f);
}

TEST_F(UnitStatsTest, ConfigurationRowsReachTheStatistics) {
  install_tables();
  test::load_config_with(
      "unit.rob.grunt.hp = 60\nunit.veh.apc.armed = 1\nunit.can.gun.dat_index = 2\nunit.rob.psycho.intelligence = 300");
  // The record gives 45 hit points; the configuration row is applied on top of it.
  EXPECT_EQ(robot_combat_stats(0).hp, 60);
  EXPECT_FLOAT_EQ(vehicle_combat_stats(4).range, 0.0f);
  EXPECT_EQ(cannon_dat_record(2), 2);
  const UnitCombatStats gun = cannon_combat_stats(2);  // crewed by the grunt's record
  EXPECT_EQ(gun.hp, 1);                               // the rifle has no armour
  EXPECT_EQ(gun.crew_hp, 45);
  EXPECT_FLOAT_EQ(gun.range, 130.0f);
  // The configured 300 is limited to 255.
  EXPECT_EQ(robot_intelligence(1), 255);
}

TEST_F(UnitStatsTest, RecordNumbersAndIntelligence) {
  EXPECT_EQ(robot_dat_record(3), 3);
  EXPECT_EQ(robot_dat_record(4), 17);
  // An unknown kind uses the record of kind 0: 2 for robots, and 11 for vehicles below.
  EXPECT_EQ(robot_dat_record(99), 2);
  EXPECT_EQ(vehicle_dat_record(6), 16);
  EXPECT_EQ(vehicle_dat_record(-5), 11);
  EXPECT_EQ(cannon_dat_record(3), 9);
  EXPECT_EQ(cannon_dat_record(4), 10);
  // Without ROBOTS.DAT: the built-in intelligences.
  EXPECT_EQ(robot_intelligence(2), 120);
  EXPECT_EQ(robot_intelligence(8), 60);
  EXPECT_EQ(vehicle_intelligence(0), 40);
  EXPECT_EQ(vehicle_intelligence(9), 80);
  install_tables();
  EXPECT_EQ(robot_intelligence(0), 40);   // record 2
  EXPECT_EQ(vehicle_intelligence(0), 100);  // record 11
  // Intelligence is read from the record even when its weapon is undefined, unlike the combat row,
  // which then stays built-in.
  EXPECT_EQ(vehicle_intelligence(2), 10);  // record 1 is a filler robot
  EXPECT_EQ(robot_intelligence(5), 10);    // record 18 is a filler robot
  // The laser's usual record 18 would give 10, so the 40 below shows that a missing record leads
  // to the built-in value and not to the default record.
  test::load_config_with("unit.rob.laser.dat_index = 200");
  EXPECT_EQ(robot_intelligence(5), 40);  // no record 200: the built-in value
}

TEST_F(UnitStatsTest, EntityRowsAndTheirFlags) {
  World world;
  Registry& r = world.registry;
  const Entity robot = r.create();
  r.emplace<Robot>(robot, Robot{9});  // out of range: the grunt row
  const Entity vehicle = r.create();
  r.emplace<Vehicle>(vehicle, Vehicle{3});
  r.emplace<Combat>(vehicle).flags = 1;
  const Entity gun = r.create();
  r.emplace<Cannon>(gun, Cannon{5});  // out of range: the howitzer row
  const Entity rock = r.create();

  // The override rows form one flat array: robots from index 0, then vehicles and guns from their
  // own first rows. The lookup returns a pointer into it, or null for an entity without a unit
  // kind, so callers must check.
  EXPECT_EQ(unit_stat_row_of(r, robot), &unit_stat_overrides[0]);
  EXPECT_EQ(unit_stat_row_of(r, vehicle), &unit_stat_overrides[kFirstVehicleRow + 3]);
  EXPECT_EQ(unit_stat_row_of(r, gun), &unit_stat_overrides[kFirstCannonRow]);
  EXPECT_EQ(unit_stat_row_of(r, rock), nullptr);
  EXPECT_EQ(unit_stat_row_of(r, kNullEntity), nullptr);

  EXPECT_FALSE(unit_can_break_rock(r, robot));  // no Combat
  EXPECT_TRUE(unit_can_take_grenades(r, robot));
  // The permission comes from the Combat flags set above, while taking grenades depends on the
  // unit being a robot.
  EXPECT_TRUE(unit_can_break_rock(r, vehicle));
  EXPECT_FALSE(unit_can_take_grenades(r, vehicle));

  test::load_config_with(
      "unit.veh.heavy.break_rock = 0\nunit.rob.grunt.take_grenades = 0\nunit.rob.grunt.break_rock = 1\n"
      "unit.veh.heavy.aoe_w = 30\nunit.veh.heavy.aoe_h = -4");
  // A configured value wins over the component in both directions: the flag is still 1 here, and
  // the grunt two lines down gains the ability without having a Combat.
  EXPECT_FALSE(unit_can_break_rock(r, vehicle));
  EXPECT_FALSE(unit_can_take_grenades(r, robot));
  EXPECT_TRUE(unit_can_break_rock(r, robot));
  // Starting from -1 shows that a result of 0 was really written.
  std::int32_t w = -1, h = -1;
  unit_aoe_override(r, vehicle, &w, &h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 0);
  // Either output may be null. With no row the width is set to 0, replacing the 30 from the
  // previous call.
  unit_aoe_override(r, rock, &w, nullptr);
  EXPECT_EQ(w, 0);
  // A handle to a destroyed entity must be tolerated and give zeros, like an entity without a row.
  r.destroy(vehicle);
  w = h = -1;
  unit_aoe_override(r, vehicle, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(UnitStatsTest, RefreshRescalesHealthAndCrewByRatio) {
  struct Case {
    std::int32_t current, max;
    const char* line;
    std::int32_t want_current, want_max;
  };
  // The new value is current * new max / old max, rounded, and at least 1 for a living unit: 1 of
  // 30 at a new maximum of 10 would be 0.33 and stays 1.
  const Case cases[] = {
      {15, 30, "unit.rob.grunt.hp = 60", 30, 60},
      {1, 30, "unit.rob.grunt.hp = 10", 1, 10},   // never killed
      {29, 30, "unit.rob.grunt.hp = 31", 30, 31},  // 29.97 rounds up
      {30, 30, "unit.rob.grunt.hp = 10", 10, 10},
      {5, 30, "unit.rob.grunt.hp = 9", 2, 9},      // 1.5 rounds away from zero
      {0, 30, "unit.rob.grunt.hp = 60", 0, 30},    // a dead unit is left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    load_config();
    World world;
    Registry& r = world.registry;
    const Entity e = r.create();
    r.emplace<Robot>(e, Robot{0});
    r.emplace<Combat>(e);
    r.emplace<Health>(e, Health{c.current, c.max});
    // This pass only records the current configuration generation for the new world. Without it,
    // the pass after the reload would be the first one and would rescale nothing.
    reapply_unit_stats(world);
    test::load_config_with(c.line);
    reapply_unit_stats(world);
    EXPECT_EQ(r.get<Health>(e).current, c.want_current);
    EXPECT_EQ(r.get<Health>(e).max, c.want_max);
  }
}

TEST_F(UnitStatsTest, RefreshRewritesCombatAndSpeedOnlyAfterAReload) {
  // A reload before the match does not count: the first pass only notes the generation.
  test::load_config_with("unit.rob.grunt.damage = 50");
  World world;
  Registry& r = world.registry;
  const Entity grunt = r.create();
  r.emplace<Robot>(grunt, Robot{0});
  Combat& combat = r.emplace<Combat>(grunt);
  // These three tell run state apart from statistics: elapsed and firing must survive a refresh,
  // while second_timer is cleared.
  combat.elapsed = 0.25f;
  combat.firing = 1;
  combat.second_timer = 7.0f;
  r.emplace<Health>(grunt, Health{30, 30});
  r.emplace<MoveSpeed>(grunt, MoveSpeed{3.0f, 1});
  r.emplace<DosOriginalMoveSpeed>(grunt);
  const Entity jeep = r.create();
  r.emplace<Vehicle>(jeep, Vehicle{0});
  r.emplace<Combat>(jeep);
  r.emplace<Health>(jeep, Health{50, 50});
  r.emplace<Driver>(jeep, Driver{15, 30});
  const Entity dying = r.create();
  r.emplace<Robot>(dying, Robot{0});
  r.emplace<Combat>(dying).damage = 1;
  r.emplace<Health>(dying, Health{30, 30});
  r.emplace<Dying>(dying);

  reapply_unit_stats(world);
  // The configuration already says 50, so 25, the value of a fresh Combat, proves that the first
  // pass wrote nothing.
  EXPECT_EQ(r.get<Combat>(grunt).damage, 25);  // untouched
  // The mark lives in the registry context, so each world keeps its own.
  EXPECT_EQ(world.registry.ctx().find<UnitStatGeneration>()->generation, static_cast<std::int32_t>(config_generation));
  reapply_unit_stats(world);
  EXPECT_EQ(r.get<Combat>(grunt).damage, 25);

  test::load_config_with("unit.rob.grunt.damage = 50\nunit.veh.jeep.crew_hp = 60\nunit.rob.grunt.speed_byte = 120");
  reapply_unit_stats(world);
  const Combat& c = r.get<Combat>(grunt);
  EXPECT_EQ(c.damage, 50);
  // The rows do not mention range or cooldown; a refresh writes the complete statistics, not just
  // the changed fields.
  EXPECT_FLOAT_EQ(c.range, 120.0f);
  EXPECT_FLOAT_EQ(c.cooldown, 0.286f);
  EXPECT_FLOAT_EQ(c.elapsed, 0.25f);
  EXPECT_EQ(c.firing, 1);
  EXPECT_EQ(c.second_timer, 0.0f);
  // Byte 120 is the top ladder step. Speed and byte are replaced together, and the stored original
  // speed is dropped with them.
  EXPECT_FLOAT_EQ(r.get<MoveSpeed>(grunt).speed, 43.75f);
  EXPECT_EQ(r.get<MoveSpeed>(grunt).dos_speed, 120);
  EXPECT_FALSE(r.all_of<DosOriginalMoveSpeed>(grunt));
  // The crew is rescaled by ratio like health: 15 of 30 becomes 30 of 60.
  EXPECT_EQ(r.get<Driver>(jeep).crew_hp, 30);
  EXPECT_EQ(r.get<Driver>(jeep).crew_hp_max, 60);
  // A dying unit is skipped, although it is a grunt like the one that now has 50.
  EXPECT_EQ(r.get<Combat>(dying).damage, 1);

  // Crew back to the built-in 30 when the row says nothing.
  load_config();
  // Loading the defaults counts as another reload, so this pass acts again and brings 30 of 60
  // back to 15 of 30.
  reapply_unit_stats(world);
  EXPECT_EQ(r.get<Driver>(jeep).crew_hp, 15);
  EXPECT_EQ(r.get<Driver>(jeep).crew_hp_max, 30);
}

}  // namespace
}  // namespace vorn
