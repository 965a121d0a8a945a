/*
 * Drives the unit radio tick by tick and checks its states, the reports of units hit outside the
 * view, the idle chatter and the cheers at mission end. A voice event puts a line in the pending
 * state, `unit_radio_update` moves it on as the clock advances, and a cut leads to a cool-down.
 * Time comes from the speech clock in the registry context, so a test must advance the clock
 * before an update can change anything. Unchanged values of the cosmetic random stream serve as
 * proof that a call stayed silent.
 */
#include "audio/speech/unit_radio.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_speech.hpp"
#include "audio/speech_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

class UnitRadioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::advance_clock(r, 1'400);
    r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{1'000, 1'000, 544, 368});
  }
  // Whole passes of 4 ticks with the radio update, as the pass driver runs them.
  void passes(int count) {
    for (int i = 0; i < count; ++i) {
      test::advance_clock(r, 4);
      unit_radio_update(r, kSpeechNow);
    }
  }
  // Needs a radio record in the context, which does not exist until something has spoken or
  // reported.
  std::int32_t radio_state() { return r.ctx().get<UnitRadio>().state; }
  World world;
  Registry& r = world.registry;
  test::SpeechRecorder recorder;
};

TEST_F(UnitRadioTest, ALineWaitsTwentyTicksAndTheRadioCoolsDownForTwentyOne) {
  const Entity grunt = test::make_robot(r, 1);
  unit_voice_event(r, grunt, kVoiceOrder, kSpeechNow);
  EXPECT_EQ(radio_state(), kRadioPending);
  // Four passes make 16 ticks and three more make 19, one short of the wait. The next single tick
  // reaches 20 and starts the line.
  passes(4);
  test::advance_clock(r, 3);
  unit_radio_update(r, kSpeechNow);
  EXPECT_EQ(radio_state(), kRadioPending);  // 19 ticks
  test::advance_clock(r, 1);
  unit_radio_update(r, kSpeechNow);
  EXPECT_EQ(radio_state(), kRadioPlaying);
  EXPECT_EQ(test::heard_voices().size(), 1u);

  unit_radio_cut(r, kSpeechNow);
  EXPECT_EQ(radio_state(), kRadioCoolDown);
  // The cool-down still holds at 20 ticks and ends at 21, one tick longer than the pending wait.
  test::advance_clock(r, 20);
  unit_radio_update(r, kSpeechNow);
  EXPECT_EQ(radio_state(), kRadioCoolDown);
  test::advance_clock(r, 1);
  unit_radio_update(r, kSpeechNow);
  EXPECT_EQ(radio_state(), kRadioIdle);

  // During a cool-down a new line starts at once.
  unit_radio_cut(r, kSpeechNow);  // an idle cut: a silent pending period ending in cool-down
  EXPECT_EQ(radio_state(), kRadioPending);
  // Five passes are exactly the 20 ticks of the wait. Nothing was queued by the cut, so the count
  // of heard voices stays at one.
  passes(5);
  EXPECT_EQ(radio_state(), kRadioCoolDown);
  EXPECT_EQ(test::heard_voices().size(), 1u);
  unit_voice_event(r, grunt, kVoiceOrder, kSpeechNow);
  EXPECT_EQ(radio_state(), kRadioPlaying);
  EXPECT_EQ(test::heard_voices().size(), 2u);
}

TEST_F(UnitRadioTest, OnlyHitsOutsideTheWidenedViewReportAndOnlyOnce) {
  // The view starts at x = 1000. A unit 40 pixels to its left still counts as seen, while one 49
  // pixels out does not.
  const Entity near = test::make_robot(r, 0, 1, 1'000 - 40, 1'100);
  const Entity far = test::make_robot(r, 0, 1, 1'000 - 49, 1'100);
  radio_report_attacked_offscreen(r, near, kSpeechNow);
  EXPECT_FALSE(r.all_of<SquadRadioReport>(near));
  EXPECT_FALSE(r.ctx().contains<UnitRadio>());

  radio_report_attacked_offscreen(r, far, kSpeechNow);
  const SquadRadioReport& report = r.get<SquadRadioReport>(far);
  EXPECT_EQ(report.armed, 1);
  EXPECT_EQ(report.passes_left, 68);
  // 68 passes at 17.5 a second are about 3.89 seconds. The report holds both counts because the
  // follow-up can be timed by passes or by seconds.
  EXPECT_FLOAT_EQ(report.seconds_left, 68.0f / 17.5f);
  EXPECT_EQ(r.ctx().get<UnitRadio>().pending.category, kSpeechReport);

  const std::uint16_t stream = world.rng_cosmetic;
  radio_report_attacked_offscreen(r, far, kSpeechNow);  // armed: silent
  EXPECT_EQ(world.rng_cosmetic, stream);
  // The right and bottom margins are 32 pixels.
  const Entity right = test::make_robot(r, 0, 1, 1'000 + 544 + 32, 1'000 + 368 + 33);
  radio_report_attacked_offscreen(r, right, kSpeechNow);
  EXPECT_TRUE(r.all_of<SquadRadioReport>(right));
}

TEST_F(UnitRadioTest, AnEngagedSquadReportsAgainAfterSixtyEightPassesUntilItsAlertEnds) {
  const Entity leader = test::make_robot(r, 3, 1, 0, 0);
  CombatTarget target;
  target.active = 1;
  target.engaged = 1;  // still engaged
  r.emplace<CombatTarget>(leader, target);
  r.emplace<SquadTimers>(leader, SquadTimers{0.0f, 4.285714f});
  radio_report_attacked_offscreen(r, leader, kSpeechNow);
  ASSERT_EQ(r.get<SquadRadioReport>(leader).armed, 1);
  // The first 67 steps only count down; the 68th speaks the follow-up, seen as a bit set in the
  // mask of used engaged lines.
  for (int i = 0; i < 67; ++i) squad_radio_report_step(r, leader, kSpeechNow);
  EXPECT_EQ(r.ctx().get<UnitRadio>().engaged_mask, 0);
  squad_radio_report_step(r, leader, kSpeechNow);
  EXPECT_NE(r.ctx().get<UnitRadio>().engaged_mask, 0);
  EXPECT_EQ(r.get<SquadRadioReport>(leader).armed, 1);
  EXPECT_EQ(r.get<SquadRadioReport>(leader).seconds_left, 0.0f);

  // The report stays armed while the alert runs, which keeps further hits silent. The first pass
  // after the alert reaches zero disarms it, so the squad can report again.
  squad_radio_report_pass(r, kSpeechNow, 4.0f / 70.0f);
  EXPECT_EQ(r.get<SquadRadioReport>(leader).armed, 1);
  r.get<SquadTimers>(leader).alert = 0.0f;
  squad_radio_report_pass(r, kSpeechNow, 4.0f / 70.0f);
  EXPECT_EQ(r.get<SquadRadioReport>(leader).armed, 0);
}

TEST_F(UnitRadioTest, WithoutTheSpeechClockTheFollowUpCountsSeconds) {
  r.ctx().erase<UnitSpeechClock>();
  const Entity leader = test::make_robot(r, 3, 1, 0, 0);
  CombatTarget target;
  target.active = 1;
  target.engaged = 1;
  r.emplace<CombatTarget>(leader, target);
  r.emplace<SquadTimers>(leader, SquadTimers{0.0f, 4.0f});
  radio_report_attacked_offscreen(r, leader, 50'000);
  // With no clock to read, the time is passed in and the elapsed seconds do the counting. Of about
  // 3.89 seconds, 3.0 leave 0.89, and the next 1.0 takes the count past zero.
  squad_radio_report_pass(r, 50'100, 3.0f);
  EXPECT_EQ(r.ctx().get<UnitRadio>().engaged_mask, 0);
  squad_radio_report_pass(r, 50'200, 1.0f);
  EXPECT_NE(r.ctx().get<UnitRadio>().engaged_mask, 0);
}

TEST_F(UnitRadioTest, ChatterWaitsFiftyOneActivePassesThenDrawsEveryPass) {
  std::uint8_t countdown = 0;
  // An inactive call rewinds the countdown to 51, so chatter needs an unbroken run of active
  // passes.
  EXPECT_EQ(radio_chatter_phrase(countdown, false, r), -1);
  EXPECT_EQ(countdown, 51);
  const std::uint16_t stream = world.rng_cosmetic;
  for (int i = 0; i < 51; ++i) EXPECT_EQ(radio_chatter_phrase(countdown, true, r), -1);
  EXPECT_EQ(world.rng_cosmetic, stream);
  // The 52nd active call is the first to draw, and it advances the stream by exactly one step. The
  // countdown then rests at zero, so each later active call draws as well.
  radio_chatter_phrase(countdown, true, r);
  EXPECT_EQ(world.rng_cosmetic, dos_rng_step(stream));
  EXPECT_EQ(countdown, 0);

  // Over the whole table: a phrase exactly when the low four bits are clear and the entry is not 9..15.
  int phrases = 0;
  int empty_entries = 0;
  // Walks every nonzero 16-bit state. A next value of 0x0810 has clear low bits and entry 8,
  // giving phrase 43; 0x0910 has entry 9 and gives none; 0x0811 fails on its low bits.
  for (std::uint32_t s = 1; s < 0x10000; ++s) {
    world.rng_cosmetic = static_cast<std::uint16_t>(s);
    const std::uint16_t next = dos_rng_step(static_cast<std::uint16_t>(s));
    const std::int32_t phrase = radio_chatter_phrase(countdown, true, r);
    const std::uint32_t entry = (next >> 8) & 63;
    if ((next & 15) == 0 && entry >= 9 && entry <= 15) {
      ++empty_entries;
      EXPECT_EQ(phrase, -1);
    } else if ((next & 15) == 0) {
      ++phrases;
      EXPECT_GE(phrase, 31);
      if (entry == 0) {
        EXPECT_EQ(phrase, 31);
      }
      if (entry == 8) {
        EXPECT_EQ(phrase, 43);
      }
    } else {
      EXPECT_EQ(phrase, -1);
    }
  }
  // Without these two counts the loop could pass even if one of its branches were never reached.
  EXPECT_GT(phrases, 0);
  EXPECT_GT(empty_entries, 0);
}

TEST_F(UnitRadioTest, MissionEndCheersGoInActorSlotOrderUpToTheLinesLeft) {
  // Filled in creation order, not slot order: index 0 holds slot 9, index 1 slot 2 and index 2
  // slot 5.
  std::vector<Entity> by_slot;
  for (const std::int32_t slot : {9, 2, 5}) {
    const Entity e = test::make_robot(r, 0);
    r.emplace<DosActorSlot>(e, DosActorSlot{slot});
    by_slot.push_back(e);
  }
  // The squad member and the enemy take slots 0 and 1, ahead of all the others, so either would
  // cheer first if it were not passed over.
  const Entity member = test::make_robot(r, 0);
  r.emplace<DosActorSlot>(member, DosActorSlot{0});
  r.emplace<Minion>(member, Minion{by_slot[0]});
  const Entity enemy = test::make_robot(r, 0, 2);
  r.emplace<DosActorSlot>(enemy, DosActorSlot{1});
  DosMissionEnd& end = r.ctx().emplace<DosMissionEnd>();
  end.team = 2;
  end.phase = 2;
  end.cheers_left = 2;

  std::vector<Entity> cheered;
  std::uint64_t last_line = 0;
  for (int pass = 0; pass < 200; ++pass) {
    test::advance_clock(r, 4);
    unit_radio_update(r, kSpeechNow);
    mission_end_voice_pass(r, kSpeechNow);
    // The same line stays in the context over many passes, so a changed line number is what marks
    // a new cheer.
    if (const UnitSpeechEvent* line = r.ctx().find<UnitSpeechEvent>();
        line != nullptr && line->line_number != last_line) {
      last_line = line->line_number;
      EXPECT_EQ(line->category, kSpeechCheer);
      cheered.push_back(line->speaker);
    }
  }
  EXPECT_EQ(cheered, (std::vector<Entity>{by_slot[1], by_slot[2]}));
  EXPECT_EQ(end.cheers_left, 0);
  // The search resumes one past the last speaker, and slot 5 gives 6.
  EXPECT_EQ(end.cheer_slot, 6);

  // With lines left but nobody at or after the slot, the cheers end.
  end.cheers_left = 5;
  end.cheer_slot = 10;
  mission_end_voice_pass(r, kSpeechNow);
  EXPECT_EQ(end.cheer_slot, -1);
}

}  // namespace
}  // namespace vorn
