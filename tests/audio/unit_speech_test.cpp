/*
 * Checks which line a unit speaks for each voice event, who may speak, and how long a line keeps
 * the radio. Events go in through `unit_voice_event`; the outcome is read from the radio record,
 * from the line now on the radio, or from the recorder that stands in for playback. A first line
 * waits as pending, so tests read it through `latest_line` or advance the clock 20 ticks and
 * update the radio. Random choices come from the world's cosmetic stream, which some tests set
 * beforehand to force a branch.
 */
#include "audio/speech/unit_speech.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_radio.hpp"
#include "audio/speech_support.hpp"
#include "core/config/settings_units.hpp"
#include "support/speech_pass.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A cosmetic state whose next step is even (or odd).
std::uint16_t state_with_next_parity(bool even) {
  for (std::uint32_t s = 1; s < 0x10000; ++s) {
    if (((dos_rng_step(static_cast<std::uint16_t>(s)) & 1) == 0) == even) return static_cast<std::uint16_t>(s);
  }
  return 0;
}

class UnitSpeech : public ::testing::Test {
 protected:
  void SetUp() override { test::advance_clock(r, 700); }
  World world;
  Registry& r = world.registry;
  test::SpeechRecorder recorder;
};

TEST_F(UnitSpeech, SelectionsPlayEveryPoolLineOnceBeforeARepeat) {
  const Entity jeep = test::make_crewed(r, false, 0, 0);
  std::set<std::string> round;
  // No time passes between events, so the newest line may be pending or already on the radio;
  // `latest_line` covers both. Collecting names in a set makes a repeat show as a missing entry.
  for (int i = 0; i < 6; ++i) {
    unit_voice_event(r, jeep, kVoiceSelect, kSpeechNow);
    round.insert(test::latest_line(r).sample);
  }
  EXPECT_EQ(round, (std::set<std::string>{"ROB01", "ROB02", "ROB03", "ROB04", "ROB05", "ROB06"}));
  // One bit is set for each of the six pool lines. With all six set, the next selection clears the
  // mask and marks just its own line.
  EXPECT_EQ(r.ctx().get<UnitRadio>().select_mask, 0x3F);
  unit_voice_event(r, jeep, kVoiceSelect, kSpeechNow);
  EXPECT_EQ(__builtin_popcount(r.ctx().get<UnitRadio>().select_mask), 1);
  const UnitSpeechEvent& line = test::latest_line(r);
  // File numbers run one behind sample numbers: ROB03 has '3' at index 4, and '3' - '1' = 2 gives
  // selected_02.wav.
  EXPECT_EQ(line.file, "selected_0" + std::to_string(line.sample[4] - '1') + ".wav");
  EXPECT_EQ(line.category, kSpeechSelect);
}

TEST_F(UnitSpeech, AGruntOnAnEvenDrawSaysItsOwnLine) {
  const Entity grunt = test::make_robot(r, 0);
  world.rng_cosmetic = state_with_next_parity(true);
  unit_voice_event(r, grunt, kVoiceSelect, kSpeechNow);
  const UnitRadio& radio = r.ctx().get<UnitRadio>();
  EXPECT_EQ(radio.state, kRadioPending);
  EXPECT_EQ(radio.pending.sample, "ROB07");
  EXPECT_EQ(radio.pending.file, "selected_grunt.wav");
  EXPECT_EQ(radio.pending.phrase, 4);
  EXPECT_EQ(radio.pending.sample_ticks, 58);
  // The unit's own line lies outside the shared pool, so it uses up none of the pool's round.
  EXPECT_EQ(radio.select_mask, 0);

  // The first line is still pending here. The second event replaces it and starts at once, so the
  // recorder hears one voice, not two. `radio` refers to the live record and shows the new mask
  // without another lookup.
  world.rng_cosmetic = state_with_next_parity(false);
  unit_voice_event(r, grunt, kVoiceSelect, kSpeechNow);
  const UnitSpeechEvent& line = r.ctx().get<UnitSpeechEvent>();  // the pending radio starts at once
  EXPECT_EQ(line.sample.substr(0, 4), "ROB0");
  EXPECT_LE(line.sample[4], '6');
  EXPECT_EQ(__builtin_popcount(radio.select_mask), 1);
  ASSERT_EQ(test::heard_voices().size(), 1u);
  EXPECT_EQ(test::heard_voices()[0].sample, line.sample);
}

TEST_F(UnitSpeech, AConfiguredVoiceAnswersEveryOrderWithoutAPhrase) {
  // The sound settings are global to the process, so the old value is kept and put back at the end
  // for the tests that run afterwards.
  const std::string saved = cfg::sounds.units[3].acknowledge;
  // Spaces around the name are trimmed, the extension is dropped and the rest is upper-cased,
  // giving YES_SIR for both sample and file.
  cfg::sounds.units[3].acknowledge = " yes_sir.wav ";
  const Entity tough = test::make_robot(r, 3);
  const std::uint16_t stream = world.rng_cosmetic;
  for (const std::int32_t event : {kVoiceOrder, kVoiceAttack, kVoiceOrder}) {
    unit_voice_event(r, tough, event, kSpeechNow);
    const UnitSpeechEvent& line = test::latest_line(r);
    EXPECT_EQ(line.sample, "YES_SIR");
    EXPECT_EQ(line.file, "YES_SIR");
    EXPECT_EQ(line.phrase, -1);
    EXPECT_EQ(line.sample_ticks, 0);
    // The override changes the sound but not the category, which still follows the event.
    EXPECT_EQ(line.category, event == kVoiceAttack ? kSpeechAttack : kSpeechAcknowledge);
  }
  EXPECT_EQ(world.rng_cosmetic, stream);  // an override draws nothing from the stream
  cfg::sounds.units[3].acknowledge = saved;
}

TEST_F(UnitSpeech, ASelectDuringAReportsHoldIsDroppedAndClearsTheCaller) {
  const Entity scout = test::make_robot(r, 2);
  const Entity other = test::make_robot(r, 1);
  unit_voice_event(r, scout, kVoiceReport, kSpeechNow);
  test::advance_clock(r, 20);
  unit_radio_update(r, kSpeechNow);
  const UnitSpeechEvent& report = r.ctx().get<UnitSpeechEvent>();
  ASSERT_EQ(report.category, kSpeechReport);
  // Copied because `report` refers to the record of the current line and would show the new number
  // once another line starts.
  const std::uint64_t number = report.line_number;
  EXPECT_TRUE(unit_radio_is_busy(r, kSpeechNow));
  unit_voice_event(r, other, kVoiceSelect, kSpeechNow);
  EXPECT_EQ(r.ctx().get<UnitSpeechEvent>().line_number, number);
  // The dropped selection starts no line but still clears the caller, so the radio no longer
  // belongs to the scout.
  EXPECT_EQ(r.ctx().get<UnitRadio>().caller, kNullEntity);
  // After the phrase and the clock allowance the radio may be cut again.
  test::advance_clock(r, static_cast<std::uint64_t>(report.phrase_ticks) + 4);
  EXPECT_FALSE(unit_radio_is_busy(r, kSpeechNow));
  unit_voice_event(r, other, kVoiceSelect, kSpeechNow);
  EXPECT_EQ(r.ctx().get<UnitSpeechEvent>().line_number, number + 1);
  EXPECT_EQ(r.ctx().get<UnitRadio>().caller, other);
}

TEST_F(UnitSpeech, OnlyTheLocalTeamSpeaks) {
  const Entity enemy = test::make_robot(r, 0, 2);
  unit_voice_event(r, enemy, kVoiceSelect, kSpeechNow);
  EXPECT_FALSE(r.ctx().contains<UnitRadio>());
  // Asking for the local team falls back to 1 without creating the command sink. Once a sink names
  // team 2, the unit that was silent before may speak.
  EXPECT_EQ(local_team_or_default(r), 1);
  EXPECT_FALSE(r.ctx().contains<PlayerCommandSink>());
  r.ctx().emplace<PlayerCommandSink>().local_team = 2;
  unit_voice_event(r, enemy, kVoiceSelect, kSpeechNow);
  EXPECT_TRUE(r.ctx().contains<UnitRadio>());
}

TEST_F(UnitSpeech, ACheerHoldsTheRadioForItsWholeSample) {
  const Entity grunt = test::make_robot(r, 0);
  r.ctx().emplace<UnitRadio>().ending_mask = 0x3E;  // only ROB61 left in the round
  unit_voice_event(r, grunt, kVoiceCheer, kSpeechNow);
  // A cheer skips the pending wait, so it can be read as the current line without advancing the
  // clock.
  const UnitSpeechEvent& line = r.ctx().get<UnitSpeechEvent>();
  EXPECT_EQ(line.sample, "ROB61");
  EXPECT_EQ(line.phrase, 1);
  EXPECT_EQ(line.category, kSpeechCheer);
  EXPECT_EQ(line.sample_ticks, 90);
  // Still busy at 88 and 89 ticks, free at exactly 90. No clock allowance is added here, unlike
  // the report hold, which is tested with its phrase length plus 4.
  test::advance_clock(r, 88);
  EXPECT_TRUE(unit_radio_is_busy(r, kSpeechNow));
  test::advance_clock(r, 1);
  EXPECT_TRUE(unit_radio_is_busy(r, kSpeechNow));
  test::advance_clock(r, 1);
  EXPECT_FALSE(unit_radio_is_busy(r, kSpeechNow));
}

TEST_F(UnitSpeech, RestChatterReplacesAWaitingLineWithASilentPhrase) {
  const Entity grunt = test::make_robot(r, 0);
  unit_voice_event(r, grunt, kVoiceOrder, kSpeechNow);
  ASSERT_GT(r.ctx().get<UnitRadio>().pending.sample_ticks, 0);
  // The order line was still waiting, so it is lost unheard. The chatter takes the radio at once
  // with a phrase of 90 ticks and no sample.
  unit_voice_event(r, grunt, kVoiceRestChatter, kSpeechNow);
  const UnitSpeechEvent& line = r.ctx().get<UnitSpeechEvent>();
  EXPECT_TRUE(line.sample.empty());
  EXPECT_EQ(line.phrase, 36);
  EXPECT_EQ(line.phrase_ticks, 90);
  EXPECT_EQ(line.sample_ticks, 0);
  EXPECT_TRUE(test::heard_voices().empty());
}

TEST_F(UnitSpeech, VehiclesAndGunsSpeakWithTheirCrew) {
  const Entity gun = test::make_crewed(r, true, 1, 4);
  // The result is 0x100 plus the crew's robot kind, here 4. The extra bit keeps a valid kind 0
  // apart from a plain 0, which means the unit cannot speak.
  EXPECT_EQ(unit_voice_kind(r, gun), 0x104);
  unit_voice_event(r, gun, kVoiceAttack, kSpeechNow);
  const UnitSpeechEvent& line = test::latest_line(r);
  EXPECT_EQ(line.speaker_kind, 4);
  EXPECT_EQ(line.category, kSpeechAcknowledge);  // the cannon attack pool
  EXPECT_EQ(line.file.substr(0, 12), "acknowledge_");

  const Entity bare = r.create();  // a vehicle with no crew record cannot speak
  r.emplace<Vehicle>(bare);
  r.emplace<OwnerTeam>(bare, OwnerTeam{1});
  r.emplace<Health>(bare);
  EXPECT_EQ(unit_voice_kind(r, bare), 0);
  const Entity grunt = test::make_robot(r, 5);
  EXPECT_EQ(unit_voice_kind(r, grunt), 0x105);
  // A unit without health left loses its voice even though the entity itself is still valid.
  r.get<Health>(grunt).current = 0;
  EXPECT_EQ(unit_voice_kind(r, grunt), 0);
  EXPECT_EQ(robot_kind_name(4), "pyro");
  EXPECT_EQ(robot_kind_name(6), "?");
}

TEST_F(UnitSpeech, AfterTheMissionEndOnlyCheersAndWipeoutsSpeak) {
  const Entity grunt = test::make_robot(r, 0);
  r.ctx().emplace<DosMissionEnd>().team = 2;
  for (std::int32_t event = kVoiceSelect; event <= kVoiceDoubt; ++event) {
    // No line record exists until something has played, hence the check before reading. The clock
    // never moves in this loop, so an allowed event must put its line on the radio at once to be
    // noticed.
    const std::uint64_t before = r.ctx().contains<UnitSpeechEvent>() ? r.ctx().get<UnitSpeechEvent>().line_number : 0;
    unit_voice_event(r, grunt, event, kSpeechNow);
    const std::uint64_t after = r.ctx().contains<UnitSpeechEvent>() ? r.ctx().get<UnitSpeechEvent>().line_number : 0;
    EXPECT_EQ(after != before, event == kVoiceCheer || event == kVoiceWipeout) << "event " << event;
  }
}

TEST_F(UnitSpeech, ASpeakerKilledMidLineIsNotMistakenForTheUnitInItsSlot) {
  const Entity grunt = test::make_robot(r, 0);
  unit_voice_event(r, grunt, kVoiceOrder, kSpeechNow);
  test::advance_clock(r, 20);
  unit_radio_update(r, kSpeechNow);
  ASSERT_EQ(r.ctx().get<UnitRadio>().state, kRadioPlaying);
  r.destroy(grunt);
  const Entity newcomer = test::make_robot(r, 1);
  // The test depends on the registry reusing the freed index: the newcomer shares it with the dead
  // speaker, and only the full handle tells them apart.
  ASSERT_EQ(entity_index(newcomer), entity_index(grunt));
  test::advance_clock(r, 100);
  // The finished line has no living speaker, so the pass drops the caller and its group and lets
  // the radio cool down. Comparing indices alone would have kept the newcomer as the speaker.
  unit_voice_speaker_pass(r, kSpeechNow);
  const UnitRadio& radio = r.ctx().get<UnitRadio>();
  EXPECT_EQ(radio.state, kRadioCoolDown);
  EXPECT_EQ(radio.caller, kNullEntity);
  EXPECT_EQ(radio.speaker_group, -1);
  // These calls have no expectations of their own; it is enough that they return while the caller
  // is empty and `grunt` is a dead handle.
  group_rest_voice_pass(r, kSpeechNow);
  mission_end_voice_pass(r, kSpeechNow);
  squad_radio_report_step(r, grunt, kSpeechNow);
}

TEST_F(UnitSpeech, TheSelectionHandsTheRadioOverWithAShortPhrase) {
  const Entity first = test::make_robot(r, 0);
  const Entity second = test::make_robot(r, 3);
  // The selection already points at the second unit while the first one speaks. Once that line has
  // run out, the speaker pass gives the radio to the selected lead, who answers with a silent
  // phrase from 37 to 40.
  r.emplace<Selected>(second);
  r.emplace<SelectedLead>(second);
  EXPECT_EQ(pick_selection_speaker(r), second);
  unit_voice_event(r, first, kVoiceOrder, kSpeechNow);
  test::advance_clock(r, 20);
  unit_radio_update(r, kSpeechNow);
  test::advance_clock(r, 80);  // past every acknowledge sample
  unit_voice_speaker_pass(r, kSpeechNow);
  const UnitSpeechEvent& line = r.ctx().get<UnitSpeechEvent>();
  EXPECT_EQ(line.speaker, second);
  EXPECT_EQ(line.speaker_kind, 3);
  EXPECT_TRUE(line.sample.empty());
  EXPECT_GE(line.phrase, 37);
  EXPECT_LE(line.phrase, 40);
  EXPECT_EQ(r.ctx().get<UnitRadio>().caller, second);
}

TEST_F(UnitSpeech, TheVoicesMakeNoStorageOfTheirOwn) {
  // Storage order is shared state: speech, which follows the local view, must not add to it.
  const Entity grunt = test::make_robot(r, 0);
  // Counted after the robot is built, so the storages for its own components are already included
  // and any rise must come from the speech code.
  const std::size_t storages = r.storages().size();
  unit_voice_event(r, grunt, kVoiceOrder, kSpeechNow);
  r.ctx().emplace<DosMissionEnd>().team = 2;
  r.ctx().get<DosMissionEnd>().phase = 5;
  for (int pass = 0; pass < 200; ++pass) {
    test::run_speech_pass(r);
    squad_radio_report_pass(r, kSpeechNow, 4.0f / 70.0f);
    squad_radio_report_step(r, grunt, kSpeechNow);
  }
  EXPECT_EQ(r.storages().size(), storages);
}

}  // namespace
}  // namespace vorn
