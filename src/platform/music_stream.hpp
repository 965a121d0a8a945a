#pragma once
// The music output: a 49716 Hz signed 16-bit stereo stream, filled by a callback and converted to
// the mixer device's format. SDL2_mixer allows one device, so the stream is drained inside the
// mixer's music hook, which neither the master volume nor pausing all channels touches.
#include <cstdint>
#include <mutex>

#include "platform/sdl.hpp"

namespace vorn {

class MusicStream {
 public:
  static constexpr int kRate = 49716;
  static constexpr int kChannels = 2;
  // Fills `frames` stereo frames (2 × frames samples). Runs on the audio device's thread.
  using Callback = void (*)(void* userdata, std::int16_t* samples, int frames);

  MusicStream() = default;
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;
  ~MusicStream() { close(); }

  // Needs an open mixer. False with SDL's error text set when the stream cannot be made.
  bool open(Callback callback, void* userdata);
  void close();
  bool is_open() const { return stream_ != nullptr; }

 private:
  static void hook(void* self, Uint8* out, int length);

  std::mutex mutex_;  // SDL2's audio stream is not thread-safe
  SDL_AudioStream* stream_ = nullptr;
  Callback callback_ = nullptr;
  void* userdata_ = nullptr;
};

}  // namespace vorn
