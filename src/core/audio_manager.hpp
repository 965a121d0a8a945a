#pragma once
// The one object through which the program makes sound. The mixer device is opened by the
// application; until it is, the manager is not ready and every playing call does nothing.
#include <mutex>

namespace vorn {

class AudioManager {
 public:
  AudioManager() = default;
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;
  ~AudioManager() = default;

  // Stores the gain clamped to 0..1; when ready, the mixer's master volume becomes gain × effects volume.
  void apply_master_gain(float gain);
  void set_muted(bool on);
  void toggle_mute() { set_muted(!muted_); }

  bool is_ready() const { return ready_; }
  bool is_muted() const { return muted_; }
  float get_master_gain() const { return master_gain_; }
  float effects_volume() const { return effects_volume_; }

 private:
  void push_master_volume();

  bool ready_ = false;
  bool muted_ = false;
  float master_gain_ = 0.75f;
  float music_volume_ = 1.0f;
  float effects_volume_ = 1.0f;
  std::mutex mutex_;
};

// Points at the application's audio manager while it exists; null before and after.
extern AudioManager* active_audio_manager;

}  // namespace vorn
