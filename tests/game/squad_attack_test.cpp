// Robots opening fire on a DOS map and squad members joining their squad's fight.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/unit_tables_scope.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat_support.hpp"
#include "game/groups/squad_attack.hpp"
#include "world/components/order_records.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

using test::UnitKind;

// Adds DosInfantry on top of the armed unit, because the tests read its action_code and the aim
// and join rolls depend on its wander_chance.
Entity robot(World& world, std::int32_t x, std::int32_t y, std::uint8_t team, std::uint8_t kind = 0,
             std::uint8_t wander = 60) {
  const Entity e = test::make_armed(world, x, y, team, UnitKind::kRobot, kind);
  world.registry.emplace<DosInfantry>(e).wander_chance = wander;
  return e;
}

// Two hostile robots 40 pixels apart on one row, which is within firing range. The world must stay
// the first member: members are initialized in order of declaration, and both robots are created
// in it.
struct Duel {
  test::CombatWorld w;
  Entity shooter = robot(w.world, 400, 400, 1);
  Entity target = robot(w.world, 440, 400, 2);
};

TEST(InfantryOpenFire, OutOfRangeOnlyWalksToAFiringSpot) {
  Duel d;
  // Widens the gap from 40 to 100 pixels, beyond the weapon's range.
  d.w.r.get<Transform>(d.target).x = 500;
  start_attack(d.w.world, d.shooter, d.target);
  EXPECT_FALSE(d.w.r.all_of<DosInfantryFire>(d.shooter));
  EXPECT_EQ(d.w.r.get<DosInfantry>(d.shooter).action_code, 2) << "walking to the spot, no fire state";
  EXPECT_EQ(d.w.r.get<SquadCombat>(d.shooter).target, d.target) << "the squad learns its target first";
}

// The expected shots are the countdown right after opening fire. A slow rifle starts with 3 and a
// fast one with 1, and the two cooldowns used here lie on either side of the limit between them.
TEST(InfantryOpenFire, FireStateByWeapon) {
  enum Setup { kSlowRifle, kFastRifle, kMissile, kGrenadesAtRobot, kGrenadesAtVehicle, kLeaderGrenadesAtGun,
               kPyro, kLaser };
  struct Case {
    Setup setup;
    std::uint8_t state;
    std::int8_t shots;
  };
  const Case cases[] = {
      {kSlowRifle, kRifleState, 3},         {kFastRifle, kFastRifleState, 1},
      {kMissile, kMissileState, 20},        {kGrenadesAtRobot, kRifleState, 3},
      {kGrenadesAtVehicle, kGrenadeState, 5}, {kLeaderGrenadesAtGun, kGrenadeState, 5},
      {kPyro, kFlamerState, 1},             {kLaser, kLaserState, 1},
  };
  // Without unit tables the weapon comes from the robot kind.
  const fixtures::UnitTablesScope tables;
  for (const Case& c : cases) {
    test::CombatWorld w;
    // Pyro and laser follow from the robot kind alone. The other setups use kind 0 and differ in
    // cooldown, flags, grenades and target.
    const std::uint8_t kind = c.setup == kPyro ? 4 : c.setup == kLaser ? 5 : 0;
    const Entity s = robot(w.world, 400, 400, 1, kind);
    Entity t = robot(w.world, 440, 400, 2);
    Combat& combat = w.r.get<Combat>(s);
    combat.cooldown = c.setup == kFastRifle ? 0.4f : 0.5f;  // rates 93 and 91.25
    switch (c.setup) {
      case kMissile: combat.flags = 1; break;
      // Carrying grenades is not enough: against a robot the shooter stays with its rifle.
      case kGrenadesAtRobot: w.r.emplace<Grenades>(s, Grenades{2}); break;
      case kGrenadesAtVehicle:
        w.r.emplace<Grenades>(s, Grenades{2});
        t = test::make_armed(w.world, 440, 400, 2, UnitKind::kVehicle, 1);
        break;
      // The shooter carries no grenades itself. As a minion it draws on its leader's, and a gun is
      // as good a target for them as a vehicle.
      case kLeaderGrenadesAtGun: {
        const Entity leader = robot(w.world, 380, 400, 1);
        w.r.emplace<Grenades>(leader, Grenades{3});
        w.r.emplace<Minion>(s, Minion{leader, 0, 16, 1});
        t = test::make_armed(w.world, 440, 400, 2, UnitKind::kGun, 0);
        break;
      }
      default: break;
    }
    infantry_open_fire(w.world, s, t);
    ASSERT_TRUE(w.r.all_of<DosInfantryFire>(s)) << c.setup;
    const DosInfantryFire& fire = w.r.get<DosInfantryFire>(s);
    EXPECT_EQ(fire.weapon_state, c.state) << c.setup;
    EXPECT_EQ(fire.countdown, c.shots) << c.setup;
    EXPECT_EQ(fire.target, t);
    EXPECT_EQ(fire.last_seen_x, 440);
    EXPECT_EQ(fire.target_is_gun, c.setup == kLeaderGrenadesAtGun ? 1 : 0);
    EXPECT_EQ(w.r.get<DosInfantry>(s).action_code, c.state);
    EXPECT_EQ(w.r.get<Heading>(s).direction, 0) << "turned east toward the target";
    const CombatTarget& ct = w.r.get<CombatTarget>(s);
    EXPECT_EQ(ct.target, t);
    EXPECT_EQ(ct.active, 1);
    // The squad's target is stored on the leader, so for a minion it has to be looked up there.
    EXPECT_EQ(w.r.get<SquadCombat>(w.r.all_of<Minion>(s) ? w.r.get<Minion>(s).leader : s).target, t);
  }
}

TEST(InfantryOpenFire, RifleAgainKeepsItsBurstPhase) {
  Duel d;
  d.w.r.get<Combat>(d.shooter).cooldown = 0.5f;
  // Makes the shooter look as if it were already firing its rifle. Opening fire again then sets
  // phase 3 with one shot to go, where a fresh start has a countdown of 3.
  DosInfantryFire previous;
  previous.weapon_state = kRifleState;
  d.w.r.emplace<DosInfantryFire>(d.shooter, previous);
  infantry_open_fire(d.w.world, d.shooter, d.target);
  const DosInfantryFire& fire = d.w.r.get<DosInfantryFire>(d.shooter);
  EXPECT_EQ(fire.phase, 3);
  EXPECT_EQ(fire.countdown, 1);
}

TEST(InfantryOpenFire, AimRoll) {
  // Wander 104 with engaged clear: v = 130, dead-on without a draw. Otherwise one draw decides. The
  // shooter is a minion: a leader opening fire is marked engaged by the target's strike-back order.
  struct Case {
    std::uint8_t wander;
    std::uint8_t engaged;
    std::vector<unsigned> sites;
  };
  const Case cases[] = {
      {104, 0, {}},
      {102, 0, {kAimRollSite}},
      {104, 1, {kAimRollEngagedSite}},
  };
  for (const Case& c : cases) {
    Duel d;
    const Entity leader = robot(d.w.world, 380, 400, 1);
    d.w.r.emplace<Minion>(d.shooter, Minion{leader, 20, 0, 1});
    d.w.r.get<DosInfantry>(d.shooter).wander_chance = c.wander;
    d.w.r.get<CombatTarget>(d.shooter).engaged = c.engaged;
    // Starts after the setup, so only draws made by opening fire are captured. Those may include
    // draws for other purposes, so the loop below keeps just the two aim sites.
    test::TraceCapture trace(d.w.world);
    infantry_open_fire(d.w.world, d.shooter, d.target);
    std::vector<unsigned> aim;
    for (const unsigned site : trace.sites()) {
      if (site == kAimRollSite || site == kAimRollEngagedSite) aim.push_back(site);
    }
    EXPECT_EQ(aim, c.sites) << int(c.wander) << " " << int(c.engaged);
    if (c.sites.empty()) { EXPECT_EQ(d.w.r.get<DosInfantryFire>(d.shooter).dead_on, 1); }
  }
}

// The refusal comes before the squad learns its target, so no SquadCombat appears either. An
// out-of-range target, by contrast, is still recorded.
TEST(InfantryOpenFire, HiddenGroupIsNeverFiredAt) {
  Duel d;
  d.w.r.emplace<DosGroupHidden>(d.target);
  infantry_open_fire(d.w.world, d.shooter, d.target);
  EXPECT_FALSE(d.w.r.all_of<DosInfantryFire>(d.shooter));
  EXPECT_FALSE(d.w.r.all_of<SquadCombat>(d.shooter));
}

// With its only member at zero health the target group has nobody to pick, yet one number is still
// drawn, so the random sequence moves on all the same.
TEST(SpreadAttack, EmptyGroupDrawsOnceAndAttacksNobody) {
  Duel d;
  d.w.r.get<Health>(d.target).current = 0;
  test::TraceCapture trace(d.w.world);
  spread_attack_over_group(d.w.world, d.shooter, d.target);
  EXPECT_EQ(trace.sites(), std::vector<unsigned>{kSpreadAttackSite});
  EXPECT_FALSE(d.w.r.all_of<DosInfantryFire>(d.shooter));
}

TEST(SpreadAttack, PicksAMemberOfTheTargetGroupByTheDraw) {
  Duel d;
  const Entity m1 = robot(d.w.world, 456, 400, 2);
  const Entity m2 = robot(d.w.world, 440, 416, 2);
  // Member numbers run against the order of creation, so a pick by creation order would give a
  // different list. The attack is also aimed at m1 and not at the leader, so the group has to be
  // found through the member.
  d.w.r.emplace<Minion>(m1, Minion{d.target, 16, 0, 2});
  d.w.r.emplace<Minion>(m2, Minion{d.target, 0, 16, 1});
  test::TraceCapture trace(d.w.world);
  spread_attack_over_group(d.w.world, d.shooter, m1);
  std::uint16_t s = 0;
  for (const test::TraceLine& line : trace.lines()) {
    // The trace holds the generator's state before the draw; one step from it gives the number
    // that was drawn.
    if (line.site == kSpreadAttackSite) s = dos_rng_step(static_cast<std::uint16_t>(line.state));
  }
  const Entity list[] = {d.target, m2, m1};  // leader, then by member number
  // Scales the 16-bit draw to an index from 0 to 2. A draw of 30000 gives 90000 >> 16 = 1, which
  // is m2.
  const Entity expected = list[(static_cast<std::uint32_t>(s) * 3) >> 16];
  ASSERT_TRUE(d.w.r.all_of<DosInfantryFire>(d.shooter));
  EXPECT_EQ(d.w.r.get<DosInfantryFire>(d.shooter).target, expected);
}

TEST(JoinGroupAttack, LeaderWithEngageByteNeverJoinsItsMinionsMay) {
  Duel d;
  const Entity leader = d.shooter;
  const Entity minion = robot(d.w.world, 400, 416, 1, 0, 127);
  d.w.r.emplace<Minion>(minion, Minion{leader, 0, 16, 1});
  d.w.r.get<DosInfantry>(leader).wander_chance = 127;
  // The 1 is the engage byte. It is stored on the leader and holds back only the leader itself.
  d.w.r.emplace<SquadCombat>(leader, SquadCombat{d.target, 1});
  {
    // The inner scope ends the capture before the minion joins, since that attempt does roll.
    test::TraceCapture trace(d.w.world);
    EXPECT_FALSE(join_group_attack(d.w.world, leader));
    EXPECT_TRUE(trace.sites().empty()) << "refused before the roll";
  }
  EXPECT_TRUE(join_group_attack(d.w.world, minion)) << "wander 127 passes every roll";
  EXPECT_TRUE(d.w.r.all_of<DosInfantryFire>(minion));
}

TEST(JoinGroupAttack, SquadTargetNoLongerHostileIsDropped) {
  Duel d;
  d.w.r.emplace<SquadCombat>(d.shooter, SquadCombat{d.target, 0});
  // Moves the target to the shooter's own team. The join then fails and also clears the stored
  // target, so the squad does not keep trying for it.
  d.w.r.get<OwnerTeam>(d.target).team = 1;
  EXPECT_FALSE(join_group_attack(d.w.world, d.shooter));
  EXPECT_EQ(d.w.r.get<SquadCombat>(d.shooter).target, kNullEntity);
}

TEST(FollowGroupAttack, NoRollWhileTheLeaderAttacksByOrder) {
  struct Case {
    bool ordered;
    std::size_t join_draws;
  };
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    Duel d;
    const Entity leader = d.shooter;
    // Wander 0 gives the minion no help with a roll, so joining in the ordered case shows that the
    // leader's order alone is enough.
    const Entity minion = robot(d.w.world, 400, 416, 1, 0, 0);
    d.w.r.emplace<Minion>(minion, Minion{leader, 0, 16, 1});
    d.w.r.emplace<SquadCombat>(leader, SquadCombat{d.target, 0});
    // Marks the leader as attacking by order. Without this its minion has to pass a join roll,
    // which costs one draw.
    if (c.ordered) d.w.r.get<Waypoint>(leader).order_code = -5;
    test::TraceCapture trace(d.w.world);
    const bool joined = follow_group_attack(d.w.world, minion);
    std::size_t join_draws = 0;
    // Counts the join site alone, because a minion that joins may make other draws as it opens
    // fire.
    for (const unsigned site : trace.sites()) join_draws += site == kJoinAttackSite ? 1 : 0;
    EXPECT_EQ(join_draws, c.join_draws);
    if (c.ordered) { EXPECT_TRUE(joined); }
  }
}

}  // namespace
}  // namespace vorn
