/*
 * Plays timed computer announcements against a fresh World and checks when one is let through,
 * which sample it picks and what the registry's ComputerSpeechState remembers. An accepted
 * announcement starts a hold measured in ticks, 70 to the second, and a later one is refused until
 * that hold has run out. Times are passed in as milliseconds, so the tests need no waiting. Except
 * in the last test, a SpeechRecorder collects the lines that would be heard.
 */
#include "audio/speech/computer_voice.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "audio/speech/speech_records.hpp"
#include "audio/speech_support.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

TEST(ComputerVoice, AnAnnouncementHoldsTheNextForItsSampleLength) {
  World world;
  test::SpeechRecorder recorder;
  Registry& r = world.registry;
  EXPECT_TRUE(computer_voice_event(r, kComputerGunBuilt, 10'000));
  EXPECT_FALSE(computer_voice_event(r, kComputerGunBuilt, 10'500));  // 35 ticks of COMP03's 63
  // The hold still counts from 10'000: had the refusal restarted it, only 35 ticks would have
  // passed here.
  EXPECT_TRUE(computer_voice_event(r, kComputerGunBuilt, 11'000));   // 70 ticks
  ASSERT_EQ(test::heard_announcements().size(), 2u);
  EXPECT_EQ(test::heard_announcements()[0].file, "comp_gun_manufactured.wav");
  EXPECT_EQ(test::heard_announcements()[0].sample, "COMP_GUN_MANUFACTURED");
  const ComputerSpeechState& state = r.ctx().get<ComputerSpeechState>();
  EXPECT_EQ(state.lines, 2u);
  EXPECT_EQ(state.last_comp, 3);
  EXPECT_EQ(state.hold_ticks, 63);
  EXPECT_EQ(state.last_ms, 11'000u);
}

TEST(ComputerVoice, ABlockedLosingWarningStillUsesUpItsEntry) {
  World world;
  test::SpeechRecorder recorder;
  Registry& r = world.registry;
  ASSERT_TRUE(computer_voice_event(r, kComputerVehicleBuilt, 0));
  const std::uint16_t stream = world.rng_cosmetic;
  EXPECT_FALSE(computer_voice_event(r, kComputerLosing, 100));
  // A sample is drawn even though the hold blocks it, so the random stream moves on and one bit of
  // the mask is spent, while last_comp stays with the line that played.
  EXPECT_NE(world.rng_cosmetic, stream);
  const ComputerSpeechState& state = r.ctx().get<ComputerSpeechState>();
  EXPECT_EQ(__builtin_popcount(state.losing_mask), 1);
  EXPECT_EQ(state.last_comp, 1);
  EXPECT_EQ(test::heard_announcements().size(), 1u);
}

TEST(ComputerVoice, TenSpacedWarningsPlayAllTenSamples) {
  World world;
  world.rng_cosmetic = 0x5EED;
  test::SpeechRecorder recorder;
  Registry& r = world.registry;
  std::uint64_t now = 0;
  std::set<std::string> files;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(computer_voice_event(r, kComputerLosing, static_cast<SpeechTime>(now)));
    now += 2'000;  // longer than any hold
  }
  for (const test::HeardLine& line : test::heard_announcements()) files.insert(line.file);
  // The set drops repeats, so ten names mean no sample came twice, and 0x3FF is the ten low mask
  // bits all set.
  EXPECT_EQ(files.size(), 10u);
  EXPECT_EQ(r.ctx().get<ComputerSpeechState>().losing_mask, 0x3FF);
  // The eleventh starts a new round.
  ASSERT_TRUE(computer_voice_event(r, kComputerLosing, static_cast<SpeechTime>(now)));
  EXPECT_EQ(__builtin_popcount(r.ctx().get<ComputerSpeechState>().losing_mask), 1);
}

TEST(ComputerVoice, TheHoldCountsWhileNothingCanBeHeard) {
  // The default calls with no audio manager: nothing plays, the announcements still space out.
  World world;
  Registry& r = world.registry;
  EXPECT_TRUE(computer_voice_event(r, kComputerTerritoryLost, 0));
  EXPECT_FALSE(computer_voice_event(r, kComputerRadarTaken, 1'000));  // COMP08 holds 105 ticks, 1.5 s
  EXPECT_TRUE(computer_voice_event(r, kComputerRadarTaken, 1'500));
  EXPECT_EQ(r.ctx().get<ComputerSpeechState>().lines, 2u);
  // A number without a sound plays nothing but still holds for its COMP length.
  EXPECT_TRUE(computer_voice_event(r, 6, 3'000));
  EXPECT_EQ(r.ctx().get<ComputerSpeechState>().hold_ticks, 100);
  EXPECT_EQ(computer_voice_hold(20), 0);
}

}  // namespace
}  // namespace vorn
