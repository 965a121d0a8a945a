/*
 * Connects the voices to the audio manager and the configured sound names through a table of plain
 * function pointers. Voice code fetches the table by speech_audio() at each use, so an entry
 * replaced there takes effect from the next call on.
 */
#include "audio/speech/speech_audio.hpp"

#include <SDL_mixer.h>

#include "audio/audio_manager.hpp"
#include "audio/sound_names.hpp"

namespace vorn {
namespace {

void manager_play_voice(const std::string& sample, const std::string& file) {
  if (global_audio_manager != nullptr) global_audio_manager->play_voice(sample, file);
}

// The sample when it loads, else the loose file; fire and forget, beside the voice track.
void manager_play_announcement(const std::string& sample, const std::string& file) {
  AudioManager* audio = global_audio_manager;
  if (audio == nullptr || !audio->is_ready() || audio->is_muted()) return;
  Mix_Chunk* chunk = sample.empty() ? nullptr : audio->load_dos_sample(sample, 127, 11025);
  if (chunk == nullptr) chunk = audio->load_loose_sound(file, true);
  // Channel -1 takes the first free mixer channel and 0 loops plays the chunk once; with no
  // channel free the announcement is dropped.
  if (chunk != nullptr) Mix_PlayChannel(-1, chunk, 0);
}

std::string configured_unit_voice(int unit_class, int kind, std::string_view event) {
  // A string_view need not end in a null, so the name is copied; the temporary lives until the
  // call returns.
  return unit_sound_override(unit_class, kind, std::string(event).c_str());
}

}  // namespace

const SpeechAudio& default_speech_audio() {
  static const SpeechAudio calls{manager_play_voice, manager_play_announcement, dos_sample_for_sound,
                                 configured_unit_voice, generic_voice_override};
  return calls;
}

SpeechAudio& speech_audio() {
  static SpeechAudio calls = default_speech_audio();
  return calls;
}

}  // namespace vorn
