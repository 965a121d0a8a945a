/*
 * Stores the master gain and mute state, and hands them to SDL_mixer only while the manager is
 * ready; muting pauses the channels and leaves the volume alone.
 */
#include "core/audio_manager.hpp"

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "core/log.hpp"

namespace vorn {

AudioManager* active_audio_manager = nullptr;

void AudioManager::push_master_volume() {
  float volume = master_gain_ * effects_volume_;
  volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);  // a "nan" gain in the text stays silent
  // Gain 0.75 with effects volume 1.0 gives 0.75 × 128 = 96.
  Mix_MasterVolume(static_cast<int>(std::lround(volume * MIX_MAX_VOLUME)));
}

void AudioManager::apply_master_gain(float gain) {
  master_gain_ = std::clamp(gain, 0.0f, 1.0f);
  if (ready_) push_master_volume();
}

void AudioManager::set_muted(bool on) {
  if (on == muted_) return;
  muted_ = on;
  if (!ready_) return;
  if (on) {
    Mix_Pause(-1);
  } else {
    Mix_Resume(-1);
  }
  log(kLogInfo, "audio: {}", on ? "muted" : "unmuted");
}

}  // namespace vorn
