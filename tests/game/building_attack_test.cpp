// Infantry attacking a building at the DOS pace: the attack point, the ground its weapon can reach,
// the flame line, the hand-over to a grenadier and giving up.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/combat/building_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat_support.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

using test::NoUnitTables;

// A radar of `team` at (480, 384): its far attack point is (480 + 32 - 8, 384 + 24 - 8) = (504, 400),
// tile (31, 25), which lies on class 16, ground every weapon can fire at (class 0 is not).
struct Siege {
  test::CombatWorld w;
  Entity hall = kNullEntity;
  explicit Siege(std::uint8_t team = 2) {
    hall = w.r.create();
    w.r.emplace<Transform>(hall, Transform{480, 384});
    w.r.emplace<Building>(hall, Building{.kind = 2});
    w.r.emplace<Health>(hall);
    w.r.emplace<OwnerTeam>(hall, OwnerTeam{team});
    ground(31, 25, 16);
  }
  Entity robot(std::int32_t x, std::int32_t y, std::uint8_t kind, std::uint8_t team = 1) {
    const Entity e = test::make_fire_infantry(w.world, x, y, kind, 0, team);
    CombatTarget& ct = w.r.get<CombatTarget>(e);
    ct.target = hall;
    ct.active = 1;
    return e;
  }
  void ground(std::int32_t column, std::int32_t row, std::uint8_t terrain_class) {
    w.world.dos_map[static_cast<std::size_t>(row) * 128 + static_cast<std::size_t>(column)] = terrain_class;
  }
  bool gave_up(Entity e) const { return !w.r.all_of<DosAttackPoint>(e) && w.r.get<CombatTarget>(e).active == 0; }
};

TEST(AcquireInfantryTarget, AComputerTeamGivesUpOnItsOwnBuildingAHumanTeamDoesNot) {
  NoUnitTables tables;
  for (const std::uint8_t team : {1, 2}) {
    Siege s(team);  // without team control only team 2 is the computer's
    const Entity e = s.robot(460, 400, 3, team);
    acquire_infantry_target(s.w.world, e, s.hall);
    EXPECT_EQ(s.gave_up(e), team == 2) << int(team);
    EXPECT_EQ(s.w.r.all_of<DosInfantryFire>(e), team == 1) << int(team);
  }
}

// A launcher fires a missile burst at the point; the squad joins the attack and drops its own points.
TEST(AcquireInfantryTarget, ARocketRobotInReachFiresAndItsSquadJoins) {
  NoUnitTables tables;
  Siege s;
  const Entity e = s.robot(460, 400, 3);
  s.w.r.emplace<PathFollow>(e, PathFollow{{PathNode{1, 1}, PathNode{2, 2}}, 0});
  const Entity m = s.robot(440, 410, 3);
  s.w.r.emplace<Minion>(m, Minion{e, 0, 12, 1});
  s.w.r.get<CombatTarget>(m).target = kNullEntity;
  s.w.r.emplace<DosAttackPoint>(m, DosAttackPoint{0, 1, 1});
  acquire_infantry_target(s.w.world, e, s.hall);
  ASSERT_TRUE(s.w.r.all_of<DosInfantryFire>(e));
  const DosInfantryFire& f = s.w.r.get<DosInfantryFire>(e);
  EXPECT_EQ(f.weapon_state, kMissileState);
  EXPECT_EQ(f.countdown, 20);
  EXPECT_EQ(f.aim_x, 504);
  EXPECT_EQ(f.aim_y, 400);
  EXPECT_EQ(f.point_fire, 1);
  EXPECT_EQ(s.w.r.get<DosInfantry>(e).action_code, kMissileState);
  EXPECT_EQ(s.w.r.get<Waypoint>(e).order_code, -5);
  EXPECT_EQ(s.w.r.get<Combat>(e).firing, 1);
  EXPECT_TRUE(s.w.r.get<PathFollow>(e).nodes.empty());
  EXPECT_EQ(s.w.r.get<CombatTarget>(m).target, s.hall);
  EXPECT_EQ(s.w.r.get<CombatTarget>(m).held, 1);
  EXPECT_FALSE(s.w.r.all_of<DosAttackPoint>(m));
}

// The ground at the point decides: class 11 is ground a rocket can hit but a flamer cannot.
TEST(AcquireInfantryTarget, TheGroundAtThePointDecidesWhoFires) {
  NoUnitTables tables;
  struct Case {
    std::uint8_t kind;
    std::uint8_t terrain_class;
    bool grenades;
    bool fires;  // else gives up
    std::uint8_t state;
  };
  const Case cases[] = {
      {3, 11, false, true, kMissileState},
      {4, 11, false, false, 0},
      {4, 8, false, true, kFlamerState},
      {4, 11, true, true, kGrenadeState},  // with a grenade the flamer throws it on class 11
      {3, 8, false, false, 0},
      {4, 70 & 0x7F, false, false, 0},  // above 66
  };
  for (const Case& c : cases) {
    Siege s;
    s.ground(31, 25, c.terrain_class);
    const Entity e = s.robot(460, 400, c.kind);
    if (c.grenades) s.w.r.emplace<Grenades>(e, Grenades{1});
    acquire_infantry_target(s.w.world, e, s.hall);
    EXPECT_EQ(s.w.r.all_of<DosInfantryFire>(e), c.fires) << int(c.kind) << ' ' << int(c.terrain_class);
    EXPECT_EQ(s.gave_up(e), !c.fires) << int(c.kind) << ' ' << int(c.terrain_class);
    if (c.fires) {
      EXPECT_EQ(s.w.r.get<DosInfantryFire>(e).weapon_state, c.state);
    }
  }
}

// A laser fires only grenades at buildings: its squad's first grenadier in reach takes the attack
// and the laser waits ten passes; a squad without grenades gives up.
TEST(AcquireInfantryTarget, ALaserHandsTheAttackToAGrenadierAndWaits) {
  NoUnitTables tables;
  {
    Siege s;
    const Entity e = s.robot(460, 400, 5);
    acquire_infantry_target(s.w.world, e, s.hall);
    EXPECT_TRUE(s.gave_up(e));
  }
  Siege s;
  const Entity e = s.robot(460, 400, 5);
  const Entity far = s.robot(300, 250, 1);  // out of reach of the building
  s.w.r.emplace<Minion>(far, Minion{e, -12, 12, 1});
  s.w.r.emplace<Grenades>(far, Grenades{3});
  const Entity near = s.robot(470, 420, 1);
  s.w.r.emplace<Minion>(near, Minion{e, 12, 12, 2});
  s.w.r.emplace<Grenades>(near, Grenades{1});
  acquire_infantry_target(s.w.world, e, s.hall);
  EXPECT_FALSE(s.w.r.all_of<DosInfantryFire>(far));
  EXPECT_EQ(s.w.r.get<CombatTarget>(near).target, s.hall);
  EXPECT_EQ(s.w.r.get<DosInfantry>(e).approach_delay, 10);
  EXPECT_EQ(s.w.r.get<DosInfantry>(e).attack_delay_flag, 1);
  EXPECT_FALSE(s.w.r.all_of<DosInfantryFire>(e));
  // Waiting: the delay runs down, one a step, and nothing else happens.
  acquire_infantry_target(s.w.world, e, s.hall);
  EXPECT_EQ(s.w.r.get<DosInfantry>(e).approach_delay, 9);
  EXPECT_TRUE(s.w.r.all_of<DosAttackPoint>(e));
}

// A flamer in reach fires along a clear line, and walks to the point when a wall stands in it.
TEST(AcquireInfantryTarget, AFlamerBehindABlockerWalksToThePoint) {
  NoUnitTables tables;
  for (const bool wall : {false, true}) {
    Siege s;
    s.ground(31, 25, 8);
    if (wall) s.ground(30, 25, 11);  // terrain height 1, between the flamer's tile (29, 25) and the point's
    const Entity e = s.robot(456, 396, 4);
    acquire_infantry_target(s.w.world, e, s.hall);
    EXPECT_EQ(s.w.r.all_of<DosInfantryFire>(e), !wall) << wall;
    const Waypoint& wp = s.w.r.get<Waypoint>(e);
    EXPECT_EQ(wp.active, wall ? 1 : 0) << wall;
    if (wall) {
      EXPECT_EQ(wp.x, 504);
      EXPECT_EQ(wp.y, 400);
      EXPECT_EQ(wp.mode, 2);
      EXPECT_EQ(s.w.r.get<Combat>(e).firing, 0);
    }
  }
}

TEST(AcquireInfantryTarget, OutOfReachWalksAndABridgeWithoutAPointIsLeft) {
  NoUnitTables tables;
  Siege s;
  const Entity e = s.robot(200, 400, 3);
  acquire_infantry_target(s.w.world, e, s.hall);
  EXPECT_FALSE(s.w.r.all_of<DosInfantryFire>(e));
  EXPECT_EQ(s.w.r.get<Waypoint>(e).active, 1);
  EXPECT_EQ(s.w.r.get<Waypoint>(e).x, 504);

  s.w.r.emplace<BridgeState>(s.hall);
  const Entity b = s.robot(460, 400, 3);
  acquire_infantry_target(s.w.world, b, s.hall);
  EXPECT_TRUE(s.gave_up(b));
}

}  // namespace
}  // namespace vorn
