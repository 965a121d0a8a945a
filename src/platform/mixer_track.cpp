/*
 * Hands out the lowest mixer channels as tracks and keeps a pool of unreserved ones above them.
 * One shared counter is both the number reserved and the next track's channel, so destroying a
 * track silences its channel but does not give it back; only the reset does.
 */
#include "platform/mixer_track.hpp"

#include <algorithm>
#include <cmath>

namespace vorn {
namespace {

int reserved_tracks = 0;

}  // namespace

void allocate_free_mixer_channels() {
  // Passing −1 only asks for the count, so the pool can grow here but not shrink.
  if (Mix_AllocateChannels(-1) < reserved_tracks + kFreeMixerChannels) {
    Mix_AllocateChannels(reserved_tracks + kFreeMixerChannels);
  }
}

bool MixerTrack::create(MixerTrack& track) {
  if (track.valid()) return true;
  // Reserved channels are the lowest numbers; make sure enough free ones stay after them.
  const int wanted = reserved_tracks + 1;
  const int total = Mix_AllocateChannels(-1);
  // With two tracks reserved, the third takes channel 2 and needs 3 + 32 = 35 channels in all.
  if (total < wanted + kFreeMixerChannels) Mix_AllocateChannels(wanted + kFreeMixerChannels);
  if (Mix_ReserveChannels(wanted) != wanted) {
    // A short reservation is put back to the old count, so the counter and SDL_mixer still agree.
    Mix_ReserveChannels(reserved_tracks);
    SDL_SetError("no mixer channel left for a track");
    return false;
  }
  track.channel_ = reserved_tracks;
  reserved_tracks = wanted;
  return true;
}

MixerTrack::~MixerTrack() { stop(); }

bool MixerTrack::play(Mix_Chunk* chunk, int loops) {
  if (!valid() || !chunk) {
    SDL_SetError("no track or no audio");
    return false;
  }
  return Mix_PlayChannel(channel_, chunk, loops) == channel_;
}

void MixerTrack::stop() {
  // Mix_QuerySpec returns 0 once the mixer is closed, so a track destroyed later than that makes
  // no halt call.
  if (valid() && Mix_QuerySpec(nullptr, nullptr, nullptr)) Mix_HaltChannel(channel_);
}

void MixerTrack::fade_out(int milliseconds) {
  if (valid()) Mix_FadeOutChannel(channel_, milliseconds);
}

void MixerTrack::pause() {
  if (valid()) Mix_Pause(channel_);
}

void MixerTrack::resume() {
  if (valid()) Mix_Resume(channel_);
}

bool MixerTrack::playing() const { return valid() && Mix_Playing(channel_) != 0; }

void MixerTrack::set_gain(float gain) {
  if (!valid()) return;
  // NaN would pass through clamp, so it is turned into silence first. A gain of 0.5 sets volume 64
  // of 128.
  gain = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f);
  Mix_Volume(channel_, static_cast<int>(std::lround(gain * MIX_MAX_VOLUME)));
}

void reset_mixer_tracks() { reserved_tracks = 0; }

}  // namespace vorn
