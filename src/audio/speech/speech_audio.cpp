#include "audio/speech/speech_audio.hpp"

#include <SDL_mixer.h>

#include <cstddef>
#include <random>
#include <vector>

#include "audio/audio_manager.hpp"
#include "core/ascii.hpp"
#include "core/config/settings_units.hpp"

namespace vorn {
namespace {

void manager_play_voice(const std::string& sample, const std::string& file) {
  if (active_audio_manager != nullptr) active_audio_manager->play_voice(sample, file);
}

void manager_play_announcement(const std::string& sample, const std::string& file) {
  AudioManager* audio = active_audio_manager;
  if (audio == nullptr || !audio->is_ready() || audio->is_muted()) return;
  Mix_Chunk* chunk = sample.empty() ? nullptr : audio->load_dos_sample(sample, 127, 11025);
  if (chunk == nullptr) chunk = audio->load_loose_sound(file, true);
  if (chunk != nullptr) Mix_PlayChannel(-1, chunk, 0);
}

std::string manager_dos_sample_for_sound(std::string_view file) { return AudioManager::dos_sample_for_sound(file); }

// A name from a configured comma list: each item trimmed of blanks and tabs, its extension dropped
// and upper-cased; empty items are skipped. The draw is the process's own, never a world stream.
std::string pick_configured_voice(std::string_view pool) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= pool.size()) {
    std::size_t end = pool.find(',', start);
    if (end == std::string_view::npos) end = pool.size();
    std::string_view item = pool.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (const std::size_t dot = item.rfind('.'); dot != std::string_view::npos) item = item.substr(0, dot);
    if (!item.empty()) names.push_back(ascii_upper(item));
    start = end + 1;
  }
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
  return names[pick(engine)];
}

std::string configured_unit_voice(int unit_class, int kind, std::string_view event) {
  static constexpr int kFirstRow[3] = {0, 6, 13};
  static constexpr int kKinds[3] = {6, 7, 4};
  if (unit_class < 0 || unit_class > 2 || kind < 0 || kind >= kKinds[unit_class]) return {};
  const UnitSoundRow& row = cfg::sounds.units[kFirstRow[unit_class] + kind];
  if (event == "select") return pick_configured_voice(row.select);
  if (event == "acknowledge") return pick_configured_voice(row.acknowledge);
  return {};
}

std::string configured_generic_voice(bool acknowledge) {
  return pick_configured_voice(acknowledge ? cfg::sounds.voice_acknowledge : cfg::sounds.voice_select);
}

}  // namespace

const SpeechAudio& default_speech_audio() {
  static const SpeechAudio calls{manager_play_voice, manager_play_announcement, manager_dos_sample_for_sound,
                                 configured_unit_voice, configured_generic_voice};
  return calls;
}

SpeechAudio& speech_audio() {
  static SpeechAudio calls = default_speech_audio();
  return calls;
}

}  // namespace vorn
