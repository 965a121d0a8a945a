#pragma once
// The speech steps of one simulation pass in the match scene's order, until the match scene does
// it: the clock advances 4 ticks, then the rest chatter, the radio, the cheers and the speaker pass,
// then the two computer announcements the pass driver raises.
#include "audio/speech/computer_voice.hpp"
#include "audio/speech/unit_radio.hpp"
#include "audio/speech/unit_speech.hpp"
#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"

namespace vorn::test {

struct SpeechPassOptions {
  bool fort_attacked = true;  // raise computer event 16
  bool losing = true;         // raise computer event 0
};

inline void run_speech_pass(Registry& registry, const SpeechPassOptions& options = {}) {
  registry.ctx().emplace<UnitSpeechClock>().ticks += 4;
  group_rest_voice_pass(registry, kSpeechNow);
  unit_radio_update(registry, kSpeechNow);
  mission_end_voice_pass(registry, kSpeechNow);
  unit_voice_speaker_pass(registry, kSpeechNow);
  if (options.fort_attacked) computer_voice_event(registry, kComputerFortAttacked, kSpeechNow);
  if (options.losing) computer_voice_event(registry, kComputerLosing, kSpeechNow);
}

}  // namespace vorn::test
