// Leader succession: who takes over a squad, what it takes over, and the follow step of followers
// that do not walk by the DOS rules.
#include <gtest/gtest.h>

#include <vector>

#include "audio/speech/speech_records.hpp"
#include "core/config/settings_units.hpp"
#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/groups/succession.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

// A squad whose followers stand in the order of the given member numbers, so followers[i] has
// members[i] and not necessarily number i. Tests use this to tell a follower's place in the list
// from its rank.
struct SquadWorld {
  test::CombatWorld w;
  Entity leader = kNullEntity;
  std::vector<Entity> followers;
  // A leader at (300, 300) and followers with the given member numbers; `infantry` gives everyone a
  // DosInfantry.
  SquadWorld(std::vector<std::uint8_t> members, bool infantry, bool dos = true) : w(dos) {
    leader = make(300, 300, infantry);
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Followers stand in a row 16 px below the leader and 16 px apart: the first at (316, 316),
      // the second at (332, 316).
      const Entity f = make(300 + 16 * static_cast<std::int32_t>(i + 1), 316, infantry);
      // The offset (5, 7) is an arbitrary marker: a test can tell whether the pass rewrote it or
      // left it alone.
      w.r.emplace<Minion>(f, Minion{leader, 5, 7, members[i]});
      followers.push_back(f);
    }
  }
  Entity make(std::int32_t x, std::int32_t y, bool infantry) {
    const Entity e = test::make_armed(w.world, x, y, 1);
    if (infantry) w.r.emplace<DosInfantry>(e);
    return e;
  }
  // Only marks the leader; the entity and its components stay, so the pass can still read and move
  // its squad records.
  void kill_leader() { w.r.emplace<Dying>(leader); }
};

// With numbers 3, 1, 2 the second follower leads and loses its Minion. The remaining ones close up
// in order of their old numbers: 2 becomes 1 and 3 becomes 2, whatever their place in the list.
TEST(LeaderSuccession, LowestMemberNumberLeadsAndTheRestAreRenumbered) {
  SquadWorld s({3, 1, 2}, false);
  s.kill_leader();
  run_leader_succession_pass(s.w.world);
  const Entity n = s.followers[1];
  EXPECT_FALSE(s.w.r.all_of<Minion>(n));
  const Minion& was2 = s.w.r.get<Minion>(s.followers[2]);
  const Minion& was3 = s.w.r.get<Minion>(s.followers[0]);
  EXPECT_EQ(was2.leader, n);
  EXPECT_EQ(was3.leader, n);
  EXPECT_EQ(was2.member, 1);
  EXPECT_EQ(was3.member, 2);
  // A grunt squad re-forms with two slots.
  EXPECT_EQ(was2.dx, squad_slot_offsets.x[0]);
  EXPECT_EQ(was2.dy, squad_slot_offsets.y[0]);
  EXPECT_EQ(was3.dx, squad_slot_offsets.x[1]);
  EXPECT_EQ(was3.dy, squad_slot_offsets.y[1]);
}

// For infantry the pass changes only the leader link. The offset stays (5, 7), and number 3 stays
// 3 where a squad without DosInfantry would get 2.
TEST(LeaderSuccession, InfantryFollowersKeepTheirNumbersAndOffsets) {
  SquadWorld s({3, 1, 2}, true);
  s.kill_leader();
  run_leader_succession_pass(s.w.world);
  const Entity n = s.followers[1];
  for (const std::size_t i : {0u, 2u}) {
    const Minion& m = s.w.r.get<Minion>(s.followers[i]);
    EXPECT_EQ(m.leader, n);
    EXPECT_EQ(m.dx, 5);
    EXPECT_EQ(m.dy, 7);
  }
  EXPECT_EQ(s.w.r.get<Minion>(s.followers[0]).member, 3);
}

// Three ways to lose a leader, with a living one as the control. In the destroyed case the
// followers hold a handle to an entity that no longer exists, and the pass must still find them a
// new leader.
TEST(LeaderSuccession, LeadersThatStopBeingUnitsAreReplaced) {
  enum Gone { kDying, kDestroyed, kNoLongerAUnit, kAlive };
  for (const Gone gone : {kDying, kDestroyed, kNoLongerAUnit, kAlive}) {
    SquadWorld s({1, 2}, false);
    switch (gone) {
      case kDying: s.kill_leader(); break;
      case kDestroyed: s.w.r.destroy(s.leader); break;
      case kNoLongerAUnit: s.w.r.remove<Robot>(s.leader); break;
      case kAlive: break;
    }
    run_leader_succession_pass(s.w.world);
    // The first follower has the lowest number, so it is the one promoted, and it keeps its Minion
    // only while the leader is alive.
    EXPECT_EQ(s.w.r.all_of<Minion>(s.followers[0]), gone == kAlive) << gone;
  }
}

TEST(LeaderSuccession, SquadRecordsMoveToTheNewLeader) {
  SquadWorld s({1, 2}, false);
  s.w.r.emplace<SquadTimers>(s.leader, SquadTimers{1.0f, 2.0f});
  s.w.r.emplace<SquadCombat>(s.leader, SquadCombat{s.followers[1], 3});
  DosGroupFormation f;
  f.kind = 3;
  s.w.r.emplace<DosGroupFormation>(s.leader, f);
  s.w.r.emplace<DosGroupRoute>(s.leader);
  s.w.r.emplace<DosGroupIndex>(s.leader, DosGroupIndex{17});
  s.w.r.emplace<Grenades>(s.leader, Grenades{4});
  // The heir has a grenade of its own, so the stock must be added and not overwritten: 4 + 1 = 5.
  s.w.r.emplace<Grenades>(s.followers[0], Grenades{1});
  s.w.r.emplace<AiSquad>(s.leader).mode = 7;
  s.kill_leader();
  run_leader_succession_pass(s.w.world);
  const Entity n = s.followers[0];
  EXPECT_FLOAT_EQ(s.w.r.get<SquadTimers>(n).alert, 2.0f);
  EXPECT_EQ(s.w.r.get<SquadCombat>(n).engage, 3);
  EXPECT_EQ(s.w.r.get<DosGroupFormation>(n).kind, 3);
  EXPECT_TRUE(s.w.r.all_of<DosGroupRoute>(n));
  EXPECT_EQ(s.w.r.get<DosGroupIndex>(n).group, 17);
  EXPECT_EQ(s.w.r.get<Grenades>(n).stock, 5);
  EXPECT_EQ(s.w.r.get<AiSquad>(n).mode, 7);
  // The old leader gives up its DosGroupIndex but keeps the group number in a DosDeadGroup.
  EXPECT_EQ(s.w.r.get<DosDeadGroup>(s.leader).group, 17);
  // The extra parentheses keep the commas between the template arguments from splitting the
  // macro's argument.
  EXPECT_FALSE((s.w.r.any_of<SquadTimers, SquadCombat, DosGroupFormation, DosGroupRoute, DosGroupIndex, Grenades>(
      s.leader)));
}

// With DosGrenadeCarrier on the leader the stock is not handed over: the heir gets no Grenades at
// all, and all 4 stay on the old leader.
TEST(LeaderSuccession, GrenadierSquadKeepsItsGrenades) {
  SquadWorld s({1}, false);
  s.w.r.emplace<Grenades>(s.leader, Grenades{4});
  s.w.r.emplace<DosGrenadeCarrier>(s.leader);
  s.kill_leader();
  run_leader_succession_pass(s.w.world);
  EXPECT_FALSE(s.w.r.all_of<Grenades>(s.followers[0]));
  EXPECT_EQ(s.w.r.get<Grenades>(s.leader).stock, 4);
}

// Five followers leave four after the promotion, more than the largest slot count here, so every
// case also has someone without a slot. Size 0 gives the same two slots as size 3.
TEST(LeaderSuccession, SquadSizeSettingDecidesTheSlots) {
  struct Case {
    std::int32_t size;
    std::size_t slots;
  };
  // The override is a global shared with other tests, so it is put back after the loop.
  const std::int32_t saved = unit_stat_overrides[0].squad;
  for (const Case c : {Case{6, 3}, Case{0, 2}, Case{1, 1}, Case{3, 2}}) {
    unit_stat_overrides[0].squad = c.size;
    SquadWorld s({1, 2, 3, 4, 5}, false);
    s.kill_leader();
    run_leader_succession_pass(s.w.world);
    for (std::size_t i = 1; i < s.followers.size(); ++i) {
      const Minion& m = s.w.r.get<Minion>(s.followers[i]);
      // The first follower was promoted, so followers[i] now has number i and uses offset i - 1.
      // With size 6, followers 1 to 3 get slots and the fourth gets (0, 0), not the old (5, 7).
      const bool slotted = i <= c.slots;
      EXPECT_EQ(m.dx, slotted ? squad_slot_offsets.x[i - 1] : 0) << c.size << " follower " << i;
      EXPECT_EQ(m.dy, slotted ? squad_slot_offsets.y[i - 1] : 0) << c.size << " follower " << i;
      EXPECT_EQ(m.member, i);
    }
  }
  unit_stat_overrides[0].squad = saved;
}

TEST(LeaderSuccession, SelectionRadioAndRecordOnDosMapsOnly) {
  for (const bool dos : {true, false}) {
    SquadWorld s({1, 2}, false, dos);
    s.w.r.emplace<Selected>(s.leader);
    s.w.r.emplace<SelectedLead>(s.leader);
    s.w.r.emplace<SquadCombat>(s.leader);
    // The radio and speech records live in the registry's context, not on the leader, so the pass
    // must redirect the references they hold.
    UnitRadio& radio = s.w.r.ctx().emplace<UnitRadio>();
    radio.caller = s.leader;
    radio.pending.speaker = s.leader;
    s.w.r.ctx().emplace<UnitSpeechEvent>().speaker = s.leader;
    s.kill_leader();
    run_leader_succession_pass(s.w.world);
    const Entity n = s.followers[0];
    EXPECT_EQ(s.w.r.all_of<SelectedLead>(n), dos);
    EXPECT_EQ(s.w.r.all_of<Selected>(n), dos);
    EXPECT_EQ(s.w.r.all_of<SelectedLead>(s.leader), !dos);
    EXPECT_EQ(s.w.r.ctx().find<UnitRadio>()->caller, dos ? n : s.leader);
    EXPECT_EQ(s.w.r.ctx().find<UnitRadio>()->pending.speaker, dos ? n : s.leader);
    EXPECT_EQ(s.w.r.ctx().find<UnitSpeechEvent>()->speaker, dos ? n : s.leader);
    // The record of successions is created only on DOS maps, so code that looks it up elsewhere
    // finds nothing.
    EXPECT_EQ(s.w.r.ctx().contains<DosLeaderSuccessions>(), dos);
    EXPECT_TRUE(s.w.r.all_of<SquadCombat>(n)) << "the squad records move on every map";
  }
}

TEST(LeaderSuccession, SeveralSquadsInOneStepGoByLeaderValue) {
  test::CombatWorld w;
  std::vector<std::pair<Entity, Entity>> squads;
  for (int i = 0; i < 3; ++i) {
    const Entity leader = test::make_armed(w.world, 100 * i, 100, 1);
    const Entity follower = test::make_armed(w.world, 100 * i, 116, 1);
    // The offset (0, 16) is exactly where the follower already stands, so no follow step comes
    // into play.
    w.r.emplace<Minion>(follower, Minion{leader, 0, 16, 1});
    squads.emplace_back(leader, follower);
  }
  // Killed in reverse order of value, and the Minion storage shuffled by a removal.
  w.r.remove<Minion>(squads[0].second);
  w.r.emplace<Minion>(squads[0].second, Minion{squads[0].first, 0, 16, 1});
  for (auto it = squads.rbegin(); it != squads.rend(); ++it) w.r.emplace<Dying>(it->first);
  run_leader_succession_pass(w.world);
  const auto& pairs = w.r.ctx().find<DosLeaderSuccessions>()->pairs;
  ASSERT_EQ(pairs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each pair holds the old leader first and its heir second. The squads were created in order,
    // so the expected order is that of creation, not of the deaths.
    EXPECT_EQ(pairs[i].first, to_integral(squads[i].first));
    EXPECT_EQ(pairs[i].second, to_integral(squads[i].second));
  }
}

TEST(LeaderSuccession, FollowStepBeyondSixteenPixels) {
  struct Case {
    std::int32_t off;
    bool walks;
  };
  for (const Case c : {Case{16, false}, Case{17, true}}) {
    SquadWorld s({1}, false);
    const Entity f = s.followers[0];
    // The leader is alive at (300, 300), so the follower's place is (305, 307). It starts 16 or 17
    // px to the right of that: at x = 321 it stays, at x = 322 it walks.
    s.w.r.get<Transform>(f) = Transform{300 + 5 + c.off, 300 + 7};
    // Clears the waypoint, so an active one afterwards can only come from the pass.
    s.w.r.get<Waypoint>(f) = Waypoint{};
    run_leader_succession_pass(s.w.world);
    const Waypoint& w = s.w.r.get<Waypoint>(f);
    EXPECT_EQ(w.active, c.walks ? 1 : 0) << c.off;
    if (c.walks) {
      EXPECT_EQ(w.x, 305);
      EXPECT_EQ(w.y, 307);
    }
  }
  // Infantry, a busy follower or one with an active target is left alone.
  for (int busy = 0; busy < 3; ++busy) {
    SquadWorld s({1}, busy == 0);
    const Entity f = s.followers[0];
    // 95 and 93 px from its place, far beyond the limit, so only the exemption under test can keep
    // it from walking.
    s.w.r.get<Transform>(f) = Transform{400, 400};
    if (busy == 1) s.w.r.emplace<DosFlagRunner>(f);
    if (busy == 2) s.w.r.get<CombatTarget>(f).active = 1;
    run_leader_succession_pass(s.w.world);
    EXPECT_EQ(s.w.r.get<Waypoint>(f).active, 0) << busy;
  }
}

}  // namespace
}  // namespace vorn
