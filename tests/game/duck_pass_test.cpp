// Ducking followers: who may stay down, how long a duck lasts, and what makes a robot stand up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/combat/units_near.hpp"
#include "game/groups/duck_pass.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

using test::UnitKind;

// A leader with one follower 16 px below it, both on team 1. The middle values of the Minion
// record match that offset. Tests add enemies on the follower's own row, so their distance from it
// is purely horizontal.
struct Squad {
  test::CombatWorld w;
  Entity leader = kNullEntity;
  Entity follower = kNullEntity;
  Squad() {
    leader = test::make_armed(w.world, 400, 400, 1);
    follower = test::make_armed(w.world, 400, 416, 1);
    w.r.emplace<Minion>(follower, Minion{leader, 0, 16, 1});
    w.r.emplace<Animation>(follower);
  }
  // Puts a robot into a duck by hand: a fresh DuckState plus animation sequence 5. Both are
  // needed, since the pass drops a duck as soon as the robot shows another sequence. Replacing,
  // not just adding, lets this work on a robot that already has an Animation.
  void duck(Entity e) {
    w.r.emplace_or_replace<DuckState>(e);
    Animation a;
    a.sequence = 5;
    w.r.emplace_or_replace<Animation>(e, a);
  }
};

TEST(DuckHold, EnemyToTheSideAgainstWeaponRange) {
  // An enemy 40 px to the side: d2 = 25, K = 5, so a robot ducks only while q = range/4 < 10.
  struct Case {
    float range;
    bool allowed;
  };
  // Range 39 gives q below 10 and is allowed, range 40 gives exactly 10 and is refused, so the
  // limit itself is excluded.
  for (const Case c : {Case{64.0f, false}, Case{32.0f, true}, Case{39.0f, true}, Case{40.0f, false}}) {
    // Each case builds a new squad, because an enemy left over from the last case would count in
    // the next.
    Squad s;
    s.w.r.get<Combat>(s.follower).range = c.range;
    test::make_armed(s.w.world, 440, 416, 2);
    EXPECT_EQ(duck_hold_allowed(s.w.world, s.follower), c.allowed) << c.range;
    UnitsNear units(s.w.r);
    EXPECT_EQ(duck_hold_allowed(s.w.world, s.follower, &units), c.allowed) << c.range;
  }
}

TEST(DuckHold, TheNearestEnemyDecidesWhereverItComesInTheWalk) {
  // q = 10: an enemy 40 px off (K = 5) forbids the hold, one 48 px off (K = 6) does not; a far enemy
  // met before or after the near one changes nothing.
  struct Case {
    std::vector<std::int32_t> offsets;
    bool allowed;
  };
  // In {96, 40} the near enemy is created last and in {40, 96} first, yet both refuse. A walk that
  // stopped at the first enemy found, or kept the last one, would get one of them wrong.
  for (const Case& c : {Case{{48, 96}, true}, Case{{96, 40}, false}, Case{{40, 96}, false}, Case{{200, 48, 300}, true}}) {
    Squad s;
    s.w.r.get<Combat>(s.follower).range = 40.0f;
    for (const std::int32_t dx : c.offsets) test::make_armed(s.w.world, 400 + dx, 416, 2);
    EXPECT_EQ(duck_hold_allowed(s.w.world, s.follower), c.allowed) << c.offsets.front();
    // The projectile pass asks its unit grid instead, for the same answer.
    UnitsNear units(s.w.r);
    EXPECT_EQ(duck_hold_allowed(s.w.world, s.follower, &units), c.allowed) << c.offsets.front();
  }
}

TEST(DuckHold, OnlyFollowersOfAStandingCalmLeader) {
  Squad s;
  // With no enemy in the world the follower may stay down; this is the base case that each refusal
  // below departs from.
  EXPECT_TRUE(duck_hold_allowed(s.w.world, s.follower));
  EXPECT_FALSE(duck_hold_allowed(s.w.world, s.leader)) << "a leader never ducks";
  const Entity lone = test::make_armed(s.w.world, 100, 100, 1);
  EXPECT_FALSE(duck_hold_allowed(s.w.world, lone)) << "a robot without a leader never ducks";
  s.w.r.get<Waypoint>(s.leader).active = 1;
  EXPECT_FALSE(duck_hold_allowed(s.w.world, s.follower)) << "the leader walks";
  // The walk is cleared first, so that the next refusal can only come from the squad's hold timer.
  s.w.r.get<Waypoint>(s.leader).active = 0;
  s.w.r.emplace<SquadTimers>(s.leader).hold = 0.5f;
  EXPECT_FALSE(duck_hold_allowed(s.w.world, s.follower)) << "the squad holds";
}

TEST(DuckHold, NeutralsDeadAndOwnTeamAreNoThreat) {
  Squad s;
  // Range 64 gives q = 16, which an enemy even 40 px away would refuse. Four units stand only 10
  // px away here, so counting a single one of them would turn the answer to false.
  s.w.r.get<Combat>(s.follower).range = 64.0f;
  test::make_armed(s.w.world, 410, 416, 1);
  test::make_armed(s.w.world, 410, 416, 0);
  const Entity dead = test::make_armed(s.w.world, 410, 416, 2);
  s.w.r.emplace<Dying>(dead);
  const Entity blasted = test::make_armed(s.w.world, 410, 416, 3);
  s.w.r.emplace<BlastDeath>(blasted);
  EXPECT_TRUE(duck_hold_allowed(s.w.world, s.follower));
}

// The robot goes down over two ticks, frame 1 and then frame 2, and stays there while `hold` runs
// out. It reads 3 after the third tick and 0 after the sixth; the seventh tick finds nothing left
// and stands the robot up.
TEST(DuckPass, UndisturbedDuckLastsSevenTicks) {
  Squad s;
  s.duck(s.follower);
  const float tick = 1.0f / 17.5f;
  const std::uint8_t frames[] = {1, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    run_duck_pass(s.w.world, tick);
    ASSERT_TRUE(s.w.r.all_of<DuckState>(s.follower)) << "tick " << i + 1;
    EXPECT_EQ(s.w.r.get<Animation>(s.follower).frame, frames[i]);
  }
  EXPECT_EQ(s.w.r.get<DuckState>(s.follower).hold, 0);
  run_duck_pass(s.w.world, tick);
  EXPECT_FALSE(s.w.r.all_of<DuckState>(s.follower));
  // Standing up also resets the animation to the idle values, not just the DuckState.
  const Animation& a = s.w.r.get<Animation>(s.follower);
  EXPECT_EQ(a.sequence, 0);
  EXPECT_EQ(a.frame, 0);
  EXPECT_EQ(a.frame_count, 1);
}

TEST(DuckPass, StepOfPointTwoSecondsRunsThreeTicksAndKeepsHalf) {
  Squad s;
  s.duck(s.follower);
  // 0.2 s at 17.5 ticks a second is 3.5 ticks: three run in this one call and the half is kept in
  // `ticks` for the next step.
  run_duck_pass(s.w.world, 0.2f);
  const DuckState& d = s.w.r.get<DuckState>(s.follower);
  EXPECT_EQ(d.level, 2);
  EXPECT_EQ(d.hold, 3);
  EXPECT_NEAR(d.ticks, 0.5f, 1e-5f);
}

TEST(DuckPass, LeaderWalkingRaisesEveryFollowerNextTick) {
  Squad s;
  const Entity second = test::make_armed(s.w.world, 416, 416, 1);
  s.w.r.emplace<Minion>(second, Minion{s.leader, 16, 16, 2});
  s.duck(s.follower);
  s.duck(second);
  // One tick with a calm leader first shows that the duck holds, so the rise after the next call
  // is due to the leader's walk.
  run_duck_pass(s.w.world, 1.0f / 17.5f);
  ASSERT_TRUE(s.w.r.all_of<DuckState>(s.follower));
  s.w.r.get<Waypoint>(s.leader).active = 1;
  run_duck_pass(s.w.world, 1.0f / 17.5f);
  EXPECT_FALSE(s.w.r.all_of<DuckState>(s.follower));
  EXPECT_FALSE(s.w.r.all_of<DuckState>(second));
  EXPECT_EQ(s.w.r.get<Animation>(second).sequence, 0);
}

TEST(DuckPass, StandsUpAtOnceWithoutDrawingATick) {
  // Each reason ends the duck in the same step even with no whole tick due; another animation is
  // left as it is.
  enum Reason { kWalks, kTargets, kDying, kOtherAnimation };
  for (const Reason reason : {kWalks, kTargets, kDying, kOtherAnimation}) {
    Squad s;
    s.duck(s.follower);
    switch (reason) {
      // This is the follower's own waypoint; a walking leader is covered by the test above.
      case kWalks: s.w.r.get<Waypoint>(s.follower).active = 1; break;
      case kTargets: s.w.r.get<CombatTarget>(s.follower).active = 1; break;
      case kDying: s.w.r.emplace<BlastDeath>(s.follower); break;
      case kOtherAnimation:
        s.w.r.get<Animation>(s.follower).sequence = 2;
        s.w.r.get<Animation>(s.follower).frame = 3;
        break;
    }
    // 0.01 s is only 0.175 of a tick, so the reasons must be checked outside the tick loop to take
    // effect here.
    run_duck_pass(s.w.world, 0.01f);
    EXPECT_FALSE(s.w.r.all_of<DuckState>(s.follower)) << reason;
    if (reason == kOtherAnimation) { EXPECT_EQ(s.w.r.get<Animation>(s.follower).frame, 3); }
  }
}

}  // namespace
}  // namespace vorn
