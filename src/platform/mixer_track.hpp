#pragma once
// SDL2_mixer has no tracks. A track is a channel reserved from the fire-and-forget pool, so free
// sounds never take it over. Main thread only.
#include "platform/sdl.hpp"

#include <SDL_mixer.h>

namespace vorn {

// Free channels kept beside the tracks for fire-and-forget sounds: a battle plays many samples a
// second, and a sound that finds every one busy is dropped.
inline constexpr int kFreeMixerChannels = 32;

// Sizes the freshly opened mixer to the free channels (no tracks are reserved yet).
void allocate_free_mixer_channels();

class MixerTrack {
 public:
  MixerTrack() = default;
  MixerTrack(const MixerTrack&) = delete;
  MixerTrack& operator=(const MixerTrack&) = delete;
  ~MixerTrack();

  // Reserves a channel; false when the mixer could not give one.
  static bool create(MixerTrack& track);

  bool valid() const { return channel_ >= 0; }
  int channel() const { return channel_; }
  // Plays the chunk; loops −1 repeats forever. False (with SDL's error text set) on failure.
  bool play(Mix_Chunk* chunk, int loops);
  void stop();
  void fade_out(int milliseconds);
  void pause();
  void resume();
  bool playing() const;
  // Track gain 0..1.
  void set_gain(float gain);

 private:
  int channel_ = -1;
};

// Forgets every reservation (the mixer is about to close).
void reset_mixer_tracks();

}  // namespace vorn
