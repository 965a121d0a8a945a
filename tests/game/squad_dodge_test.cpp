// The squad sidestep at a launch and the route operations of the combat pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/config/settings.hpp"
#include "game/combat/squad_dodge.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_pass_records.hpp"
#include "world/components/order_records.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;

// A leader and `minions` members of team 2 around (200, 200).
std::vector<Entity> make_squad(World& w, int minions, float scatter = 26.5f) {
  // The leader sits at index 0 and has no Minion record, while each member names it as its leader.
  // The tests pick robots by this order.
  std::vector<Entity> squad{make_armed(w, 200, 200, 2)};
  for (int i = 0; i < minions; ++i) {
    const Entity m = make_armed(w, 210 + 10 * i, 200, 2);
    w.registry.emplace<Minion>(m, Minion{squad[0], 0, 0, 0});
    squad.push_back(m);
  }
  // Scatter limits the dodge: the factor is (128 - 2 * scatter) / 320, so 26.5 gives 75 / 320,
  // about 0.234, and 64 gives 0. One value for all makes it irrelevant here whose scatter is read.
  for (const Entity e : squad) w.registry.get<Combat>(e).scatter = scatter;
  return squad;
}

TEST(SquadDodge, LoneRobotNeverDodgesAndLeavesTheGeneratorAlone) {
  CombatWorld cw;
  const Entity lone = make_squad(cw.world, 0)[0];
  // The generator state belongs to the world, so a draw spent on a robot that stays put would
  // shift the values of every later user.
  const std::uint32_t before = cw.world.shared_lcg;
  squad_dodge(cw.world, lone);
  EXPECT_EQ(cw.r.get<Waypoint>(lone).active, 0);
  EXPECT_EQ(cw.world.shared_lcg, before);
  EXPECT_FALSE(cw.r.all_of<DodgeCooldown>(lone));
}

TEST(SquadDodge, VehiclesNeverDodge) {
  CombatWorld cw;
  const Entity v = make_armed(cw.world, 100, 100, 2, test::UnitKind::kVehicle, 1);
  // With a member the vehicle is no lone unit, so the dodge has to be refused for its kind.
  const Entity m = make_armed(cw.world, 110, 100, 2);
  cw.r.emplace<Minion>(m, Minion{v, 0, 0, 0});
  squad_dodge(cw.world, v);
  EXPECT_EQ(cw.r.get<Waypoint>(m).active, 0);
}

TEST(SquadDodge, MembersScatterOnceWithinTheCooldownAndWalkersKeepTheirWalk) {
  CombatWorld cw;
  const auto squad = make_squad(cw.world, 3);
  Waypoint& walking = cw.r.get<Waypoint>(squad[2]);
  // This member is already under way in mode 1. Its target and mode must come through the dodge
  // unchanged.
  walking = Waypoint{500, 600, 1, 0, 1};
  cw.r.emplace<PathPending>(squad[1]);

  squad_dodge(cw.world, squad[3]);  // a minion is hit: the whole squad reacts
  // k is 75 / 320 = 0.234, so an offset reaches at most 56 * 0.234 = 13.1 pixels per axis. The
  // extra 1.0 in the checks absorbs the cut to whole waypoint coordinates.
  const float k = (128.0f - 53.0f) / 320.0f;
  for (const Entity e : {squad[0], squad[1], squad[3]}) {
    const Waypoint& wp = cw.r.get<Waypoint>(e);
    const FineLocation& f = cw.r.get<FineLocation>(e);
    EXPECT_EQ(wp.active, 1);
    EXPECT_EQ(wp.mode, 2);
    const float ox = std::abs(static_cast<float>(wp.x) - f.x);
    const float oy = std::abs(static_cast<float>(wp.y) - f.y);
    EXPECT_LE(ox, 56.0f * k + 1.0f);
    EXPECT_LE(oy, 56.0f * k + 1.0f);
  }
  EXPECT_FALSE(cw.r.all_of<PathPending>(squad[1]));
  EXPECT_EQ(cw.r.get<Waypoint>(squad[2]).x, 500);
  EXPECT_EQ(cw.r.get<Waypoint>(squad[2]).mode, 1);
  // The cool-down is kept on the leader even though a minion was hit, so one record holds back the
  // whole squad.
  EXPECT_FLOAT_EQ(cw.r.get<DodgeCooldown>(squad[0]).seconds, builtin_match_settings().combat.dodge_cooldown_s);

  // A grenade in the same step: the cool-down holds, nothing moves and nothing is drawn.
  for (const Entity e : squad) cw.r.get<Waypoint>(e).active = 0;
  const std::uint32_t before = cw.world.shared_lcg;
  squad_dodge(cw.world, squad[0]);
  EXPECT_EQ(cw.world.shared_lcg, before);
  for (const Entity e : squad) EXPECT_EQ(cw.r.get<Waypoint>(e).active, 0);
}

TEST(SquadDodge, WideScatterGivesNoOffsetAndDodgingOffDoesNothing) {
  CombatWorld cw;
  const auto squad = make_squad(cw.world, 2, 64.0f);
  squad_dodge(cw.world, squad[0]);
  // At factor 0 each robot still gets an active waypoint, but on its own position with the
  // fraction cut off.
  for (const Entity e : squad) {
    const Waypoint& wp = cw.r.get<Waypoint>(e);
    const FineLocation& f = cw.r.get<FineLocation>(e);
    EXPECT_EQ(wp.active, 1);
    EXPECT_EQ(wp.x, static_cast<std::int32_t>(f.x));
    EXPECT_EQ(wp.y, static_cast<std::int32_t>(f.y));
  }

  CombatWorld off;
  const auto other = make_squad(off.world, 2);
  match_settings_for_edit(off.r).combat.dodge = false;
  {
    // The edited settings are put in force by this scope object, which has to live across the
    // dodge call.
    const MatchSettingsScope settings(off.r);
    squad_dodge(off.world, other[0]);
  }
  for (const Entity e : other) EXPECT_EQ(off.r.get<Waypoint>(e).active, 0);
}

TEST(SquadDodge, TwoWorldsInOneProcessDrawTheSameSharedValues) {
  std::vector<float> a;
  std::vector<float> b;
  {
    World w;
    for (int i = 0; i < 8; ++i) a.push_back(shared_lcg_next(w));
  }
  World w1;
  // These draws advance w1 only. With process-wide state, w2 would start at the twelfth value
  // instead of the first.
  for (int i = 0; i < 3; ++i) (void)shared_lcg_next(w1);
  World w2;
  for (int i = 0; i < 8; ++i) b.push_back(shared_lcg_next(w2));
  EXPECT_EQ(a, b);
}

TEST(RouteOperations, GroupOrderDropAndPointWalkReset) {
  CombatWorld cw;
  const auto squad = make_squad(cw.world, 1);
  EXPECT_FALSE(group_has_order(cw.r, squad[1]));
  // The order is stored on the leader but asked for through the minion. A record of kind 0 counts
  // as no order.
  cw.r.emplace<DosGroupOrder>(squad[0]).kind = 0;
  EXPECT_FALSE(group_has_order(cw.r, squad[1]));
  cw.r.get<DosGroupOrder>(squad[0]).kind = 2;
  EXPECT_TRUE(group_has_order(cw.r, squad[1]));

  const Entity u = squad[1];
  cw.r.emplace<DosDetour>(u);
  cw.r.emplace<DosRoadOrder>(u);
  cw.r.emplace<DosFortAssault>(u);
  cw.r.emplace<PathPending>(u);
  drop_route_orders(cw.r, u);
  EXPECT_FALSE((cw.r.any_of<DosDetour, DosRoadOrder, DosFortAssault, PathPending>(u)));

  // The first reset starts without a record and has to create one, since the next line reads it.
  // The second clears a filled one.
  reset_point_walk(cw.r, u);
  cw.r.get<DosPointWalk>(u) = DosPointWalk{5, 6, 1};
  reset_point_walk(cw.r, u);
  const DosPointWalk& pw = cw.r.get<DosPointWalk>(u);
  EXPECT_EQ(pw.x, 0);
  EXPECT_EQ(pw.y, 0);
  EXPECT_EQ(pw.active, 0);
}

}  // namespace
}  // namespace vorn
