// Crew reactions, squad alarm, crew weapon class, target upkeep and point-fire orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

using test::UnitKind;

// Installs a ROBOTS.DAT for the test's duration.
struct RobotsDatScope {
  // The tables are set without naming a World, so they would outlive the test. The destructor
  // clears them even when an ASSERT ends the test early.
  explicit RobotsDatScope(RobotsDat dat) { set_current_unit_tables(std::move(dat), {}); }
  ~RobotsDatScope() { clear_current_unit_tables(); }
};

Entity tiered(World& world, Entity e, std::uint8_t intelligence) {
  world.registry.emplace_or_replace<DosVehicleTier>(e, DosVehicleTier{intelligence, 0});
  return e;
}

// The boosted skill is past 128 while a draw masked to 7 bits ends at 127, so the roll cannot
// fail. No generator step may be spent on it, or later draws in the stream would shift.
TEST(SkillRoll, BoostedSkillOfAtLeast128PassesWithoutADraw) {
  test::CombatWorld w;
  SkillRollContext ctx{w.world, 0, kNullEntity, 0, 0};
  test::TraceCapture trace(w.world);
  EXPECT_TRUE(skill_roll(110, 0, ctx));  // 110 + 27 = 137
  EXPECT_TRUE(trace.sites().empty());
}

// With the second argument 1 the 110 stays 110, below 128, so the skill that passed outright above
// now needs a draw. It fails when the low 7 bits are 111 to 127.
TEST(SkillRoll, RetaliationByteUsesTheSkillUnboostedAndDraws) {
  test::CombatWorld w;
  w.world.rng_main = 0x1234;
  const std::uint16_t next = dos_rng_step(w.world.rng_main);
  SkillRollContext ctx{w.world, 0, kNullEntity, 1, 0};
  test::TraceCapture trace(w.world);
  EXPECT_EQ(skill_roll(110, 1, ctx), 110 >= (next & 0x7f));
  ASSERT_EQ(trace.sites(), std::vector<unsigned>{kCrewRollRetaliationSite});
}

// Both calls have the same arguments, so the new actor and site must come from state kept between
// them. The target's slot 7 is only borrowed: trace_actor has to be 3 again afterwards, or later
// draws would be traced under the target.
TEST(SkillRoll, LaterRollsAreTracedUnderTheTargetsSlot) {
  test::CombatWorld w;
  const Entity target = test::make_armed(w.world, 0, 0, 2, UnitKind::kRobot, 0, 7);
  w.world.trace_actor = 3;
  SkillRollContext ctx{w.world, 0, target, 0, 1};
  test::TraceCapture trace(w.world);
  skill_roll(10, 0, ctx);
  skill_roll(10, 0, ctx);
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].actor, 3);
  EXPECT_EQ(lines[0].site, kCrewRollSite);
  EXPECT_EQ(lines[1].actor, 7);
  EXPECT_EQ(lines[1].site, kCrewRollRetaliationSite);
  EXPECT_EQ(w.world.trace_actor, 3);
}

TEST(TankCrewReaction, ATankTargetGivesReactionTwoWithoutARoll) {
  test::CombatWorld w;
  const Entity tank = tiered(w.world, test::make_armed(w.world, 0, 0, 1, UnitKind::kVehicle, 2), 60);
  const Entity other = tiered(w.world, test::make_armed(w.world, 64, 0, 2, UnitKind::kVehicle, 3), 60);
  w.r.emplace<DosTankCrew>(tank).crew_counter = 0;  // the gunner has been up before
  test::TraceCapture trace(w.world);
  tank_crew_target_reaction(w.world, tank, other);
  EXPECT_TRUE(trace.sites().empty());
  EXPECT_EQ(w.r.get<DosTankCrew>(tank).phase, -1);
  EXPECT_EQ(w.r.get<DosTankCrew>(tank).timer, 25);
  EXPECT_EQ(w.r.get<DosCrewSuppression>(other).countdown, 0);
}

// The countdown on the jeep limits the rolls: while it is above 0, another call makes no draw.
// After 135 passes it is still 1, so the second call adds nothing to the trace.
TEST(TankCrewReaction, AJeepIsRolledOnceThenSuppressedFor136Passes) {
  test::CombatWorld w;
  const Entity tank = tiered(w.world, test::make_armed(w.world, 0, 0, 1, UnitKind::kVehicle, 2), 110);
  const Entity jeep = tiered(w.world, test::make_armed(w.world, 64, 0, 2, UnitKind::kVehicle, 0), 20);
  w.r.emplace<DosTankCrew>(tank).crew_counter = 0;  // the gunner has been up before
  test::TraceCapture trace(w.world);
  // Skill 110 passes without a draw; the jeep's 20 - 30 gives skill 0, one draw.
  const std::uint16_t next = dos_rng_step(w.world.rng_main);
  tank_crew_target_reaction(w.world, tank, jeep);
  EXPECT_EQ(trace.sites().size(), 1u);
  EXPECT_EQ(w.r.get<DosCrewSuppression>(jeep).countdown, 136);
  const DosTankCrew& crew = w.r.get<DosTankCrew>(tank);
  // A roll passes when skill >= draw, so skill 0 passes on a draw of 0 alone, 1 value in 128. Both
  // outcomes are covered because the draw depends on the world's starting seed.
  if ((next & 0x7f) == 0) {
    EXPECT_EQ(crew.phase, -1);
  } else {
    EXPECT_EQ(crew.fire_mark, 102);
    EXPECT_EQ(crew.phase, 1);
    EXPECT_EQ(crew.timer, 5);
    EXPECT_EQ(crew.hatch_motion, 1);
  }
  for (int i = 0; i < 135; ++i) count_down_crew_suppression(w.r);
  tank_crew_target_reaction(w.world, tank, jeep);
  EXPECT_EQ(trace.sites().size(), 1u);
  // The first call takes the countdown from 1 to 0, and the second shows that it stops there
  // instead of wrapping.
  count_down_crew_suppression(w.r);
  count_down_crew_suppression(w.r);
  EXPECT_EQ(w.r.get<DosCrewSuppression>(jeep).countdown, 0);
  tank_crew_target_reaction(w.world, tank, jeep);
  EXPECT_EQ(trace.sites().size(), 2u);
}

// A robot target's skill is read from wander_chance, where the jeep's came from its tier. 20 less
// 30 is held at 0 instead of going negative, so the roll passes on a draw of 0 and on nothing
// else.
TEST(TankCrewReaction, SecondRollAgainstSkill20UsesSkill0) {
  // Find a stream state whose next draw has low 7 bits 0 and one that has not.
  for (const bool zero : {true, false}) {
    test::CombatWorld w;
    std::uint16_t s = 0x1234;
    while (((dos_rng_step(s) & 0x7f) == 0) != zero) s = dos_rng_step(s);
    const Entity tank = tiered(w.world, test::make_armed(w.world, 0, 0, 1, UnitKind::kVehicle, 2), 110);
    const Entity robot = test::make_armed(w.world, 64, 0, 2);
    w.r.emplace<DosInfantry>(robot).wander_chance = 20;
    w.r.emplace<DosTankCrew>(tank).crew_counter = 0;
    // Set after the entities are made, so the reaction's first draw is the one the search chose.
    // The tank's own roll at 110 takes no draw and leaves it for the second roll.
    w.world.rng_main = s;
    tank_crew_target_reaction(w.world, tank, robot);
    EXPECT_EQ(w.r.get<DosTankCrew>(tank).phase, zero ? -1 : 1) << zero;
  }
}

TEST(AlertTargetSquad, KeepsASquadTargetThatIsSet) {
  test::CombatWorld w;
  const Entity unit = test::make_armed(w.world, 0, 0, 1);
  const Entity first = test::make_armed(w.world, 64, 0, 2);
  const Entity second = test::make_armed(w.world, 96, 0, 2);
  alert_target_squad(w.world, unit, first);
  alert_target_squad(w.world, unit, second);
  EXPECT_EQ(w.r.get<SquadCombat>(unit).target, first);
}

// No crew gives 0. A weapon record with defined 1 gives its own weapon_class, and the other crews
// here fall back to a class set by their kind, 15 for kind 4 and 16 for kind 5. Kind 4's weapon
// has class 9 but defined 2, so a result of 9 would mean that the check on defined was lost.
TEST(DriverWeaponClass, RecordWeaponOfType1ElseTheKindsClass) {
  RobotsDat dat;
  dat.robots.resize(19);
  dat.weapons.resize(4);
  dat.robots[17].weapon = 1;  // kind 4's record
  dat.weapons[1].defined = 2;
  dat.weapons[1].weapon_class = 9;
  dat.robots[3].weapon = 2;  // kind 3's record
  dat.weapons[2].defined = 1;
  dat.weapons[2].weapon_class = 3;
  RobotsDatScope scope(std::move(dat));
  test::CombatWorld w;
  const Entity hull = test::make_armed(w.world, 0, 0, 1, UnitKind::kVehicle, 4);
  EXPECT_EQ(driver_weapon_class(w.r, hull), 0);  // no crew
  w.r.emplace<Driver>(hull).crew_kind = 4;
  EXPECT_EQ(driver_weapon_class(w.r, hull), 15);
  w.r.get<Driver>(hull).crew_kind = 3;
  EXPECT_EQ(driver_weapon_class(w.r, hull), 3);
  EXPECT_TRUE(apc_has_rocket_crew(w.r, hull));
  w.r.get<Driver>(hull).crew_kind = 5;
  EXPECT_EQ(driver_weapon_class(w.r, hull), 16);
  EXPECT_FALSE(apc_has_rocket_crew(w.r, hull));
}

// Cell 0 has its corner at 0,0, so the samples show the bare offsets: 0 to 15, less 8 across and
// less 2 down. Both kinds of world must cover the same square; the draw count and trace differ.
TEST(RandomPointInTile, CellZeroSpansItsOffsets) {
  for (const bool dos : {true, false}) {
    test::CombatWorld w(dos);
    test::TraceCapture trace(w.world);
    int min_x = 99, max_x = -99, min_y = 99, max_y = -99;
    for (int i = 0; i < 400; ++i) {
      std::uint32_t draws = 0;
      const TilePoint p = random_point_in_tile(w.world, 0, draws);
      EXPECT_EQ(draws, dos ? 2u : 0u);
      // The point holds unsigned 16-bit values. Without the cast, -8 would read as 65528 and the
      // minimum could not go below 0.
      const int x = static_cast<std::int16_t>(p.x);
      const int y = static_cast<std::int16_t>(p.y);
      min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    EXPECT_EQ(min_x, -8);
    EXPECT_EQ(max_x, 7);
    EXPECT_EQ(min_y, -2);
    EXPECT_EQ(max_y, 13);
    const auto sites = trace.sites();
    EXPECT_EQ(sites.size(), dos ? 800u : 0u);
    if (dos) {
      EXPECT_EQ(sites[0], kTilePointFirstSite);
      EXPECT_EQ(sites[1], kTilePointNextSite);
    }
  }
}

// Cell 3 * 128 + 5 is row 3, column 5, so its corner is at 80,48 with 16 units to a cell. The
// first step gives y and the second x; swapping them would keep the range but move the points.
TEST(RandomPointInTile, NativeWorldStepsTheSharedGenerator) {
  test::CombatWorld w(false);
  std::uint32_t state = 0x12345678u;
  const std::uint32_t r1 = lcg_step(state) >> 8;
  const std::uint32_t r2 = lcg_step(state) >> 8;
  std::uint32_t draws = 0;
  const TilePoint p = random_point_in_tile(w.world, 3 * 128 + 5, draws);
  EXPECT_EQ(p.x, static_cast<std::uint16_t>(80 + (r2 & 15) - 8));
  EXPECT_EQ(p.y, static_cast<std::uint16_t>(48 + (r1 & 15) - 2));
  EXPECT_EQ(w.world.shared_lcg, state);
}

// --- target upkeep and point fire ---

Entity squad_robot(World& world, std::int32_t x, std::int32_t y, std::uint8_t kind, std::int32_t slot) {
  const Entity e = test::make_armed(world, x, y, 1, UnitKind::kRobot, kind, slot);
  world.registry.emplace<DosInfantry>(e).wander_chance = 60;
  return e;
}

void make_minion(Registry& r, Entity e, Entity leader, std::uint8_t member, std::int32_t dy) {
  r.emplace<Minion>(e, Minion{leader, 0, dy, member});
}

// The last argument packs class 17 with the bit 0x80, 145 in all. The grenadier holds three
// grenades, so its refusal comes from the class and not from an empty stock. It must also come
// before any draw, where an accepted order spends two.
TEST(RobotPointFire, Class17IsRefusedForAGrenadierAndTakenByALauncher) {
  for (const std::uint8_t kind : {std::uint8_t{0}, kLauncherRobotKind}) {
    test::CombatWorld w;
    const Entity robot = squad_robot(w.world, 100, 100, kind, 0);
    w.r.emplace<Grenades>(robot, Grenades{3});
    test::TraceCapture trace(w.world);
    const bool given = order_robot_point_fire(w.world, robot, 5 * 128 + 6, 0x80 | 17);
    EXPECT_EQ(given, kind == kLauncherRobotKind);
    EXPECT_EQ(trace.sites().size(), given ? 2u : 0u);
    EXPECT_EQ(w.r.all_of<DosInfantryTerrainFire>(robot), given);
    if (given) {
      const DosInfantryTerrainFire& f = w.r.get<DosInfantryTerrainFire>(robot);
      EXPECT_EQ(f.mode, 1);
      EXPECT_EQ(f.countdown, 1);
      EXPECT_EQ(w.r.get<Waypoint>(robot).order_code, 12);
    }
  }
}

// Member one has no grenades and is passed over. Member two's stock goes from 1 to 0, and its
// component is then removed, so a check for Grenades alone does not find an empty stock.
TEST(RobotPointFire, ALeaderWithoutGrenadesTakesOneFromMemberTwo) {
  test::CombatWorld w;
  const Entity leader = squad_robot(w.world, 100, 100, 0, 0);
  const Entity one = squad_robot(w.world, 100, 116, 0, 1);
  const Entity two = squad_robot(w.world, 100, 132, 0, 2);
  make_minion(w.r, one, leader, 1, 16);
  make_minion(w.r, two, leader, 2, 32);
  w.r.emplace<Grenades>(two, Grenades{1});
  EXPECT_TRUE(order_robot_point_fire(w.world, leader, 5 * 128 + 6, 1));
  EXPECT_EQ(w.r.get<Grenades>(leader).stock, 1);
  EXPECT_FALSE(w.r.all_of<Grenades>(two));
  const DosInfantryTerrainFire& f = w.r.get<DosInfantryTerrainFire>(leader);
  EXPECT_EQ(f.mode, 0);
  EXPECT_EQ(f.countdown, 3);
}

// Each refusal is set up with the other causes out of the way: the minion has grenades of its own,
// the ducking leader could take one from it, and in the last case the leader is up but nobody has
// stock.
TEST(RobotPointFire, RefusesMinionsDuckingAndGrenadelessSquads) {
  test::CombatWorld w;
  const Entity leader = squad_robot(w.world, 100, 100, 0, 0);
  const Entity minion = squad_robot(w.world, 100, 116, 0, 1);
  make_minion(w.r, minion, leader, 1, 16);
  w.r.emplace<Grenades>(minion, Grenades{2});
  EXPECT_FALSE(order_robot_point_fire(w.world, minion, 0, 1));
  w.r.emplace<DuckState>(leader);
  EXPECT_FALSE(order_robot_point_fire(w.world, leader, 0, 1));
  w.r.remove<DuckState>(leader);
  w.r.remove<Grenades>(minion);
  test::TraceCapture trace(w.world);
  EXPECT_FALSE(order_robot_point_fire(w.world, leader, 0, 1));
  EXPECT_TRUE(trace.sites().empty());
}

// second_timer 2.0 less elapsed 0.5 leaves 1.5 s, while the cooldown of 1.0 would leave 0.5 s and
// give 8 passes. The fraction is dropped, so 26.25 becomes 26.
TEST(RobotPointFire, WaitIsTheWeaponsRemainingCooldownInPasses) {
  test::CombatWorld w;
  const Entity robot = squad_robot(w.world, 100, 100, kLauncherRobotKind, 0);
  Combat& c = w.r.get<Combat>(robot);
  c.cooldown = 1.0f;
  c.second_timer = 2.0f;
  c.elapsed = 0.5f;
  ASSERT_TRUE(order_robot_point_fire(w.world, robot, 0, 1));
  EXPECT_EQ(w.r.get<DosInfantryTerrainFire>(robot).wait, 26);  // 1.5 s x 17.5 = 26.25
}

// A first order starts in mode 0. Once the mode is 1, a new order must not start over: it keeps
// the mode, picks a point in the new tile, here x from 136 to 151, and carries it into
// DosTerrainFire.
TEST(VehiclePointFire, ASecondOrderInMode1OnlyMovesThePoint) {
  test::CombatWorld w;
  const Entity tank = test::make_armed(w.world, 0, 0, 1, UnitKind::kVehicle, 2);
  order_vehicle_point_fire(w.world, tank, 2 * 128 + 3);
  ASSERT_TRUE(w.r.all_of<DosVehiclePointFire>(tank));
  EXPECT_EQ(w.r.get<DosVehiclePointFire>(tank).mode, 0);
  EXPECT_EQ(w.r.get<Waypoint>(tank).order_code, 12);
  w.r.get<DosVehiclePointFire>(tank).mode = 1;
  order_vehicle_point_fire(w.world, tank, 9 * 128 + 9);
  const DosVehiclePointFire& f = w.r.get<DosVehiclePointFire>(tank);
  EXPECT_EQ(f.mode, 1);
  EXPECT_GE(f.x, 9 * 16 - 8);
  EXPECT_LE(f.x, 9 * 16 + 7);
  EXPECT_EQ(w.r.get<DosTerrainFire>(tank).x, f.x);
  EXPECT_EQ(w.r.get<DosTerrainFire>(tank).fired, 0);
}

// -1 is 255 read as a signed byte. With off 0 the unit at 100,100 stands on its walk point, so the
// group order's code 1 and point 400,300 go back into the Waypoint and a dispatch is left pending.
// One unit off, the code stays -1.
TEST(RevalidateGroupTarget, ResumeCode255ReissuesOnlyOnTheWalkPoint) {
  for (const int off : {0, 1}) {
    test::CombatWorld w;
    const Entity unit = squad_robot(w.world, 100, 100, 0, 0);
    w.r.emplace<DosGroupOrder>(unit, DosGroupOrder{1, {}, 400, 300, kNullEntity, 0});
    Waypoint& wp = w.r.get<Waypoint>(unit);
    wp.order_code = -1;
    wp.order_x = 100 + off;
    wp.order_y = 100;
    revalidate_group_target(w.world, unit);
    EXPECT_EQ(w.r.all_of<DosPendingDispatch>(unit), off == 0);
    const Waypoint& after = w.r.get<Waypoint>(unit);
    if (off == 0) {
      EXPECT_EQ(after.order_code, 1);
      EXPECT_EQ(after.order_x, 400);
    } else {
      EXPECT_EQ(after.order_code, -1);
    }
  }
}

// Code 12 is what the point-fire orders write to the Waypoint. No such order is attached here, so
// the stale code is set to 0, and unlike -1 it does not bring the group order back.
TEST(RevalidateGroupTarget, PointFireCodeIsClearedWithoutAnOrder) {
  test::CombatWorld w;
  const Entity unit = squad_robot(w.world, 100, 100, 0, 0);
  w.r.emplace<DosGroupOrder>(unit, DosGroupOrder{1, {}, 400, 300, kNullEntity, 0});
  w.r.get<Waypoint>(unit).order_code = 12;
  revalidate_group_target(w.world, unit);
  EXPECT_EQ(w.r.get<Waypoint>(unit).order_code, 0);
  EXPECT_FALSE(w.r.all_of<DosPendingDispatch>(unit));
}

// The aim of 208,108 is 8 right of and 8 below the other actor's position and still finds it. The
// team then decides: 2 is hostile to the shooter's 1, while the same team or no team is not.
TEST(EngageActorAtAim, OnlyAnEnemyAtThePointDrawsAnAttack) {
  struct Case {
    int team;  // -1: no OwnerTeam
    bool attack;
  };
  for (const Case c : {Case{2, true}, Case{1, false}, Case{-1, false}}) {
    test::CombatWorld w;
    const Entity shooter = squad_robot(w.world, 100, 100, 0, 0);
    const Entity other = test::make_armed(w.world, 200, 100, 2, UnitKind::kRobot, 0, 1);
    // The component is removed because the cast would turn -1 into team 255, which differs from
    // the shooter's.
    if (c.team < 0) {
      w.r.remove<OwnerTeam>(other);
    } else {
      w.r.get<OwnerTeam>(other).team = static_cast<std::uint8_t>(c.team);
    }
    engage_actor_at_aim(w.world, shooter, 208, 108);
    EXPECT_EQ(w.r.get<CombatTarget>(shooter).target == other, c.attack) << c.team;
  }
}

// The fight is set up from the other side too: b's SquadCombat points back at a. The attacker
// itself gets none from the first call, and the second call must not add one.
TEST(EngageTarget, ARobotAttackerMakesTheTargetSquadFightIt) {
  test::CombatWorld w;
  const Entity a = squad_robot(w.world, 100, 100, 0, 0);
  const Entity b = test::make_armed(w.world, 200, 100, 2, UnitKind::kRobot, 0, 1);
  engage_target(w.world, a, b);
  EXPECT_EQ(w.r.get<SquadCombat>(b).target, a);
  engage_target(w.world, a, a);  // not hostile: nothing
  EXPECT_FALSE(w.r.all_of<SquadCombat>(a));
}

// The Waypoint starts active so that the 0 at the end is the call's own work: the old way is
// dropped when the order's target is taken over.
TEST(ApproachTarget, TheVehicleTakesTheGroupTarget) {
  test::CombatWorld w;
  const Entity v = test::make_armed(w.world, 0, 0, 1, UnitKind::kVehicle, 2);
  const Entity t = test::make_armed(w.world, 300, 0, 2);
  w.r.get<Waypoint>(v).active = 1;
  approach_target(w.world, v, DosGroupOrder{2, {}, 0, 0, t, 1});
  const CombatTarget& ct = w.r.get<CombatTarget>(v);
  EXPECT_EQ(ct.target, t);
  EXPECT_EQ(ct.active, 1);
  EXPECT_EQ(ct.held, 1);
  EXPECT_TRUE(w.r.all_of<DosRouteBonus>(v));
  EXPECT_EQ(w.r.get<DosTurretScan>(v).countdown, 0);
  EXPECT_EQ(w.r.get<Waypoint>(v).active, 0);
}

}  // namespace
}  // namespace vorn
