// Target tests and attack points: DOS directions and tile distances, fire at tiles, weapon range,
// own forts and buildings under a point, and the start and stop of an infantry point attack.
#include <gtest/gtest.h>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/target_tests.hpp"
#include "game/dos_world_support.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Checks the target tests on small hand-built worlds, mostly with pairs of inputs on either side
// of the point where an answer flips. FireWorld supplies a 16 x 16 tile map where terrain or fort
// areas matter; the other tests start from a bare World or call pure functions. Units get just the
// components a check relies on. Steps inside a test build on each other: components are edited in
// place between checks, so moving a line can change what a later expectation means.
TEST(TargetTests, DosDirectionTable) {
  struct Case {
    std::int16_t x, y;
    std::uint8_t d;
  };
  // Directions count clockwise from 0 for up, with y growing downwards. The 2:1 ties are not
  // mirrored: (10, -5) still counts as right, 2, while (-10, -5) already turns diagonal, 7.
  // Straight down likewise gives 5, not 4.
  for (const Case c : {Case{10, -5, 2}, Case{10, -6, 1}, Case{-10, -4, 6}, Case{-10, -5, 7}, Case{0, -1, 0},
                       Case{0, 1, 5}, Case{4, 10, 4}, Case{5, 10, 3}, Case{-5, 10, 5}, Case{10, 0, 2},
                       Case{0, -10, 0}, Case{-10, 0, 6}}) {
    EXPECT_EQ(dos_direction8(0, 0, c.x, c.y), c.d) << c.x << "," << c.y;
  }
}

TEST(TargetTests, TileDistance) {
  EXPECT_EQ(dos_tile_distance(12, 15, 3, 4), 1) << "one tile is 1, not 0";
  EXPECT_EQ(dos_tile_distance(3, 4, 12, 15), 2) << "the pixel delta is shifted: -9 >> 4 is -1";
  EXPECT_EQ(dos_tile_distance(0, 0, 16, 0), 1);  // s = 1: 1 x 2 > 1
  EXPECT_EQ(dos_tile_distance(0, 0, 32, 0), 2);  // s = 4: 2 x 3 > 4
  EXPECT_EQ(dos_tile_distance(0, 0, 31 * 16, 0), 31);
  // The distance is the smallest n with n x (n + 1) above the squared tile distance s. For 31
  // tiles s = 961, and 31 x 32 = 992 passes. For 32 tiles s = 1024 would need n = 32, past the
  // last step, so the answer is 255.
  EXPECT_EQ(dos_tile_distance(0, 0, 32 * 16, 0), 255);
  EXPECT_EQ(dos_tile_distance(0, 0, 0, 40 * 16), 255);
}

struct FireWorld {
  World world;
  Registry& r = world.registry;
  FireWorld() { test::make_dos_world(world, 16, 16, 0); }
  // Cells are stored row by row; the stride 16 must match the map width given in the constructor,
  // and tx and ty must lie in 0..15 because nothing checks them.
  void paint(int tx, int ty, std::uint8_t cls) { world.dos_map[static_cast<std::size_t>(ty) * 16 + tx] = cls; }
  Entity robot(std::uint8_t kind, std::int32_t grenades) {
    const Entity e = r.create();
    r.emplace<Robot>(e, Robot{kind});
    r.emplace<DosInfantry>(e);
    r.emplace<Grenades>(e, Grenades{grenades});
    return e;
  }
};

TEST(TargetTests, FireAtTileByWeaponAndTerrain) {
  FireWorld w;
  w.paint(1, 0, 8);  // both flamer tables, not the ground table
  w.paint(2, 0, 1);  // ground table and the flamer table with grenades
  const Entity pyro = w.robot(4, 0);
  const Entity pyro_nades = w.robot(4, 3);
  const Entity tough = w.robot(3, 0);
  const Entity grunt = w.robot(0, 0);
  const Entity grunt_nades = w.robot(0, 2);
  struct Case {
    Entity unit;
    int tx;
    bool expected;
  };
  // Tile 1 separates the flamers from the rest whatever they carry. Tile 2 shows grenades adding
  // ground that a flamer or a grunt lacks, while kind 3 fires there with none.
  for (const Case c : {Case{pyro, 1, true}, Case{pyro_nades, 1, true}, Case{pyro, 2, false}, Case{pyro_nades, 2, true},
                       Case{tough, 1, false}, Case{tough, 2, true}, Case{grunt, 2, false}, Case{grunt_nades, 2, true},
                       Case{grunt_nades, 1, false}, Case{grunt_nades, 0, false}}) {
    EXPECT_EQ(can_fire_at_tile(w.world, c.unit, c.tx * 16 + 3, 5), c.expected) << c.tx;
  }
  EXPECT_FALSE(can_fire_at_tile(w.world, grunt_nades, -1, 5)) << "off the map";

  // A grunt whose weapon record is of type 1 and class 0 fires at no tile without grenades; the
  // group's grenades (a minion's stock) make it able.
  RobotsDat dat;
  // The highest indices used are robot record 2 and weapon record 1, so three and two entries are
  // the least that hold them.
  dat.robots.resize(3);
  dat.robots[2].weapon = 1;
  dat.weapons.resize(2);
  dat.weapons[1].defined = 1;
  dat.weapons[1].weapon_class = 0;
  set_current_unit_tables(dat, {});
  for (int tx = 0; tx < 3; ++tx) EXPECT_FALSE(can_fire_at_tile(w.world, grunt, tx * 16, 5)) << tx;
  // The grunt carries 0 and the minion 4, so the total of 4 comes from the minion alone, and tile
  // 2, refused in the loop above, is now accepted for the grunt.
  const Entity minion = w.robot(0, 4);
  w.r.emplace<Minion>(minion).leader = grunt;
  EXPECT_EQ(group_grenade_total(w.r, grunt), 4);
  EXPECT_TRUE(can_fire_at_tile(w.world, grunt, 2 * 16, 5));
  // The tables are not tied to a world, so they must be cleared before the vehicle checks and
  // later tests. The checks above are EXPECT, which carries on after a failure; an ASSERT there
  // would return early and leave the tables set.
  clear_current_unit_tables();

  // Vehicles: the ground table, never a personnel carrier, never off the DOS pace.
  const auto armed = [&](std::uint8_t kind) {
    const Entity v = w.r.create();
    w.r.emplace<Vehicle>(v, Vehicle{kind});
    w.r.emplace<VehicleTurret>(v);
    w.r.emplace<CombatTarget>(v);
    w.r.emplace<Combat>(v);
    return v;
  };
  const Entity tank = armed(1);
  const Entity carrier = armed(4);
  const Entity launcher = armed(5);
  EXPECT_FALSE(can_fire_at_tile(w.world, launcher, 2 * 16, 5)) << "no DOS turret pace";
  EXPECT_TRUE(can_fire_at_tile(w.world, tank, 2 * 16, 5));
  EXPECT_FALSE(can_fire_at_tile(w.world, tank, 1 * 16, 5));
  EXPECT_FALSE(can_fire_at_tile(w.world, carrier, 2 * 16, 5));
  // This world gets no DOS map, and the tank's id comes from the other world's registry.
  World native;
  EXPECT_FALSE(can_fire_at_tile(native, tank, 2 * 16, 5));
}

TEST(TargetTests, WeaponRangeAndOwnFortArea) {
  FireWorld w;
  const Entity shooter = w.r.create();
  w.r.emplace<Transform>(shooter, Transform{0, 0});
  w.r.emplace<Combat>(shooter).range = 64.0f;
  w.r.emplace<OwnerTeam>(shooter, OwnerTeam{2});
  // m = 72: the shooter's point is (x + 12, y + 8).
  EXPECT_TRUE(in_weapon_range(w.r, shooter, 12 + 72, 8, 0));
  EXPECT_FALSE(in_weapon_range(w.r, shooter, 12 + 73, 8, 0));
  // With a last argument of 1 the 8 px of slack are gone: the limit is the range of 64 itself,
  // still inclusive.
  EXPECT_TRUE(in_weapon_range(w.r, shooter, 12 + 64, 8, 1));
  EXPECT_FALSE(in_weapon_range(w.r, shooter, 12 + 65, 8, 1));

  // Team 2's fort area lies 16 px higher: a ground point 15 px above the fort still counts as
  // inside it, so it is answered as a point attack (1 without the mark) instead of fire (0).
  for (int tx = 0; tx < 16; ++tx) {
    // One class everywhere keeps terrain out of the comparison, so the answers below differ by
    // fort position and team.
    for (int ty = 0; ty < 16; ++ty) w.paint(tx, ty, 1);
  }
  const Entity fort = w.r.create();
  w.r.emplace<Building>(fort).kind = 0;
  w.r.emplace<Transform>(fort, Transform{20, 40});
  w.r.emplace<Health>(fort, Health{100, 100});
  w.r.emplace<OwnerTeam>(fort, OwnerTeam{2});
  // The fort's top is at y 40, raised to 24 for team 2: y 25 is inside and y 23 is outside.
  EXPECT_EQ(classify_fire_target(w.world, shooter, 30, 40 - 15), 1);
  EXPECT_EQ(classify_fire_target(w.world, shooter, 30, 40 - 17), 0);
  // Both teams change together, so the fort stays the shooter's own and only the team number
  // differs.
  w.r.get<OwnerTeam>(shooter).team = 1;
  w.r.get<OwnerTeam>(fort).team = 1;
  EXPECT_EQ(classify_fire_target(w.world, shooter, 30, 40 - 15), 0) << "other teams' forts are not shifted";
}

TEST(TargetTests, BuildingBoxesAndAttackPoints) {
  World world;
  Registry& r = world.registry;
  const Entity factory = r.create();
  r.emplace<Building>(factory).kind = 4;
  r.emplace<Transform>(factory, Transform{100, 200});
  r.emplace<Health>(factory, Health{50, 50});
  // The box reaches 64 px right and 80 px down from (100, 200), with the far edges included.
  EXPECT_TRUE(point_in_building_box(world, 164, 280));
  EXPECT_FALSE(point_in_building_box(world, 165, 280));
  r.emplace<Dying>(factory);
  EXPECT_FALSE(point_in_building_box(world, 120, 220)) << "a dying building has no box";
  r.remove<Dying>(factory);

  const Entity unit = r.create();
  // The box centre is (132, 240). The flag moves the aim 8 px down and right of it, to (140, 248);
  // without the flag it lies 8 px up and left, at (124, 232).
  attack_building_point(world, unit, factory, true);
  EXPECT_EQ(r.get<DosAttackPoint>(unit).x, 140);
  EXPECT_EQ(r.get<DosAttackPoint>(unit).y, 248);
  // In this record kind carries the target's entity value.
  EXPECT_EQ(r.get<DosAttackPoint>(unit).kind, to_integral(factory));
  attack_building_point(world, unit, factory, false);
  EXPECT_EQ(r.get<DosAttackPoint>(unit).x, 124);
  EXPECT_EQ(r.get<DosAttackPoint>(unit).y, 232);

  // A pseudo-fort aims and covers from its producer point.
  const Entity piece = r.create();
  r.emplace<Building>(piece).kind = 0;
  r.emplace<Transform>(piece, Transform{0, 0});
  r.emplace<Health>(piece, Health{10, 10});
  // The producer point lies far from the Transform at (0, 0), so a hit at (660, 760), 160 px
  // further on both axes, shows which of the two is used.
  r.emplace<DosProducer>(piece, DosProducer{500, 600});
  r.emplace<DosPseudoFort>(piece, DosPseudoFort{3, 10, 10, 0});
  EXPECT_TRUE(point_in_building_box(world, 660, 760));
  r.get<DosPseudoFort>(piece).flags = 1;
  EXPECT_FALSE(point_in_building_box(world, 660, 760));
  // The flag that took the box away is still set, yet the aim is taken from the producer point:
  // 500 + 1.
  attack_building_point(world, unit, piece, true);
  EXPECT_EQ(r.get<DosAttackPoint>(unit).x, 501);
}

TEST(TargetTests, PointGrenadeFireThenStop) {
  World world;
  Registry& r = world.registry;
  const Entity leader = r.create();
  const Entity unit = r.create();
  r.emplace<Minion>(unit).leader = leader;
  r.emplace<Robot>(leader);
  r.emplace<Transform>(unit, Transform{100, 100});
  r.emplace<Heading>(unit);
  r.emplace<DosInfantry>(unit).moving = 1;
  r.emplace<Combat>(unit);
  // The state to be reset starts away from its resting values here and below, so the zeros checked
  // after the stop prove a reset.
  r.emplace<CombatTarget>(unit, CombatTarget{.active = 1, .held = 1});
  r.emplace<Waypoint>(unit, Waypoint{.active = 1, .order_code = 4});
  r.emplace<Animation>(unit, Animation{2, 3, 5});
  r.emplace<DosWalkSegment>(unit);
  r.emplace<PathFollow>(unit).nodes.push_back({1, 2});
  r.emplace<DosDetour>(unit);
  const Entity target = r.create();
  r.emplace<DosAttackPoint>(unit, DosAttackPoint{to_integral(target), 200, 100});
  // The order names the same entity as the unit's attack point, which ties the leader's order to
  // the attack being stopped.
  r.emplace<DosGroupOrder>(leader, DosGroupOrder{.kind = 2, .target = target});

  start_point_grenade_fire(r.get<DosAttackPoint>(unit), r, unit);
  // This reference points into component storage and is dead once the stop removes the record, so
  // its reads all come before that call.
  const DosInfantryFire& fire = r.get<DosInfantryFire>(unit);
  EXPECT_EQ(fire.weapon_state, 49);
  EXPECT_EQ(fire.countdown, 3);
  EXPECT_EQ(fire.aim_x, 200);
  EXPECT_EQ(fire.point_fire, 1);
  EXPECT_EQ(r.get<DosInfantry>(unit).action_code, 49);
  // Headings count from 0 for east, DOS directions from 0 for north. The target is due east, DOS
  // direction 2, and (2 + 6) & 7 = 0.
  EXPECT_EQ(r.get<Heading>(unit).direction, (2 + 6) & 7) << "east";
  EXPECT_EQ(r.get<Combat>(unit).firing, 1);

  stop_infantry_attack(world, unit);
  EXPECT_FALSE(r.any_of<DosInfantryFire>(unit));
  EXPECT_FALSE(r.any_of<DosAttackPoint>(unit));
  EXPECT_FALSE(r.any_of<DosGroupOrder>(leader)) << "the leader's attack order on the target goes";
  EXPECT_FALSE(r.any_of<DosDetour>(unit));
  EXPECT_FALSE(r.any_of<DosWalkSegment>(unit));
  // The path component stays on the unit with its nodes emptied, unlike the detour and walk
  // segment, which are removed.
  EXPECT_TRUE(r.get<PathFollow>(unit).nodes.empty());
  EXPECT_EQ(r.get<Combat>(unit).firing, 0);
  EXPECT_EQ(r.get<CombatTarget>(unit).active, 0);
  EXPECT_EQ(r.get<CombatTarget>(unit).held, 0);
  EXPECT_EQ(r.get<Waypoint>(unit).active, 0);
  EXPECT_EQ(r.get<Waypoint>(unit).order_code, 0);
  EXPECT_EQ(r.get<DosInfantry>(unit).moving, 0);
  const Animation& a = r.get<Animation>(unit);
  EXPECT_EQ(a.sequence, 0);
  EXPECT_EQ(a.frame_count, 1);
  EXPECT_FLOAT_EQ(a.frame_time, 1.0f / 17.5f);
}

TEST(TargetTests, BridgesAndChaseBlocks) {
  World world;
  Registry& r = world.registry;
  const Entity bridge = r.create();
  r.emplace<BridgeState>(bridge);
  r.emplace<TileFootprint>(bridge, TileFootprint{2, 2, 3, 1});
  r.emplace<Health>(bridge, Health{5, 10});
  // Three tiles by one from tile (2, 2) cover x 32..80 and y 32..48, edges included, so x 81 is
  // the first miss.
  EXPECT_TRUE(bridge_at(r, 32, 48));
  EXPECT_TRUE(bridge_at(r, 80, 32));
  EXPECT_FALSE(bridge_at(r, 81, 32));
  EXPECT_FALSE(bridge_target_at(r, 40, 40));
  // Health splits the two queries: at 5 of 10 the bridge is found by bridge_at alone, at 0 by
  // bridge_target_at alone.
  r.get<Health>(bridge).current = 0;
  EXPECT_FALSE(bridge_at(r, 40, 40));
  EXPECT_TRUE(bridge_target_at(r, 40, 40));

  const Entity a = r.create();
  r.emplace<OwnerTeam>(a, OwnerTeam{1});
  const Entity b = r.create();
  r.emplace<OwnerTeam>(b, OwnerTeam{2});
  // Only b needs health and a position; the attacker is judged by its team.
  r.emplace<Health>(b);
  r.emplace<Transform>(b);
  // The block holds while it names this target and has time left; at 0 seconds it counts the same
  // as no block.
  ChaseBlock block{b, 0.5f};
  EXPECT_FALSE(is_unblocked_hostile(r, a, &block, b));
  block.seconds = 0.0f;
  EXPECT_TRUE(is_unblocked_hostile(r, a, &block, b));
  EXPECT_TRUE(is_unblocked_hostile(r, a, nullptr, b));
}

}  // namespace
}  // namespace vorn
