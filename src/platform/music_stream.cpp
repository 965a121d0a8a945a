#include "platform/music_stream.hpp"

#include <SDL_mixer.h>

#include <vector>

namespace vorn {

bool MusicStream::open(Callback callback, void* userdata) {
  close();
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (!Mix_QuerySpec(&rate, &format, &channels)) return false;  // SDL's error text is already set
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16LSB, kChannels, kRate, format, static_cast<Uint8>(channels), rate);
  if (!stream) return false;
  {
    std::lock_guard lock(mutex_);
    stream_ = stream;
    callback_ = callback;
    userdata_ = userdata;
  }
  Mix_HookMusic(&MusicStream::hook, this);
  return true;
}

void MusicStream::close() {
  if (!stream_) return;
  // The hook is removed under the mixer's lock, so no call is running once this returns.
  Mix_HookMusic(nullptr, nullptr);
  std::lock_guard lock(mutex_);
  SDL_FreeAudioStream(stream_);
  stream_ = nullptr;
  callback_ = nullptr;
  userdata_ = nullptr;
}

void MusicStream::hook(void* self_ptr, Uint8* out, int length) {
  auto* self = static_cast<MusicStream*>(self_ptr);
  std::lock_guard lock(self->mutex_);
  if (!self->stream_ || length <= 0) return;
  constexpr int kChunkFrames = 512;
  std::int16_t chunk[kChunkFrames * kChannels];
  // Bounded: each round adds input, and the converter gives output for every full block of it.
  for (int rounds = 0; rounds < 64 && SDL_AudioStreamAvailable(self->stream_) < length; ++rounds) {
    if (self->callback_) {
      self->callback_(self->userdata_, chunk, kChunkFrames);
    } else {
      SDL_memset(chunk, 0, sizeof(chunk));
    }
    if (SDL_AudioStreamPut(self->stream_, chunk, sizeof(chunk)) != 0) break;
  }
  const int got = SDL_AudioStreamGet(self->stream_, out, length);
  if (got < length) SDL_memset(out + (got > 0 ? got : 0), 0, static_cast<size_t>(length - (got > 0 ? got : 0)));
}

}  // namespace vorn
