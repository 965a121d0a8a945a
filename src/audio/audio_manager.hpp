#pragma once
// The one object through which the program makes sound: sound effects, voices and menu sounds on
// the mixer, and a separate music stream whose callback synthesises the music. It never throws:
// without a sound device it stays not ready and every playing call does nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/mixer_track.hpp"
#include "platform/music_stream.hpp"

struct Mix_Chunk;

namespace vorn {

class OplMusicPlayer;

class AudioManager {
 public:
  AudioManager();
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;
  ~AudioManager();

  // Stores the gain clamped to 0..1; when ready, the mixer's master volume becomes gain × effects volume.
  void apply_master_gain(float gain);
  void set_muted(bool on);
  void toggle_mute() { set_muted(!is_muted()); }
  // Music and effects volumes, each clamped to 0..1.
  void set_volumes(float music, float effects);
  // Moves the music fade toward `target` by `rate` per second; a rate not above 0 (or NaN) holds it.
  void fade_music(float target, float rate);

  // Plays the music of a role ("AOPTIONS.MID", "loading", "victory", "defeat", a terrain's
  // "music_….ogg"): the DOS song it maps to, synthesised, or a loose music file. The same role again
  // keeps the music as it is; an empty role stops it. A fade-in above 0 seconds starts silent.
  void play_music(std::string_view role, float fade_in_seconds);
  void stop_music();
  // The music callback's work: `frames` stereo frames at 49716 Hz with the gain chain applied.
  // The stream calls it on the audio device's thread.
  void render_music(std::int16_t* samples, int frames);
  // Stops pulling music from the device, for tests and tools that call `render_music` themselves.
  void close_music_stream() { music_stream_.close(); }
  const std::string& current_music() const { return current_music_; }
  bool has_music_player() const;
  float fade_level() const;

  bool is_ready() const { return ready_; }
  bool is_muted() const { return muted_.load(std::memory_order_relaxed); }
  float get_master_gain() const { return master_gain_.load(std::memory_order_relaxed); }
  float music_volume() const;
  float effects_volume() const;
  bool has_music_stream() const { return music_stream_.is_open(); }

  // Plays a logical sound once, fire and forget. Nothing while muted.
  void play_sound(std::string_view file_name);
  // One looping DOS sample at a time; an empty name stops it, the same name keeps it playing.
  void play_loop(std::string_view name, int volume, int rate);
  // The single voice line: a new one always cuts the previous one.
  void play_voice(const std::string& dos_name, std::string_view file_name);
  void stop_voice();
  const std::string& loop_name() const { return loop_name_; }

  // A loose sound from the assets folder "sounds", cached by name (a failed load too).
  Mix_Chunk* load_loose_sound(std::string_view name, bool predecode);
  // A DOS sample of the install (AUDIO/<name>.RAW, else <name>.RAW at its root) at a volume
  // (0..127) and rate, cached under its "RAW:" key; a sample that is missing or does not decode is
  // cached as null and never looked up again.
  Mix_Chunk* load_dos_sample(std::string_view name, int volume, int rate);
  // A DOS sample once, fire and forget; without it the loose sound "<name>.wav". Nothing while muted.
  void play_dos_sample(std::string_view name, int volume, int rate);
  // Two mono DOS samples of AUDIO/ as one stereo sound on the menu track, replacing what it plays.
  void play_menu_stereo(std::string_view left, std::string_view right, int volume);
  // One of the logical sound names, drawn from the cosmetic pick source, through `play_sound`.
  void play_random_sound(std::span<const std::string_view> names);

  // What the sound cache holds under a key: nothing when the key was never loaded, else the sound
  // (null for a failed load). For tests and diagnostics.
  std::optional<const Mix_Chunk*> cached_sound(std::string_view key) const;

 private:
  static void music_callback(void* self, std::int16_t* samples, int frames);
  void push_master_volume();
  void swap_player(std::unique_ptr<OplMusicPlayer> player, float fade_in_seconds);
  // Loads an in-memory WAV (null when empty or refused) and caches it under the key.
  Mix_Chunk* cache_wav(std::string key, const std::vector<std::uint8_t>& wav);

  bool ready_ = false;
  std::atomic<bool> muted_{false};
  std::atomic<float> master_gain_{0.75f};
  float music_volume_ = 1.0f;
  float effects_volume_ = 1.0f;
  MusicStream music_stream_;
  std::unique_ptr<OplMusicPlayer> music_player_;  // replaced and dropped only under the mutex
  mutable std::mutex mutex_;  // music_player_, the fade and the volumes against the music callback
  double fade_level_ = 1.0;  // double, so a fade ends on the same frame whatever the buffer sizes
  float fade_target_ = 1.0f;
  float fade_rate_ = 0.0f;
  bool mixer_ = false;  // SDL2_mixer has one implicit mixer: true once its device is open
  MixerTrack music_track_;
  MixerTrack voice_track_;
  MixerTrack menu_track_;
  MixerTrack loop_track_;
  std::string loop_name_;
  // Looked up by string_view too, so a cache hit builds no key of its own.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, Mix_Chunk*, KeyHash, std::equal_to<>> sound_cache_;
  std::string current_music_;
};

// Points at the application's audio manager while it exists; null before and after.
extern AudioManager* global_audio_manager;

// The music's gain chain: every sample becomes clamp(trunc(gain × s), −32768, 32767).
void apply_music_gain(std::int16_t* samples, std::size_t count, float gain);

// True when VORN_NO_AUDIO asks for silence: set, not empty, and not starting with the digit 0.
bool audio_disabled_by_environment();

}  // namespace vorn
