// Infantry weapons (the Projectile records they write, aim scatter, grenade stock), the shell
// dodge, and the infantry attack step.
#include <gtest/gtest.h>

#include <vector>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat_support.hpp"
#include "game/groups/squad_attack.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

using test::UnitKind;

// Builds a robot through make_armed and gives it the DosInfantry record the attack code reads. The
// wander_chance of 60 is part of the fixture: the side-step test gets its approach delay of 63 -
// 60 / 2 = 33 from it, so changing it here moves that expectation. Tests that need another value
// overwrite it afterwards.
Entity infantry(World& world, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot,
                std::uint8_t kind = 0) {
  const Entity e = test::make_armed(world, x, y, team, UnitKind::kRobot, kind, slot);
  world.registry.emplace<DosInfantry>(e).wander_chance = 60;
  return e;
}

// Collects the live shots in the order the registry's view yields them, which need not be firing
// order. A test with one shot may take the first element; a test with several has to pick its shot
// by a field, as the flame test does by kind.
std::vector<Entity> projectiles(Registry& r) {
  std::vector<Entity> out;
  for (const Entity e : r.view<Projectile>()) out.push_back(e);
  return out;
}

// The shooter faces north (DOS direction 0).
void face_north(Registry& r, Entity e) { r.get<Heading>(e).direction = 6; }

// Pins the whole record one throw writes, with the throw worked out by hand. The muzzle is the
// robot's position plus the offset for its heading, and the target is the aim point plus 8 on both
// axes, so aim (900, 500) becomes (908, 508).
TEST(ThrowGrenade, ProjectileFieldsFollowTheArcTable) {
  test::CombatWorld w;
  const Entity s = infantry(w.world, 1000, 500, 1, 0);
  face_north(w.r, s);
  w.r.emplace<Grenades>(s, Grenades{2});
  DosInfantryFire fire;
  fire.aim_x = 900;
  fire.aim_y = 500;
  throw_grenade(w.world, s, fire);
  const auto shots = projectiles(w.r);
  ASSERT_EQ(shots.size(), 1u);
  const Projectile& p = w.r.get<Projectile>(shots[0]);
  const std::int32_t gx = 1005, gy = 496;  // the north muzzle (5, -4)
  EXPECT_EQ(p.kind, 4);
  EXPECT_EQ(p.target, kNullEntity);
  EXPECT_EQ(p.damage, 50);
  EXPECT_FLOAT_EQ(p.speed, 3 * 17.5f);  // no ROBOTS.DAT: throw speed 3
  EXPECT_FLOAT_EQ(p.lifetime, 60.0f);
  EXPECT_EQ(p.trail_start_x, gx);
  EXPECT_EQ(p.trail_started, 1);
  EXPECT_EQ(p.aim_x, 908);
  EXPECT_EQ(p.aim_y, 508);
  EXPECT_FLOAT_EQ(p.position_x, static_cast<float>(gx));
  EXPECT_EQ(p.homing, 0);
  EXPECT_EQ(p.explodes, 1);
  EXPECT_EQ(p.team, 1);
  EXPECT_EQ(p.straight_walker, 0);
  EXPECT_FLOAT_EQ(p.range, 64.0f);
  EXPECT_EQ(p.walk_start_x, gx);
  EXPECT_EQ(p.shooter, s);
  EXPECT_EQ(p.arc_walker, 1);
  EXPECT_EQ(p.arc_x, gx);
  EXPECT_EQ(p.arc_y, gy);
  // The longer axis is x: 1005 - 908 = 97 steps. The shorter is y: 508 - 496 = 12. The line error
  // starts at half the long axis, 97 / 2 = 48, and the y step is +1 because the target lies below
  // the muzzle.
  EXPECT_EQ(p.arc_major, 97);
  EXPECT_EQ(p.arc_steps_left, 97);
  EXPECT_EQ(p.arc_error, 48);
  EXPECT_EQ(p.arc_minor, 12);
  EXPECT_EQ(p.arc_period, 97);  // one arc step within 128 pixels
  EXPECT_EQ(p.arc_countdown, 97);
  EXPECT_EQ(p.arc_step_y, 1);
  EXPECT_EQ(p.arc_direction, 4);
  EXPECT_EQ(p.arc_speed, 3);
  EXPECT_EQ(p.speed_ramp, 3);
  EXPECT_EQ(p.launch_height, 1);
  EXPECT_EQ(p.flat, 0);
  EXPECT_EQ(p.arc_target_x, 908);
  EXPECT_EQ(p.range_class, 8);
  EXPECT_EQ(p.arc_class, 0);
  EXPECT_EQ(p.flame, 0);
  EXPECT_EQ(w.r.get<Grenades>(s).stock, 1);
}

// The number of arcs grows with the whole 128-pixel classes in the distance: 300 / 128 = 2 gives 3
// arcs, 420 / 128 = 3 gives 5, 560 / 128 = 4 gives 7 and 700 / 128 = 5 gives 9. The 1500 case has
// class 11 and still gets 9, so the count is capped.
TEST(ThrowGrenade, ArcCountByDistanceClass) {
  struct Case {
    std::int32_t dx;
    std::int32_t arcs;
  };
  // dx is the 128-pixel distance class offset of muzzle to target, to the left.
  for (const Case c : {Case{100, 1}, Case{300, 3}, Case{420, 5}, Case{560, 7}, Case{700, 9}, Case{1500, 9}}) {
    test::CombatWorld w;
    const Entity s = infantry(w.world, 2000, 500, 1, 0);
    face_north(w.r, s);
    w.r.emplace<Grenades>(s, Grenades{5});
    DosInfantryFire fire;
    // Taking 8 off cancels the 8 the throw adds, so the target lies exactly dx left of the muzzle
    // at (2005, 496) and level with it. The long axis is then dx itself, and the 300 case expects
    // a period of 300 / 3 = 100.
    fire.aim_x = 2005 - c.dx - 8;
    fire.aim_y = 496 - 8;
    throw_grenade(w.world, s, fire);
    const Projectile& p = w.r.get<Projectile>(projectiles(w.r).at(0));
    EXPECT_EQ(p.arc_period, p.arc_major / c.arcs) << c.dx;
    EXPECT_EQ(p.arc_class, (c.arcs - 1) / 2) << c.dx;
  }
}

// Throw speed is the record's strength divided by 8 and rounded down: 15 gives 1, 16 gives 2, 40
// gives 5. With no robot record the speed falls back to 3. The pair 15 and 16 sits on either side
// of a step.
TEST(ThrowGrenade, ThrowSpeedFromTheRobotRecordsStrength) {
  struct Case {
    bool record;
    std::uint8_t str;
    std::int32_t speed;
  };
  for (const Case c : {Case{true, 15, 1}, Case{true, 16, 2}, Case{true, 40, 5}, Case{false, 0, 3}}) {
    RobotsDat dat;
    if (c.record) {
      dat.robots.resize(3);
      dat.robots[2].stat_str = c.str;
    }
    // The case without a record still installs tables, but with an empty robot list, so it covers
    // a lookup that finds no entry rather than tables that were not set. The tables have to be in
    // place before the throw, which reads the strength.
    set_current_unit_tables(std::move(dat), {});
    test::CombatWorld w;
    const Entity s = infantry(w.world, 500, 500, 1, 0);
    w.r.emplace<Grenades>(s, Grenades{1});
    DosInfantryFire fire;
    fire.aim_x = 400;
    fire.aim_y = 500;
    throw_grenade(w.world, s, fire);
    EXPECT_EQ(w.r.get<Projectile>(projectiles(w.r).at(0)).arc_speed, c.speed) << int{c.str};
    EXPECT_FALSE(w.r.all_of<Grenades>(s));  // the last grenade goes with its component
    // The tables are not owned by the CombatWorld and outlive it. Left in place they would reach
    // later tests, such as the arc table test, which counts on the fallback speed of 3.
    clear_current_unit_tables();
  }
}

// The thrower has no Grenades of its own, so the stock is taken from the leader its Minion record
// names. The stock may drop only when a shot is really made, which is why the refused throw comes
// first and must leave all 4.
TEST(ThrowGrenade, ATargetOnTheMuzzleSpendsNoGrenadeAndTheLeadersStockIsUsed) {
  test::CombatWorld w;
  const Entity leader = infantry(w.world, 500, 500, 1, 0);
  const Entity s = infantry(w.world, 500, 520, 1, 1);
  w.r.emplace<Minion>(s, Minion{leader, 0, 20, 1});
  w.r.emplace<Grenades>(leader, Grenades{4});
  face_north(w.r, s);
  DosInfantryFire fire;
  // The muzzle is (500 + 5, 520 - 4) = (505, 516). With the 8 added back the target is the same
  // point, so the line has no length and there is nothing to launch.
  fire.aim_x = 505 - 8;
  fire.aim_y = 516 - 8;
  throw_grenade(w.world, s, fire);
  EXPECT_TRUE(projectiles(w.r).empty());
  EXPECT_EQ(w.r.get<Grenades>(leader).stock, 4);
  fire.aim_x = 300;
  throw_grenade(w.world, s, fire);
  EXPECT_EQ(projectiles(w.r).size(), 1u);
  EXPECT_EQ(w.r.get<Grenades>(leader).stock, 3);
}

// The shot speed per second becomes pixels per pass by dividing by 17.5 and rounding to nearest:
// 8.7 gives 0.497 and so 0, 8.75 gives exactly 0.5 and so 1, 175 gives 10. A speed of 0 creates no
// shot at all, since it would never move.
TEST(FireMissile, ArcTableAndTheZeroSpeedShot) {
  for (const float speed : {8.7f, 8.75f, 175.0f}) {
    test::CombatWorld w;
    const Entity s = infantry(w.world, 500, 500, 2, 0);
    face_north(w.r, s);
    w.r.get<Combat>(s).shot_speed = speed;
    w.r.get<Combat>(s).damage = 70;
    DosInfantryFire fire;
    fire.aim_x = 600;
    fire.aim_y = 400;
    fire_missile(w.world, s, fire);
    const auto shots = projectiles(w.r);
    if (speed < 8.75f) {
      EXPECT_TRUE(shots.empty());
      continue;
    }
    ASSERT_EQ(shots.size(), 1u);
    const Projectile& p = w.r.get<Projectile>(shots[0]);
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.damage, 70);
    EXPECT_EQ(p.arc_speed, speed > 100 ? 10 : 1);
    EXPECT_EQ(p.speed_ramp, 16);
    EXPECT_EQ(p.flat, 1);
    EXPECT_EQ(p.explodes, 1);
    EXPECT_EQ(p.arc_period, 0);
    EXPECT_EQ(p.arc_x, 503);  // the north missile muzzle (3, -5)
    EXPECT_EQ(p.arc_y, 495);
    // The missile adds 12 to the aimed y, not the 8 the grenade and rifle use: 400 + 12 = 412.
    // That is above the muzzle's 495, hence the y step of -1 below.
    EXPECT_EQ(p.aim_y, 412);
    EXPECT_EQ(p.arc_step_y, -1);
  }
}

TEST(FireRifle, BulletTableAndBothFireClocksRestart) {
  test::CombatWorld w;
  test::SoundRecorder sounds;
  const Entity s = infantry(w.world, 100, 100, 1, 0);
  const Entity t = infantry(w.world, 300, 50, 2, 1);
  Combat& c = w.r.get<Combat>(s);
  c.shot_speed = 175.0f;
  // Deliberately not a multiple of 8: the shot carries the range in whole eights, 70 / 8 = 8 and 8
  // * 8 = 64, which is what the record must show.
  c.range = 70.0f;
  c.snipe = 0.25f;
  c.elapsed = 1.0f;
  c.second_timer = 1.0f;
  DosInfantryFire fire;
  fire.target = t;
  fire.aim_x = 300;
  fire.aim_y = 50;
  fire_rifle(w.world, s, fire, c);
  const Projectile& p = w.r.get<Projectile>(projectiles(w.r).at(0));
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(p.target, t);
  EXPECT_FLOAT_EQ(p.speed, 175.0f);
  EXPECT_FLOAT_EQ(p.lifetime, 30.0f);
  EXPECT_EQ(p.aim_x, 308);
  EXPECT_EQ(p.aim_y, 58);
  EXPECT_EQ(p.homing, 0);
  EXPECT_EQ(p.straight_walker, 1);
  EXPECT_FLOAT_EQ(p.pixels_per_tick, 10.0f);
  EXPECT_FLOAT_EQ(p.range, 64.0f);
  EXPECT_EQ(p.walk_x, 108);
  EXPECT_EQ(p.walk_start_y, 108);
  EXPECT_EQ(p.walk_dx, 200);
  EXPECT_EQ(p.walk_dy, 50);
  EXPECT_EQ(p.walk_step_x, 1);
  EXPECT_EQ(p.walk_step_y, -1);
  EXPECT_EQ(p.walk_error, 100);
  EXPECT_EQ(p.walk_steps_left, 200);
  EXPECT_FLOAT_EQ(p.snipe_chance, 0.25f);
  EXPECT_EQ(p.arc_walker, 0);
  EXPECT_EQ(p.arc_step_y, 1);
  EXPECT_EQ(p.arc_speed, 1);
  EXPECT_EQ(p.launch_height, 1);
  EXPECT_FLOAT_EQ(w.r.get<Combat>(s).elapsed, 0.0f);
  EXPECT_FLOAT_EQ(w.r.get<Combat>(s).second_timer, 0.0f);
  // Without a viewport the sound point is out of hearing.
  EXPECT_TRUE(sounds.lines.empty());
}

// The shooter at (100, 100) lies inside the 320 by 200 viewport, so its shot can be heard. Of two
// shots in a row only the first yields a sample line, because the gate holds back the second; both
// shots are still fired.
TEST(FireRifle, SoundOnlyInTheViewportAndThroughTheGunfireGate) {
  test::CombatWorld w;
  test::SoundRecorder sounds;
  w.r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 320, 200});
  w.r.ctx().emplace<DosSoundGates>();
  const Entity s = infantry(w.world, 100, 100, 1, 0);
  DosInfantryFire fire;
  fire.aim_x = 300;
  fire_rifle(w.world, s, fire, w.r.get<Combat>(s));
  fire_rifle(w.world, s, fire, w.r.get<Combat>(s));
  EXPECT_EQ(sounds.lines, std::vector<std::string>{"sample RIFLE3 25 11025"});
}

// Robot kind 5 fires a shot of kind 7, while spawn_shot with 4 as its last argument makes the
// flame, kind 6. The flame's damage is kept twice: whole in the projectile (0x1234), and as its
// low byte only (0x34) in the world-wide DosFlameDamage.
TEST(FireLaserAndFlame, KindsRangesAndTheFlameDamage) {
  test::CombatWorld w;
  const Entity s = infantry(w.world, 100, 100, 1, 0, 5);
  w.r.get<Combat>(s).shot_speed = 35.0f;
  w.r.get<Combat>(s).damage = 0x1234;
  DosInfantryFire fire;
  fire.aim_x = 200;
  fire.aim_y = 100;
  fire_projectile_weapon(w.world, s, fire);
  const Projectile& laser = w.r.get<Projectile>(projectiles(w.r).at(0));
  EXPECT_EQ(laser.kind, 7);
  EXPECT_FLOAT_EQ(laser.range, 72.0f);
  // Start and end are the same point, so no direction can be derived and no projectile may appear.
  // The count staying at 1 shows that only the laser exists before the flame is spawned.
  spawn_shot(w.world, s, 100, 100, 100, 100, 4);  // no line: nothing
  EXPECT_EQ(projectiles(w.r).size(), 1u);
  spawn_shot(w.world, s, 100, 100, 150, 120, 4);
  ASSERT_EQ(projectiles(w.r).size(), 2u);
  Entity flame_e = kNullEntity;
  for (const Entity e : projectiles(w.r)) {
    if (w.r.get<Projectile>(e).kind == 6) flame_e = e;
  }
  const Projectile& flame = w.r.get<Projectile>(flame_e);
  EXPECT_EQ(flame.flame, 1);
  EXPECT_EQ(flame.explodes, 0);
  EXPECT_EQ(flame.flat, 1);
  EXPECT_EQ(flame.damage, 0x1234);
  EXPECT_EQ(flame.area_width, 0);
  EXPECT_EQ(w.r.ctx().get<DosFlameDamage>().damage, 0x34);
}

// Distance counts in units of 8 pixels: 48 / 8 = 6 is not beyond six and must leave the generator
// untouched, 56 / 8 = 7 draws at both sites. A stray draw at short range would shift every later
// random result in the world.
TEST(AimScatter, PointShotDrawsOnlyBeyondSixUnits) {
  for (const std::int32_t d : {48, 56}) {
    test::CombatWorld w;
    const Entity s = infantry(w.world, 100, 100, 1, 0);
    test::TraceCapture trace(w.world);
    aim_scatter(w.world, s, 100 + d, 100);
    const std::vector<unsigned> expected =
        d == 48 ? std::vector<unsigned>{} : std::vector<unsigned>{kScatterFirstSite, kScatterSecondSite};
    EXPECT_EQ(trace.sites(), expected);
  }
}

TEST(AimScatter, MovesThePointOnlyWhenTheFirstStateIs65535) {
  test::CombatWorld w;
  const Entity s = infantry(w.world, 100, 100, 1, 0);
  // Samples the generator's states in steps of 97 and checks the point stays put. A state whose
  // next step is 65535 is skipped here, since there the point may move; the seed set after the
  // loop covers that case.
  for (std::uint32_t state = 1; state < 65536; state += 97) {
    w.world.rng_main = static_cast<std::uint16_t>(state);
    const AimPoint a = aim_scatter(w.world, s, 300, 300);
    if (dos_rng_step(static_cast<std::uint16_t>(state)) != 65535) { EXPECT_EQ(a, (AimPoint{300, 300})); }
  }
  w.world.rng_main = 0x58fa;  // steps to 65535
  const AimPoint moved = aim_scatter(w.world, s, 300, 300);
  EXPECT_NE(moved, (AimPoint{300, 300}));
  // The shift is bounded over both axes together, so a move of 2 on x leaves nothing for y.
  EXPECT_LE(std::abs(moved.x - 300) + std::abs(moved.y - 300), 2);
}

// The range of 71 counts as 64, in whole eights. Between robots the limit is 64 itself. A robot
// shooting at a hull gains 4 pixels (68 in, 69 out), and a hull shooting at a robot loses 4 (60
// in, 61 out).
TEST(TargetInFireRange, FourPixelAllowanceBetweenRobotsAndHulls) {
  struct Case {
    UnitKind shooter;
    UnitKind target;
    std::int32_t gap;
    bool in;
  };
  for (const Case c : {Case{UnitKind::kRobot, UnitKind::kRobot, 64, true}, Case{UnitKind::kRobot, UnitKind::kRobot, 65, false},
                       Case{UnitKind::kRobot, UnitKind::kVehicle, 68, true},
                       Case{UnitKind::kRobot, UnitKind::kVehicle, 69, false},
                       Case{UnitKind::kVehicle, UnitKind::kRobot, -60, true},
                       Case{UnitKind::kVehicle, UnitKind::kRobot, 60, true},
                       Case{UnitKind::kVehicle, UnitKind::kRobot, 61, false}}) {
    test::CombatWorld w;
    const Entity s = test::make_armed(w.world, 500, 500, 1, c.shooter);
    // A positive gap puts the target to the left of the shooter and a negative one to the right,
    // so the -60 case checks that the distance is taken without its sign.
    const Entity t = test::make_armed(w.world, 500 - c.gap, 500, 2, c.target);
    w.r.get<Combat>(s).range = 71.0f;
    EXPECT_EQ(target_in_fire_range(w.r, s, t), c.in) << c.gap;
  }
}

// With clear sight the miss counter decides: no counter and a count of 1 both report false. A
// count of 2 reports true, goes back to 0, and sends the shooter walking toward the target with a
// wait of 6 set first. The waypoint is the target's x less 8, 200 - 8 = 192.
TEST(InfantryTerrainMiss, ClearSightWaitsForTwoMisses) {
  test::CombatWorld w;
  const Entity s = infantry(w.world, 100, 100, 1, 0);
  const Entity t = infantry(w.world, 200, 100, 2, 1);
  EXPECT_FALSE(infantry_terrain_miss(w.world, s, t));
  w.r.emplace<DosTerrainMisses>(s).count = 1;
  EXPECT_FALSE(infantry_terrain_miss(w.world, s, t));
  w.r.get<DosTerrainMisses>(s).count = 2;
  EXPECT_TRUE(infantry_terrain_miss(w.world, s, t));
  EXPECT_EQ(w.r.get<DosTerrainMisses>(s).count, 0);
  EXPECT_EQ(w.r.get<DosInfantry>(s).engage_cooldown, 6);
  EXPECT_EQ(w.r.get<DosInfantry>(s).run_after_wait, 1);
  const Waypoint& wp = w.r.get<Waypoint>(s);
  EXPECT_EQ(wp.x, 192);
  EXPECT_EQ(wp.active, 1);
  EXPECT_EQ(wp.mode, 4);
  EXPECT_EQ(w.r.get<PathFollow>(s).nodes.size(), 1u);
}

// --- the shell dodge ---

struct Squad {
  Entity leader;
  std::vector<Entity> minions;
};

// Builds a leader and two members, each 20 pixels further right, with slots running on from
// first_slot. Member 2 is created before member 1, yet each is inserted at the front, so
// minions[0] is member 1 and its slot is first_slot + 1.
Squad make_squad(World& world, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t first_slot) {
  Squad s{infantry(world, x, y, team, first_slot), {}};
  // Members in reverse creation order of their numbers, so the sort matters.
  for (int m = 2; m >= 1; --m) {
    const Entity e = infantry(world, x + 20 * m, y, team, first_slot + m);
    world.registry.emplace<Minion>(e, Minion{s.leader, 20 * m, 0, static_cast<std::uint8_t>(m)});
    s.minions.insert(s.minions.begin(), e);
  }
  return s;
}

// Each member's two draws are traced under that member's own slot, so the dodge switches
// trace_actor as it goes and must put the caller's value back. Order matters because every draw
// advances the same generator: leader 10 first, then 11 and 12, whatever order they were created
// in.
TEST(DodgeIncomingShell, TwoDrawsPerMemberInSquadOrderUnderTheirSlots) {
  test::CombatWorld w;
  const Squad squad = make_squad(w.world, 200, 200, 2, 10);
  const Entity shooter = infantry(w.world, 600, 200, 1, 0);
  // A member caught while firing must give up its shot to dodge, so this record has to be gone
  // after the call.
  w.r.emplace<DosInfantryFire>(squad.minions[0]);
  w.world.trace_actor = 0;
  test::TraceCapture trace(w.world);
  dodge_incoming_shell(w.world, shooter, 208, 208);
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 6u);
  const int slots[] = {10, 11, 12};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(lines[i].site, i % 2 == 0 ? kDodgeFirstSite : kDodgeSecondSite);
    EXPECT_EQ(lines[i].actor, slots[i / 2]);
  }
  EXPECT_EQ(w.world.trace_actor, 0);
  EXPECT_FALSE(w.r.all_of<DosInfantryFire>(squad.minions[0]));
}

// One trace spans all the calls that must not draw, so a single stray draw in any of them fails
// the test. The last call is the counter-check: the same squad and shell do draw once nothing
// holds them back.
TEST(DodgeIncomingShell, NoDrawsAtOwnGroupVehicleOrHoldingSquad) {
  test::CombatWorld w;
  const Squad squad = make_squad(w.world, 200, 200, 2, 10);
  const Entity hull = test::make_armed(w.world, 400, 400, 2, UnitKind::kVehicle, 2, 20);
  const Entity enemy = infantry(w.world, 600, 200, 1, 0);
  test::TraceCapture trace(w.world);
  dodge_incoming_shell(w.world, squad.minions[1], 208, 208);  // own group
  dodge_incoming_shell(w.world, enemy, 408, 408);             // a vehicle
  w.r.emplace<SquadTimers>(squad.leader).hold = 1.0f;
  dodge_incoming_shell(w.world, enemy, 208, 208);             // holding squad
  w.r.remove<SquadTimers>(squad.leader);
  DosGroupFormation& f = w.r.emplace<DosGroupFormation>(squad.leader);
  // A countdown above 0 means a dodge is under way. Another shell then only winds it back up from
  // 3 to 68 and clears reform, without new draws or new places to run to.
  f.reform_countdown = 3;
  f.reform = 1;
  dodge_incoming_shell(w.world, enemy, 208, 208);             // a dodge still running restarts
  EXPECT_TRUE(trace.sites().empty());
  EXPECT_EQ(f.reform_countdown, 68);
  EXPECT_EQ(f.reform, 0);
  (void)hull;
  // At 0 no dodge is running, so the next shell starts a full one: two draws for each of three
  // members, 6 in all, and the countdown set to 68.
  f.reform_countdown = 0;
  dodge_incoming_shell(w.world, enemy, 208, 208);
  EXPECT_EQ(trace.sites().size(), 6u);
  EXPECT_EQ(w.r.get<DosGroupFormation>(squad.leader).reform_countdown, 68);
}

// --- the attack step ---

Entity attacker(World& world, std::int32_t x, std::int32_t y, Entity target) {
  const Entity e = infantry(world, x, y, 1, 0);
  // The order stores the target as the entity's integer value, the same form attack_target uses,
  // so the step can move it from one to the other. The step consumes the order, which is why the
  // test expects the component to be gone.
  world.registry.emplace<DosAttackOrder>(e, DosAttackOrder{static_cast<std::int32_t>(to_integral(target))});
  world.registry.emplace<PathFollow>(e);
  return e;
}

// At 32 pixels or less the unit draws a side step, but in action state 8 the draws are made and no
// walk follows. At 33 it draws nothing: range 64 reaches 56 pixels and it stays, while range 16
// reaches only 14 and it walks to a firing spot.
TEST(InfantryAttackStep, CloseTargetSideStepsWithTwoDraws) {
  struct Case {
    std::int32_t gap;
    float range;
    std::uint8_t state;
    std::vector<unsigned> sites;
    bool walks;
  };
  const std::vector<unsigned> side = {kSideStepFirstSite, kSideStepSecondSite};
  for (const Case& c : {Case{32, 64.0f, 0, side, true}, Case{32, 64.0f, 8, side, false},
                        Case{33, 64.0f, 0, {}, false}, Case{33, 16.0f, 0, {}, true}}) {
    test::CombatWorld w;
    const Entity t = infantry(w.world, 300 + c.gap, 300, 2, 1);
    const Entity u = attacker(w.world, 300, 300, t);
    w.r.get<Combat>(u).range = c.range;
    w.r.get<DosInfantry>(u).action_code = c.state;
    test::TraceCapture trace(w.world);
    infantry_attack_step(w.world, u);
    // The step's own draws; opening fire afterwards rolls the aim.
    std::vector<unsigned> own;
    for (const unsigned site : trace.sites()) {
      if (site != kAimRollSite && site != kAimRollEngagedSite) own.push_back(site);
    }
    EXPECT_EQ(own, c.sites) << c.gap << ' ' << int{c.state};
    // A walk to a firing spot sets the approach delay (63 - 60 / 2); the side step is checked by its
    // waypoint, since the fire it opens resets the delay with the target's strike-back order.
    if (c.gap == 33) {
      // The 33 compared here is the approach delay and has nothing to do with the gap of 33 in the
      // case. The comparison must come out true exactly when the case is meant to walk.
      EXPECT_EQ(w.r.get<DosInfantry>(u).approach_delay == 33, c.walks) << c.gap << ' ' << int{c.state};
    }
    EXPECT_FALSE(w.r.all_of<DosAttackOrder>(u));
    EXPECT_EQ(w.r.get<DosInfantry>(u).attack_target, static_cast<std::int32_t>(to_integral(t)));
    if (c.walks && c.gap == 32) {
      const Waypoint& wp = w.r.get<Waypoint>(u);
      // The two draws may shift the unit by -4 to +3 pixels on x. Less the waypoint's 8, that
      // allows 288 to 295.
      EXPECT_GE(wp.x, 300 - 4 - 8);
      EXPECT_LE(wp.x, 300 + 3 - 8);
    }
  }
}

// The gaps lie on either side of the limit, 55 in and 56 out. The test sets no range itself, so it
// rests on the one make_armed gives; another default there would move the limit.
TEST(TargetWithinRange, SevenEighthsOfTheRange) {
  for (const std::int32_t gap : {55, 56}) {
    test::CombatWorld w;
    const Entity u = infantry(w.world, 300, 300, 1, 0);
    const Entity t = infantry(w.world, 300 + gap, 300, 2, 1);
    EXPECT_EQ(target_within_range(w.world, u, t), gap == 55);
  }
}

// The units are 48 pixels apart, well inside 7/8 of 128 = 112, so only the tiles decide. The
// unit's own raised tile does not block the line; a tile between them does, and so does the
// target's own.
TEST(TargetWithinRange, RaisedTilesOnTheLine) {
  struct Case {
    std::int32_t tile_x;
    bool in;
  };
  // Unit in tile 18, target in tile 21 of row 18; class 1 has height 3.
  for (const Case c : {Case{-1, true}, Case{18, true}, Case{19, false}, Case{21, false}}) {
    test::CombatWorld w;
    const Entity u = infantry(w.world, 18 * 16 + 2, 18 * 16, 1, 0);
    const Entity t = infantry(w.world, 21 * 16 + 2, 18 * 16, 2, 1);
    w.r.get<Combat>(u).range = 128.0f;
    // The map is stored row by row with 128 tiles a row, so column 19 of row 18 is entry 18 * 128
    // + 19 = 2323.
    if (c.tile_x >= 0) w.world.dos_map[18 * 128 + static_cast<std::size_t>(c.tile_x)] = 1;
    EXPECT_EQ(target_within_range(w.world, u, t), c.in) << c.tile_x;
  }
}

// Without DOS data reach means standing on the same tile, whatever the weapon's range. Tiles come
// from the raw position: 30 / 16 = 1 matches the unit's 16 / 16 = 1, while 33 / 16 = 2 does not.
// Adding 8 to each first would put the pair at x 16 and 30 on different tiles.
TEST(TargetWithinRange, NativeWorldOnlySharedTile) {
  test::CombatWorld w(false);
  const Entity u = infantry(w.world, 16, 16, 1, 0);
  const Entity same = infantry(w.world, 30, 20, 2, 1);
  const Entity next = infantry(w.world, 33, 16, 2, 2);
  EXPECT_TRUE(target_within_range(w.world, u, same));
  EXPECT_FALSE(target_within_range(w.world, u, next));
}

// A gain adds a quarter, rounded down, and stops at 127: 100 becomes 125, and 110 + 27 = 137
// becomes 127. A call through any member counts for the whole group, and the record is kept on the
// leader.
TEST(GainGroupExperience, TwoGainsAtMostAndACooldown) {
  test::CombatWorld w;
  const Entity leader = infantry(w.world, 0, 0, 1, 0);
  const Entity m = infantry(w.world, 20, 0, 1, 1);
  w.r.emplace<Minion>(m, Minion{leader, 20, 0, 1});
  w.r.get<DosInfantry>(leader).wander_chance = 100;
  w.r.get<DosInfantry>(m).wander_chance = 110;
  gain_group_experience(w.world, m);
  EXPECT_EQ(w.r.get<DosInfantry>(leader).wander_chance, 125);
  EXPECT_EQ(w.r.get<DosInfantry>(m).wander_chance, 127);
  gain_group_experience(w.world, leader);  // within the cooldown
  EXPECT_EQ(w.r.get<DosInfantry>(leader).wander_chance, 125);
  DosGroupExperience& xp = w.r.get<DosGroupExperience>(leader);
  EXPECT_EQ(xp.experience & 0xFF, 170);
  // The low byte of experience is the cooldown and the high byte the number of gains. The mask
  // ends the cooldown but keeps the count, which is how the last call below is refused for being
  // the third gain and not for coming too soon.
  xp.experience &= 0xFF00;
  w.r.get<DosInfantry>(leader).wander_chance = 40;
  gain_group_experience(w.world, leader);
  EXPECT_EQ(w.r.get<DosInfantry>(leader).wander_chance, 50);
  w.r.get<DosGroupExperience>(leader).experience &= 0xFF00;
  gain_group_experience(w.world, leader);  // a third gain
  EXPECT_EQ(w.r.get<DosInfantry>(leader).wander_chance, 50);
}

TEST(InfantryFireStep, RetaliationReachByTileDistance) {
  for (const float range : {72.0f, 80.0f}) {
    test::CombatWorld w;
    const Entity t = infantry(w.world, 380, 300, 2, 1);  // 5 tiles east
    const Entity u = infantry(w.world, 300, 300, 1, 0);
    w.r.get<Combat>(u).range = range;
    // The attack is set up as a retaliation, through CombatTarget with engaged at 1 and no
    // attack_target. Five tiles need a range of 10 eights. At 72 the step gives up, clears engaged
    // and returns true; at 80 it returns false and the attack stays on, though 7/8 of 80 is only
    // 70 pixels.
    CombatTarget& ct = w.r.get<CombatTarget>(u);
    ct.target = t;
    ct.engaged = 1;
    ct.active = 1;
    // 72 (r = 9 < 10) stops the attack; 80 goes on to the fine test, where 80 px is out of reach.
    EXPECT_EQ(infantry_fire_step(w.world, u), range == 72.0f);
    EXPECT_EQ(w.r.get<CombatTarget>(u).engaged, range == 72.0f ? 0 : 1);
  }
}

// While the unit's target is hostile, the ended-attack code stays and nothing is queued. With a
// target of its own team the code turns into a plain walk, the group order's point (500, 500) is
// copied into the waypoint, and a dispatch is left pending to carry it out.
TEST(ReturnToGroupOrder, Code251ActsAs5) {
  for (const bool hostile : {true, false}) {
    test::CombatWorld w;
    const Entity u = infantry(w.world, 300, 300, 1, 0);
    const Entity t = infantry(w.world, 400, 300, hostile ? 2 : 1, 1);
    w.r.get<CombatTarget>(u).target = t;
    w.r.emplace<DosGroupOrder>(u, DosGroupOrder{1, {}, 500, 500, kNullEntity, 0});
    w.r.get<Waypoint>(u).order_code = kResumeAttackEnded;
    return_to_group_order(w.world, u, 300, 300);
    if (hostile) {
      EXPECT_EQ(w.r.get<Waypoint>(u).order_code, kResumeAttackEnded);
      EXPECT_FALSE(w.r.all_of<DosPendingDispatch>(u));
    } else {
      EXPECT_EQ(w.r.get<Waypoint>(u).order_code, kResumeWalk);
      EXPECT_EQ(w.r.get<Waypoint>(u).order_x, 500);
      EXPECT_TRUE(w.r.all_of<DosPendingDispatch>(u));
    }
  }
}

// The target is on the leader's own team, so the attack ends and the squad spreads out. The ten
// draws are two for the leader's halt and four for each minion, two to halt and two to spread,
// with member 11 finished before 12 begins.
TEST(InfantryFireStep, StoppingLeaderSpreadsItsMinionsInMemberOrder) {
  test::CombatWorld w;
  const Squad squad = make_squad(w.world, 200, 200, 1, 10);
  const Entity friendly = infantry(w.world, 260, 200, 1, 20);
  w.r.get<DosInfantry>(squad.leader).attack_target = static_cast<std::int32_t>(to_integral(friendly));
  w.world.trace_actor = 10;
  test::TraceCapture trace(w.world);
  EXPECT_TRUE(infantry_fire_step(w.world, squad.leader));
  // Each halt draws twice for its idle start: the leader's, then per minion its halt and spread.
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].actor, 10);
  EXPECT_EQ(lines[2].actor, 11);
  EXPECT_EQ(lines[4].site, kSpreadFirstSite);
  EXPECT_EQ(lines[5].site, kSpreadSecondSite);
  EXPECT_EQ(lines[4].actor, 11);
  EXPECT_EQ(lines[6].actor, 12);
  EXPECT_EQ(lines[8].site, kSpreadFirstSite);
  EXPECT_EQ(lines[8].actor, 12);
  EXPECT_EQ(w.world.trace_actor, 10);
  // The group gained once (no retaliation).
  EXPECT_EQ(w.r.get<DosGroupExperience>(squad.leader).experience >> 8, 1);
}

// The order names minion 1 at x 340, but the fire goes to the enemy leader at x 320, the member
// nearest to the unit. Opening fire also ends the unit's hold and returns true, so true from this
// step does not by itself mean that the attack was given up.
TEST(InfantryFireStep, InReachOpensFireAtTheNearestMember) {
  test::CombatWorld w;
  const Squad enemy = make_squad(w.world, 320, 300, 2, 10);
  const Entity u = infantry(w.world, 300, 300, 1, 0);
  w.r.emplace<SquadTimers>(u).hold = 2.0f;
  w.r.get<DosInfantry>(u).attack_target = static_cast<std::int32_t>(to_integral(enemy.minions[0]));
  w.r.get<DosInfantry>(u).byte_39 = 1;
  EXPECT_TRUE(infantry_fire_step(w.world, u));
  EXPECT_EQ(w.r.get<SquadCombat>(u).target, enemy.leader);
  EXPECT_FLOAT_EQ(w.r.get<SquadTimers>(u).hold, 0.0f);
  EXPECT_EQ(w.r.get<DosInfantry>(u).byte_39, 0);
  EXPECT_TRUE(w.r.all_of<DosRouteBonus>(u));
}

TEST(InfantryAttackUpkeep, StuckUnitGetsItsOrderBackAndTheDelayRunsOut) {
  test::CombatWorld w;
  const Entity t = infantry(w.world, 400, 300, 2, 1);
  const Entity u = infantry(w.world, 300, 300, 1, 0);
  w.r.get<DosInfantry>(u).attack_target = static_cast<std::int32_t>(to_integral(t));
  w.r.get<Waypoint>(u).active = 1;
  // The position passed in equals the unit's current one although its waypoint is active, so the
  // unit has not moved. Its attack order is then rebuilt from attack_target for another try.
  infantry_attack_upkeep(w.world, u, 300, 300, 2, false);
  EXPECT_TRUE(w.r.all_of<DosAttackOrder>(u));
  EXPECT_EQ(w.r.get<Waypoint>(u).order_code, kResumeAttack);
  // The rebuilt order is taken away so that the next calls test the delay alone. A delay of 1 is
  // used up by the first call, which changes only the counter; the second finds 0 and marks the
  // attack as ended.
  w.r.remove<DosAttackOrder>(u);
  w.r.get<DosInfantry>(u).approach_delay = 1;
  infantry_attack_upkeep(w.world, u, 300, 300, 0, true);
  EXPECT_EQ(w.r.get<DosInfantry>(u).approach_delay, 0);
  infantry_attack_upkeep(w.world, u, 300, 300, 0, true);
  EXPECT_EQ(w.r.get<Waypoint>(u).order_code, kResumeAttackEnded);
  EXPECT_EQ(w.r.get<DosInfantry>(u).action_code, kAttackState);
}

}  // namespace
}  // namespace vorn
