/*
 * Passes the simulation's sound requests to whichever sink is installed. The built-in sink
 * forwards the playing to the global audio manager and drops it when there is none, while its
 * clock and its unit sound lookup do not ask for the manager. The voice events have default bodies
 * in the base class, so a custom sink inherits the real voices unless it overrides them.
 */
#include "game/effects/sound_requests.hpp"

#include <string>

#include "audio/audio_manager.hpp"
#include "audio/speech/computer_voice.hpp"
#include "audio/speech/unit_speech.hpp"
#include "audio/sound_names.hpp"
#include "platform/sdl.hpp"

namespace vorn {
namespace {

// The real operations: the published audio manager (none: silence) and the configured pools.
class AudioManagerSounds final : public SimulationSounds {
 public:
  void play_dos_sample(std::string_view name, int volume, int rate) override {
    if (global_audio_manager != nullptr) global_audio_manager->play_dos_sample(name, volume, rate);
  }
  void play_sound(std::string_view name) override {
    if (global_audio_manager != nullptr) global_audio_manager->play_sound(name);
  }
  void play_random_sound(std::span<const std::string_view> names) override {
    if (global_audio_manager != nullptr) global_audio_manager->play_random_sound(names);
  }
  void play_loop(std::string_view name, int volume, int rate) override {
    if (global_audio_manager != nullptr) global_audio_manager->play_loop(name, volume, rate);
  }
  std::string unit_sound_override(int unit_class, int kind, std::string_view event) override {
    // The view need not end in a null byte, so it is copied into a string that lives until the
    // call returns. The qualifier picks the free function over this method of the same name.
    return vorn::unit_sound_override(unit_class, kind, std::string(event).c_str());
  }
  std::uint64_t ticks_ms() override { return SDL_GetTicks64(); }
  bool available() override { return global_audio_manager != nullptr; }
};

AudioManagerSounds g_audio_manager_sounds;
SimulationSounds* g_installed = nullptr;

}  // namespace

// Voices pick their lines from the cosmetic stream and keep their radio in the registry, so they
// run even without an audio manager; only the playing is skipped there.
void SimulationSounds::unit_voice_event(Registry& registry, Entity unit, std::int32_t event) {
  vorn::unit_voice_event(registry, unit, event, kSpeechNow);
}

void SimulationSounds::computer_voice_event(Registry& registry, std::int32_t event, std::uint64_t now_ms) {
  vorn::computer_voice_event(registry, event, static_cast<SpeechTime>(now_ms));
}

std::vector<std::string_view> split_sound_pool(std::string_view pool) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  // The limit includes the size itself: after a trailing comma the last piece is empty and
  // dropped, and the next start lies past the end. The pool "a, b,,c" gives a, b and c.
  while (start <= pool.size()) {
    std::size_t end = pool.find(',', start);
    if (end == std::string_view::npos) end = pool.size();
    std::string_view piece = pool.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) names.push_back(piece);
    start = end + 1;
  }
  return names;
}

SimulationSounds& simulation_sounds() {
  return g_installed != nullptr ? *g_installed : static_cast<SimulationSounds&>(g_audio_manager_sounds);
}

void set_simulation_sounds(SimulationSounds* sink) { g_installed = sink; }

}  // namespace vorn
