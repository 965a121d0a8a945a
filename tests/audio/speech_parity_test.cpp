/*
 * Plays one fixed match script and compares the speech lines it leaves in the world's trace, first
 * within a single process and then across two fresh ones. The script deploys squads, raises voice
 * events at set passes, runs the report and speech passes, and filters the captured trace down to
 * its cosmetic lines. The same test body serves as parent and child: an environment variable tells
 * a rerun to write its result to a file and stop. Any result that depends on addresses, leftover
 * statics or iteration order would show up as a text difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_radio.hpp"
#include "audio/speech/unit_speech.hpp"
#include "audio/speech_support.hpp"
#include "support/self_rerun.hpp"
#include "support/speech_pass.hpp"
#include "support/temp_dir.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr int kPasses = 2'000;
constexpr float kPassSeconds = 4.0f / 70.0f;

// Handles are kept after their units are destroyed, so users must check them or pass them to calls
// that accept a dead entity. The leader is not repeated in `members`, which stays empty for the
// gun and the vehicle.
struct Squad {
  Entity leader = kNullEntity;
  std::vector<Entity> members;
};

// Squads of the local team spread over the map (some outside the view), a crewed gun and vehicle,
// and an enemy squad.
std::vector<Squad> deploy(Registry& r) {
  std::vector<Squad> squads;
  std::int32_t slot = 0;
  // Leaders stand at x = 300, 800, 1300, 1800 and 2300. With a view of 544 by 368 at the origin,
  // the first squad is inside and the others are well outside it. Slots run on across squads, four
  // to each, so leaders hold 0, 4, 8, 12 and 16, and the gun and vehicle get 20 and 21.
  for (std::uint8_t g = 0; g < 5; ++g) {
    Squad squad;
    const std::uint8_t team = g == 4 ? 2 : 1;
    const std::int32_t x = 300 + g * 500;
    squad.leader = test::make_robot(r, g, team, x, 250 + g * 300);
    r.emplace<DosGroupIndex>(squad.leader, DosGroupIndex{g});
    r.emplace<DosActorSlot>(squad.leader, DosActorSlot{slot++});
    r.emplace<SquadTimers>(squad.leader);
    r.emplace<CombatTarget>(squad.leader);
    for (int m = 0; m < 3; ++m) {
      const Entity member = test::make_robot(r, g, team, x + 10 * m, 260);
      r.emplace<DosGroupIndex>(member, DosGroupIndex{g});
      r.emplace<DosActorSlot>(member, DosActorSlot{slot++});
      r.emplace<Minion>(member, Minion{squad.leader});
      squad.members.push_back(member);
    }
    squads.push_back(squad);
  }
  // These two carry no SquadTimers and no group index, but they do need CombatTarget, which the
  // script fetches from any live leader without a check.
  for (const bool gun : {true, false}) {
    Squad single;
    single.leader = test::make_crewed(r, gun, 1, 2);
    r.emplace<DosActorSlot>(single.leader, DosActorSlot{slot++});
    r.emplace<CombatTarget>(single.leader);
    squads.push_back(single);
  }
  return squads;
}

void select_only(Registry& r, Entity unit) {
  for (const Entity e : r.view<Selected>()) r.remove<Selected>(e);
  for (const Entity e : r.view<SelectedLead>()) r.remove<SelectedLead>(e);
  // A dead unit leaves the selection empty. This happens at pass 1654, where 1654 / 37 = 44 and 44
  // % 7 = 2 picks the squad destroyed at pass 900.
  if (!r.valid(unit)) return;
  r.emplace<Selected>(unit);
  r.emplace<SelectedLead>(unit);
}

// One scripted match; returns the cosmetic lines of its trace.
std::string run_scripted_match() {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&buffer, &size);
  {
    World world;
    world.rng_cosmetic = 0xC0DE;
    world.trace_file = trace;
    Registry& r = world.registry;
    r.ctx().emplace<UnitSpeechClock>();
    r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 544, 368});
    test::SpeechRecorder recorder;
    std::vector<Squad> squads = deploy(r);
    for (int pass = 0; pass < kPasses; ++pass) {
      world.trace_pass = static_cast<std::uint32_t>(pass);
      // The focus moves to the next of the seven squads every 37 passes, so a full round takes
      // 259.
      Squad& squad = squads[static_cast<std::size_t>(pass / 37) % squads.size()];
      if (pass % 97 == 5) {
        unit_radio_cut(r, kSpeechNow);
        select_only(r, squad.leader);
        unit_voice_event(r, squad.leader, pass % 3 == 0 ? kVoiceSelectMany : kVoiceSelect, kSpeechNow);
      }
      // Orders go to whichever unit `select_only` last made the lead, which need not belong to the
      // focus squad.
      if (pass % 61 == 11) unit_voice_event(r, pick_selection_speaker(r), kVoiceOrder, kSpeechNow);
      if (pass % 143 == 17) unit_voice_event(r, pick_selection_speaker(r), kVoiceAttack, kSpeechNow);
      if (pass % 211 == 3) unit_voice_event(r, pick_selection_speaker(r), kVoiceDoubt, kSpeechNow);
      if (pass % 53 == 7 && r.valid(squad.leader)) {
        r.get<CombatTarget>(squad.leader).engaged = 1;
        r.get<CombatTarget>(squad.leader).active = 1;
        // At 4/70 second a pass this alert lasts about 75 passes, longer than the 68 passes before
        // a follow-up report.
        if (SquadTimers* timers = r.try_get<SquadTimers>(squad.leader)) timers->alert = 4.285714f;
        radio_report_attacked_offscreen(r, squad.leader, kSpeechNow);
      }
      if (pass % 400 == 120) unit_voice_event(r, squad.leader, kVoiceZoneTaken, kSpeechNow);
      if (pass == 900) {
        // The third squad is lost whole.
        Squad& lost = squads[2];
        unit_voice_event(r, lost.leader, kVoiceGroupLost, kSpeechNow);
        for (const Entity e : lost.members) r.destroy(e);
        r.destroy(lost.leader);
      }
      if (pass == 1'500) r.ctx().emplace<DosMissionEnd>().team = 2;
      if (DosMissionEnd* end = r.ctx().find<DosMissionEnd>(); end != nullptr && end->phase < 170) ++end->phase;
      for (const Squad& s : squads) squad_radio_report_step(r, s.leader, kSpeechNow);
      squad_radio_report_pass(r, kSpeechNow, kPassSeconds);
      for (const Entity e : r.view<SquadTimers>()) {
        SquadTimers& timers = r.get<SquadTimers>(e);
        timers.alert = std::max(timers.alert - kPassSeconds, 0.0f);
      }
      test::SpeechPassOptions options;
      options.fort_attacked = pass % 300 < 30;
      options.losing = pass % 500 > 420;
      test::run_speech_pass(r, options);
    }
    world.trace_file = nullptr;
  }
  // Closing the stream flushes it and settles `buffer` and `size`, so both may be read only
  // afterwards. The text is copied before the buffer is freed.
  std::fclose(trace);
  std::istringstream lines(std::string(buffer, size));
  std::free(buffer);
  std::string cosmetic;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" cosmetic ") != std::string::npos) cosmetic += line + '\n';
  }
  return cosmetic;
}

TEST(SpeechParity, AScriptedMatchDrawsTheSameCosmeticLinesInTwoProcesses) {
  // Returning here keeps a rerun from starting reruns of its own.
  if (const char* out = std::getenv("VORN_SPEECH_PARITY_OUT")) {
    std::ofstream(out, std::ios::binary) << run_scripted_match();
    return;
  }
  const std::string here = run_scripted_match();
  ASSERT_FALSE(here.empty());
  // Every kind of speech draw took part.
  for (const char* site : {" 0x41ddd ", " 0x66bb9 ", " 0x3ffa7 ", " 0x3fff4 ", " 0x3fd53 "}) {
    EXPECT_NE(here.find(site), std::string::npos) << site;
  }
  // A second run in this process would differ if the first left anything behind in static state.
  EXPECT_EQ(run_scripted_match(), here);

  test::TempDir dir;
  std::string outputs[2];
  for (int i = 0; i < 2; ++i) {
    outputs[i] =
        test::rerun_self("VORN_SPEECH_PARITY_OUT", "SpeechParity.*", dir / ("run" + std::to_string(i) + ".txt"));
    ASSERT_FALSE(outputs[i].empty());
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], here);
}

}  // namespace
}  // namespace vorn
