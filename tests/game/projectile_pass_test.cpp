// The projectile pass: bullet walks and their ends, arcs with dodges, secondary blasts, flames and
// the direct hit on a vehicle or gun.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/crew_damage.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/straight_walk.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_pass_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/sand_spurts.hpp"
#include "world/components/simulation_components.hpp"
#include "world/dos_pools.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;

// One tick of the game clock in seconds, at 17.5 ticks a second. Passing this advances a
// projectile by exactly one tick.
constexpr float kStep = 1.0f / 17.5f;

// The projectile is stored by value, so it is completed before `emplace`; later changes must go
// through the registry, as some tests do for the damage.
Entity add_bullet(World& w, std::int32_t x0, std::int32_t y0, std::int32_t ax, std::int32_t ay, float range,
                  float ppt) {
  Projectile p;
  p.straight_walker = 1;
  p.homing = 0;
  p.range = range;
  p.pixels_per_tick = ppt;
  p.lifetime = 30.0f;
  p.team = 1;
  start_straight_walk(p, x0, y0, ax, ay);
  const Entity e = w.registry.create();
  w.registry.emplace<Transform>(e, Transform{x0, y0});
  w.registry.emplace<Projectile>(e, p);
  return e;
}

// A shot that arrives where it stands: the impact happens on the first pass.
Entity add_landing(World& w, std::int32_t x, std::int32_t y, std::int32_t damage, bool explodes, bool flame = false) {
  // Position and aim point are equal, so no flight is left and the tests can look at the impact
  // after a single pass.
  Projectile p;
  p.homing = 0;
  p.explodes = explodes ? 1 : 0;
  p.flame = flame ? 1 : 0;
  p.damage = damage;
  p.team = 1;
  p.aim_x = x;
  p.aim_y = y;
  p.position_x = static_cast<float>(x);
  p.position_y = static_cast<float>(y);
  const Entity e = w.registry.create();
  w.registry.emplace<Transform>(e, Transform{x, y});
  w.registry.emplace<Projectile>(e, p);
  return e;
}

// The limit turns a projectile that never ends into a failed check instead of a hang. It can
// return with the entity still alive, so callers check for that where it matters.
void run_until_gone(World& w, Entity e, int max_steps = 200) {
  for (int i = 0; i < max_steps && w.registry.valid(e); ++i) run_projectile_pass(w, kStep);
}

std::size_t count_bodies(Registry& r) {
  // The storage may not exist while no body has been made, and that counts as 0.
  const Storage<BlastBody>* s = r.find_storage<BlastBody>();
  return s == nullptr ? 0 : s->size();
}

// Gives the state the stream should have after `n` draws, so a test can check how many were made
// without knowing their values.
std::uint16_t steps_from(std::uint16_t s, int n) {
  for (int i = 0; i < n; ++i) s = dos_rng_step(s);
  return s;
}

TEST(ProjectilePass, BulletEndsWithSandAndDustWhereItComesDown) {
  struct Case {
    const char* what;
    std::int32_t aim_x;
    float range;
    std::int16_t spurt_x;  // the end point less 4
  };
  // At its aim point the bullet goes on up to 16 px (here one tick of 4); out of range it stops at
  // the first point past the range.
  for (const Case c : {Case{"aim point", 140, 200.0f, 140}, Case{"out of range", 300, 20.0f, 116}}) {
    CombatWorld cw;
    const std::uint16_t before = cw.world.rng_main;
    const Entity b = add_bullet(cw.world, 100, 100, c.aim_x, 100, c.range, 4.0f);
    run_until_gone(cw.world, b);
    EXPECT_FALSE(cw.r.valid(b)) << c.what;
    const DosSandSpurts& spurts = cw.r.ctx().get<DosSandSpurts>();
    EXPECT_EQ(spurts.slots[0].x, c.spurt_x) << c.what;
    EXPECT_EQ(spurts.slots[0].y, 96) << c.what;
    // Four puffs of five draws, with no sprite bank loaded.
    EXPECT_EQ(count_bodies(cw.r), 4u) << c.what;
    // 4 puffs x 5 draws = 20. The walk and the spurt must therefore draw nothing themselves.
    EXPECT_EQ(cw.world.rng_main, steps_from(before, 20)) << c.what;
  }
}

TEST(ProjectilePass, ABulletHitAtItsAimPointStrikesOnce) {
  CombatWorld cw(false);
  // The robot's centre is (132 + 8, 92 + 8), exactly the aim point.
  const Entity target = make_armed(cw.world, 132, 92, 2, test::UnitKind::kRobot);
  cw.r.get<Health>(target) = Health{100, 100};
  // At 40 px a tick the bullet covers the whole way in one tick, so the walk's own hit test and
  // the end of the walk fall on the same point.
  const Entity b = add_bullet(cw.world, 100, 100, 140, 100, 200.0f, 40.0f);
  cw.r.get<Projectile>(b).damage = 10;
  run_until_gone(cw.world, b, 3);
  EXPECT_FALSE(cw.r.valid(b));
  // One strike leaves 90 and a second would leave 80.
  EXPECT_GE(cw.r.get<Health>(target).current, 90);
}

TEST(ProjectilePass, AllTicksOfALongStepAreWalked) {
  CombatWorld cw(false);
  const Entity b = add_bullet(cw.world, 100, 100, 200, 100, 300.0f, 1.0f);
  // Eleven ticks in one call. The bullet has to take each of them: 100 + 11 = 111, with 100 - 11 =
  // 89 of its steps left.
  run_projectile_pass(cw.world, 11.0f / 17.5f);
  ASSERT_TRUE(cw.r.valid(b));
  EXPECT_EQ(cw.r.get<Transform>(b).x, 111);
  EXPECT_EQ(cw.r.get<Projectile>(b).walk_steps_left, 89);
}

// A multiset ignores the order in which blasts are stored but still counts equal sizes separately.
std::multiset<std::int32_t> blast_sizes(Registry& r) {
  std::multiset<std::int32_t> out;
  for (const Entity e : r.view<BlastImpact>()) out.insert(r.get<BlastImpact>(e).size);
  return out;
}

TEST(ProjectilePass, HeavyShellsThrowSecondaryBlasts) {
  struct Case {
    std::int32_t damage;
    std::multiset<std::int32_t> secondaries;
  };
  // 51 is the least damage here that throws a secondary blast, and 50 throws none. Larger is not
  // always more: 307 gives the same as 51, which is its low byte (307 - 256), and 200 gives none.
  for (const Case& c : {Case{127, {38, 13}}, Case{51, {0}}, Case{50, {}}, Case{307, {0}}, Case{200, {}}}) {
    CombatWorld cw(false);
    add_landing(cw.world, 400, 400, c.damage, true);
    // One pass has to bring both the landing and its secondary blasts.
    run_projectile_pass(cw.world, kStep);
    std::multiset<std::int32_t> expected = c.secondaries;
    expected.insert(std::min(c.damage, 127));  // a fireball's size stops at 127
    EXPECT_EQ(blast_sizes(cw.r), expected) << c.damage;
    EXPECT_EQ(cw.world.particles_blocked, 0);
  }
}

TEST(ProjectilePass, NoSecondaryBlastOnWaterAndEachOffsetIsAMainDraw) {
  for (const std::uint8_t ground : {std::uint8_t{0}, std::uint8_t{38}}) {
    CombatWorld cw;
    // The whole map gets the same ground, so the random offsets of the secondary blasts can't
    // carry them onto another kind.
    std::fill(cw.world.dos_map.begin(), cw.world.dos_map.end(), ground);
    add_landing(cw.world, 400, 400, 127, true);
    run_projectile_pass(cw.world, kStep);
    const auto sizes = blast_sizes(cw.r);
    // Only the secondary sizes 38 and 13 are counted, since the main blast of 127 appears on
    // either ground. The ground value 38 and the blast size 38 are unrelated.
    EXPECT_EQ(sizes.count(38) + sizes.count(13), ground == 38 ? 0u : 2u) << int(ground);
    EXPECT_EQ(cw.world.particles_blocked, 0);
  }
}

TEST(ProjectilePass, ALandingFlameLeavesABurningItem) {
  CombatWorld cw;
  // The map is 128 tiles wide, so this is row 12, column 18, index 12 * 128 + 18 = 1554. The
  // landing point (303, 203) lies in the same tile.
  cw.world.dos_map[(200 / 16) * 128 + 300 / 16] = 8;  // strength 50 where it lands
  add_landing(cw.world, 303, 203, 10, false, true);
  run_projectile_pass(cw.world, kStep);
  std::vector<Entity> items;
  for (const Entity e : cw.r.view<DosItem, DosFlame>()) items.push_back(e);
  ASSERT_EQ(items.size(), 1u);
  const DosItem& item = cw.r.get<DosItem>(items[0]);
  // The kind varies between 71 and 77, so only the limits are checked. The fuel is fixed by the
  // ground's strength.
  EXPECT_GE(item.kind, 71);
  EXPECT_LE(item.kind, 77);
  EXPECT_EQ(item.slot, 0);
  EXPECT_EQ(cw.r.get<DosFlame>(items[0]).fuel, 50);
  EXPECT_EQ(cw.r.get<DosFlame>(items[0]).team, 1);
  EXPECT_EQ(cw.r.get<Transform>(items[0]).x, 300);
  EXPECT_TRUE(cw.r.all_of<DosActorListSprite>(items[0]));
}

TEST(ProjectilePass, TheTankShellsPendingDrawIsMadeOnce) {
  CombatWorld cw;
  Projectile p;
  p.kind = 1;
  p.homing = 0;
  p.explodes = 1;
  setup_arc_walk(p, 100, 100, 400, 100, 2, 60, 2, 0, 0);
  p.pending_draw = 1;
  const Entity e = cw.r.create();
  cw.r.emplace<Transform>(e, Transform{100, 100});
  cw.r.emplace<Projectile>(e, p);
  const std::uint16_t before = cw.world.rng_main;
  // Five passes give a repeated draw the chance to show, while the 300 px arc keeps the shell in
  // the air, so no draw of an impact mixes in.
  for (int i = 0; i < 5; ++i) run_projectile_pass(cw.world, kStep);
  ASSERT_TRUE(cw.r.valid(e));
  EXPECT_EQ(cw.r.get<Projectile>(e).pending_draw, 0);
  // Exactly one step: the flight itself draws nothing from the main stream.
  EXPECT_EQ(cw.world.rng_main, steps_from(before, 1));
}

TEST(ProjectilePass, CleverSquadMembersStepAsideFromAnIncomingShell) {
  CombatWorld cw(false);
  // The target point and a unit of the other team standing just left of and above it.
  const std::int32_t tx = 400;
  const std::int32_t ty = 300;
  const Entity u = make_armed(cw.world, tx - 8, ty - 8, 2);
  Projectile p;
  p.kind = 1;
  p.homing = 0;
  p.explodes = 1;
  p.team = 1;
  setup_arc_walk(p, 200, ty - 8, tx, ty, 4, 60, 2, 1, 0);
  const Entity e = cw.r.create();
  cw.r.emplace<Transform>(e, Transform{200, ty - 8});
  cw.r.emplace<Projectile>(e, p);
  run_until_gone(cw.world, e);
  ASSERT_TRUE(cw.r.all_of<ShellDodging>(u));
  const Waypoint& wp = cw.r.get<Waypoint>(u);
  EXPECT_EQ(wp.active, 1);
  EXPECT_EQ(wp.mode, 2);
  EXPECT_EQ(wp.y, ty + 40);
  // The step aside is 40 px to either side with a spread of 15, and 8 more for the gap between a
  // unit's corner and its centre. The distance from the target is thus 17 to 63 px. Downwards it
  // is a fixed 40.
  EXPECT_LE(std::abs(wp.x - tx), 40 + 15 + 8);
  EXPECT_GE(std::abs(wp.x - tx), 40 - 15 - 8);
}

// On a DOS map the shell asks the robots listed in the nine buckets around its target, wherever they
// stand now: one listed in a neighbouring bucket, one whose 16-bit offset wraps round, and one listed
// after an entry without a position all step aside; one listed farther off does not, though it stands
// at the target. Two shells in one pass each find their own robot.
TEST(ProjectilePass, ShellsAskTheRobotsListedAroundTheirTargetWhereverTheyStand) {
  struct Case {
    const char* what;
    std::int32_t bucket_offset;  // from the target's bucket
    std::int32_t x_shift;        // added to the robot's position
    bool blank_first;            // an entry without a position listed before the robot
    bool dodges;
  };
  // Buckets form rows of 16, so 17 means one row down and one column right, -1 one column left,
  // and 32 two rows down, outside the nine. A shift of 65536 is 0 in 16 bits, so that robot seems
  // to stand at the target.
  const Case cases[] = {
      {"in the target's bucket", 0, 0, false, true},
      {"listed in the bucket below and right", 17, 0, false, true},
      {"standing 65536 px off", 0, 65536, false, true},
      {"after an entry without a position", -1, 0, true, true},
      {"listed two rows below", 32, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombatWorld cw;
    install_dos_pools(cw.r);
    auto& buckets = cw.r.ctx().emplace<DosRobotBuckets>();
    std::vector<Entity> robots;
    // The targets fall in columns 600 >> 7 = 4 and 1400 >> 7 = 10. Their blocks of nine buckets,
    // columns 3 to 5 and 9 to 11, don't overlap, so neither shell can find the other's robot.
    for (const std::int32_t tx : {600, 1400}) {
      const std::int32_t ty = 600;
      const Entity u = make_armed(cw.world, tx - 8 + c.x_shift, ty - 8, 2, test::UnitKind::kRobot, 0, 1);
      cw.r.emplace<Animation>(u);
      cw.r.emplace<DosInfantry>(u).wander_chance = 100;
      robots.push_back(u);
      auto& list = buckets.buckets[static_cast<std::size_t>((ty >> 7) * 16 + (tx >> 7) + c.bucket_offset)];
      // This entity has no Transform. The search must skip it and go on to the robot behind it.
      if (c.blank_first) list.push_back(cw.r.create());
      list.push_back(u);
      Projectile p;
      p.kind = 1;
      p.homing = 0;
      p.explodes = 1;
      p.team = 1;
      setup_arc_walk(p, tx - 40, ty, tx, ty, 4, 60, 2, 1, 0);
      const Entity e = cw.r.create();
      cw.r.emplace<Transform>(e, Transform{tx - 40, ty});
      cw.r.emplace<Projectile>(e, p);
    }
    // Runs after both shells exist, so each pass handles the two together.
    for (int i = 0; i < 12; ++i) run_projectile_pass(cw.world, kStep);
    for (const Entity u : robots) EXPECT_EQ(cw.r.all_of<ShellDodging>(u), c.dodges);
  }
}

TEST(DamageVehicleCrew, ArmourAsThickAsTheHitLeavesAChipHalfTheTime) {
  std::set<std::int32_t> seen;
  CombatWorld cw(false);
  const Entity v = make_armed(cw.world, 100, 100, 2, test::UnitKind::kVehicle, 1);
  Projectile p;
  p.damage = 5;
  // The chip is random, so the hit is repeated until both results are as good as certain to
  // appear; with even odds, 32 tries miss one of them about once in two thousand million.
  for (int i = 0; i < 32; ++i) {
    // Restored before each hit, or the chips would add up and more than two values would be seen.
    cw.r.get<Health>(v) = Health{100, 100};
    damage_vehicle_crew(cw.world, v, p);
    seen.insert(cw.r.get<Health>(v).current);
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{99, 100}));
  p.damage = 12;
  cw.r.get<Health>(v) = Health{100, 100};
  damage_vehicle_crew(cw.world, v, p);
  // Armour takes 5 off a stronger hit: 12 - 5 = 7, and 100 - 7 = 93, with no chip on top.
  EXPECT_EQ(cw.r.get<Health>(v).current, 93);
}

TEST(DamageVehicleCrew, ACrewSnipeThatKillsLeavesTheHullWholeAndNeutral) {
  CombatWorld cw(false);
  const Entity g = make_armed(cw.world, 100, 100, 2, test::UnitKind::kGun, 2);
  cw.r.emplace<Driver>(g);
  cw.r.get<Waypoint>(g).active = 1;
  cw.r.get<CombatTarget>(g).active = 1;
  Projectile p;
  // Marks the shot as a snipe directly, so no roll decides between crew and hull here.
  p.crew_shot = 1;
  p.damage = 10;
  damage_vehicle_crew(cw.world, g, p);
  EXPECT_EQ(cw.r.get<Driver>(g).crew_hp, 20);
  EXPECT_EQ(cw.r.get<OwnerTeam>(g).team, 2);
  // The crew is down to 20 from its 30, so 25 is more than enough, and `crew_hp` stops at 0
  // instead of going to -5.
  p.damage = 25;
  damage_vehicle_crew(cw.world, g, p);
  EXPECT_EQ(cw.r.get<Driver>(g).crew_hp, 0);
  EXPECT_EQ(cw.r.get<OwnerTeam>(g).team, 0);
  EXPECT_EQ(cw.r.get<Health>(g).current, 100);
  EXPECT_TRUE(cw.r.all_of<DosWreck>(g));
  // The gun's move order and target were both active before the shot. Without its crew it may keep
  // neither.
  EXPECT_EQ(cw.r.get<Waypoint>(g).active, 0);
  EXPECT_EQ(cw.r.get<CombatTarget>(g).active, 0);

  // A shield while leaving the factory keeps every hit off.
  const Entity v = make_armed(cw.world, 200, 100, 2, test::UnitKind::kVehicle, 1);
  cw.r.emplace<DosExitShield>(v);
  // The projectile is shared with the snipes above, so the flag is cleared to make this an
  // ordinary hit on the hull.
  p.crew_shot = 0;
  p.damage = 50;
  damage_vehicle_crew(cw.world, v, p);
  EXPECT_EQ(cw.r.get<Health>(v).current, 100);
}

TEST(ProjectilePass, SparksComeFromTheMatchsOwnGenerator) {
  // Builds a new world on each call, so both runs start from the same generator state. Equal
  // points then show that no outside source of chance is used.
  auto spark_points = [] {
    CombatWorld cw(false);
    spawn_sparks(cw.r, 100, 100, 4, 4.0f);
    std::vector<std::pair<int, int>> out;
    for (const Entity e : cw.r.view<Vfx, Transform>()) {
      out.emplace_back(cw.r.get<Transform>(e).x, cw.r.get<Transform>(e).y);
      EXPECT_EQ(cw.r.get<Vfx>(e).frame_count, 6);
      EXPECT_FLOAT_EQ(cw.r.get<Sprite>(e).scale, 2.5f);
    }
    return out;
  };
  const auto a = spark_points();
  const auto b = spark_points();
  // Checked before the comparison, as two empty lists would also be equal.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a, b);
  for (const auto& [x, y] : a) {
    // The sparks are centred 8 px left of and 5 px above the given point, at (92, 95), and stray
    // at most 4 px.
    EXPECT_LE(std::abs(x - 92), 4);
    EXPECT_LE(std::abs(y - 95), 4);
  }
}

TEST(ProjectilePass, MissileTrailPuffsAgeOutAfterThirteenTicks) {
  CombatWorld cw(false);
  const Entity puff = cw.r.create();
  cw.r.emplace<Transform>(puff);
  // Starts at age 11, so two passes are enough to cross the limit: 12 still lives and 13 is
  // removed.
  cw.r.emplace<MissileTrail>(puff, MissileTrail{11.0, 0});
  run_projectile_pass(cw.world, kStep);
  ASSERT_TRUE(cw.r.valid(puff));
  // The age is compared with a tolerance, because a step of 1 / 17.5 s turned back into ticks need
  // not be exactly 1.
  EXPECT_NEAR(cw.r.get<MissileTrail>(puff).age, 12.0, 1e-6);
  run_projectile_pass(cw.world, kStep);
  EXPECT_FALSE(cw.r.valid(puff));
}

}  // namespace
}  // namespace vorn
