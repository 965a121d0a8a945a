#pragma once
// What the voices need of the sound side, as a small table of calls. The default entries go to the
// audio manager and the configured sound names; tests put their own calls in to hear what would be
// played. None of these calls decides anything the speech state keeps except the override names.
#include <string>
#include <string_view>

namespace vorn {

struct SpeechAudio {
  // The single voice line: a new one cuts the previous one. The sample is a DOS base name; the file
  // is the loose sound used when the sample cannot be loaded. Nothing without an audio manager.
  void (*play_voice)(const std::string& sample, const std::string& file);
  // An announcement, fire and forget beside the voice track; nothing unless the manager is ready and
  // not muted.
  void (*play_announcement)(const std::string& sample, const std::string& file);
  // The DOS sample behind a logical sound name, after the configured pools; empty means the loose file.
  std::string (*dos_sample_for_sound)(std::string_view file);
  // The configured voice of a unit kind for "select" or "acknowledge" (class 0 robot, 1 vehicle,
  // 2 gun), upper case without extension; empty when unset.
  std::string (*unit_sound_override)(int unit_class, int kind, std::string_view event);
  // The configured voice for every unit (sfx.voice.acknowledge or sfx.voice.select); empty when unset.
  std::string (*generic_voice_override)(bool acknowledge);
};

// The calls that go to the audio manager and the configuration.
const SpeechAudio& default_speech_audio();
// The table in use; starts as the default.
SpeechAudio& speech_audio();

}  // namespace vorn
