// Speed goal of the voices: the speech steps of one pass (rest chatter, radio, cheers, speaker pass
// and the two announcements) on a world of 240 actors with the radio open take under 3 us; a whole
// pass has 57 us to keep a replay at full speed.
#include <benchmark/benchmark.h>

#include "audio/speech/speech_audio.hpp"
#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_speech.hpp"
#include "ecs/registry.hpp"
#include "support/speech_pass.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void silent_voice(const std::string&, const std::string&) {}

// 60 squads of four, two teams; the local lead is selected and holds the radio open.
Entity deploy_actors(Registry& r) {
  Entity lead = kNullEntity;
  for (std::int32_t slot = 0; slot < 240; ++slot) {
    const Entity e = r.create();
    const std::uint8_t group = static_cast<std::uint8_t>(slot / 4);
    r.emplace<Robot>(e, Robot{static_cast<std::uint8_t>(group % 6)});
    r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(group % 2 == 0 ? 1 : 2)});
    r.emplace<Health>(e);
    r.emplace<Transform>(e, Transform{slot * 16, slot * 8});
    r.emplace<DosActorSlot>(e, DosActorSlot{slot});
    r.emplace<DosGroupIndex>(e, DosGroupIndex{group});
    r.emplace<CombatTarget>(e);
    r.emplace<DosInfantry>(e);
    if (slot % 4 == 0) {
      r.emplace<SquadTimers>(e, SquadTimers{0.0f, 100.0f});
      lead = lead == kNullEntity ? e : lead;
    } else {
      r.emplace<Minion>(e, Minion{r.storage<DosActorSlot>().entities()[static_cast<std::size_t>(slot - slot % 4)]});
    }
  }
  return lead;
}

void BM_SpeechPass(benchmark::State& state) {
  SpeechAudio& calls = speech_audio();
  const SpeechAudio saved = calls;
  calls.play_voice = silent_voice;
  calls.play_announcement = silent_voice;
  World world;
  Registry& r = world.registry;
  r.ctx().emplace<UnitSpeechClock>();
  r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 544, 368});
  const Entity lead = deploy_actors(r);
  r.emplace<Selected>(lead);
  r.emplace<SelectedLead>(lead);
  unit_voice_event(r, lead, kVoiceSelect, kSpeechNow);
  for (int i = 0; i < 10; ++i) test::run_speech_pass(r);
  if (r.ctx().get<UnitRadio>().state != kRadioPlaying) state.SkipWithError("the radio is open");
  for (auto _ : state) {
    test::run_speech_pass(r);
    benchmark::DoNotOptimize(world.rng_cosmetic);
  }
  state.counters["radio_state"] = r.ctx().get<UnitRadio>().state;
  calls = saved;
}
BENCHMARK(BM_SpeechPass)->Unit(benchmark::kMicrosecond);

}  // namespace
