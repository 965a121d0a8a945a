#pragma once
// A small world for the speech tests: units of the local team, a speech clock, and a table of sound
// calls that records what would be heard instead of playing it.
#include <string>
#include <vector>

#include "audio/speech/speech_audio.hpp"
#include "audio/speech/speech_records.hpp"
#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn::test {

struct HeardLine {
  std::string sample;
  std::string file;
};

// What the recording calls heard; cleared by every SpeechRecorder.
inline std::vector<HeardLine>& heard_voices() {
  static std::vector<HeardLine> lines;
  return lines;
}
inline std::vector<HeardLine>& heard_announcements() {
  static std::vector<HeardLine> lines;
  return lines;
}

// Replaces the playing calls for the life of the object; the override lookups stay the configured ones.
class SpeechRecorder {
 public:
  SpeechRecorder() : saved_(speech_audio()) {
    heard_voices().clear();
    heard_announcements().clear();
    SpeechAudio& calls = speech_audio();
    calls.play_voice = [](const std::string& s, const std::string& f) { heard_voices().push_back({s, f}); };
    calls.play_announcement = [](const std::string& s, const std::string& f) {
      heard_announcements().push_back({s, f});
    };
    // The sound table maps every announcement file to its own name, upper-cased, without extension.
    calls.dos_sample_for_sound = [](std::string_view file) {
      std::string name(file.substr(0, file.rfind('.')));
      for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return name;
    };
  }
  ~SpeechRecorder() { speech_audio() = saved_; }
  SpeechRecorder(const SpeechRecorder&) = delete;
  SpeechRecorder& operator=(const SpeechRecorder&) = delete;

 private:
  SpeechAudio saved_;
};

inline Entity make_robot(Registry& r, std::uint8_t kind, std::uint8_t team = 1, std::int32_t x = 200,
                         std::int32_t y = 200) {
  const Entity e = r.create();
  r.emplace<Robot>(e, Robot{kind});
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Health>(e, Health{100, 100});
  r.emplace<Transform>(e, Transform{x, y});
  return e;
}

// A vehicle (gun = false) or a gun with a crew of the given robot kind.
inline Entity make_crewed(Registry& r, bool gun, std::uint8_t kind, std::uint8_t crew_kind, std::uint8_t team = 1) {
  const Entity e = r.create();
  if (gun) {
    r.emplace<Cannon>(e, Cannon{kind});
  } else {
    r.emplace<Vehicle>(e, Vehicle{kind});
  }
  Driver crew;
  crew.crew_kind = crew_kind;
  r.emplace<Driver>(e, crew);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Health>(e, Health{100, 100});
  r.emplace<Transform>(e, Transform{200, 200});
  return e;
}

inline void advance_clock(Registry& r, std::uint64_t ticks) { r.ctx().emplace<UnitSpeechClock>().ticks += ticks; }

// The line an event produced: the pending one while the radio waits, else the one on the radio.
inline const UnitSpeechEvent& latest_line(Registry& r) {
  const UnitRadio& radio = r.ctx().get<UnitRadio>();
  if (radio.state == kRadioPending) return radio.pending;
  return r.ctx().get<UnitSpeechEvent>();
}

}  // namespace vorn::test
