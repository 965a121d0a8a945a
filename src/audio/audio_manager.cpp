#include "audio/audio_manager.hpp"

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "audio/dos_sample.hpp"
#include "audio/music/music_roles.hpp"
#include "audio/music/opl_music_player.hpp"
#include "audio/music/opl_timbre_bank.hpp"
#include "audio/sound_names.hpp"
#include "core/config/config.hpp"
#include "core/config/settings.hpp"
#include "core/log.hpp"
#include "core/path_safety.hpp"
#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {

AudioManager* global_audio_manager = nullptr;

namespace {

// A new `audio.gain` from a configuration load reaches whichever manager is published.
[[maybe_unused]] const bool kGainListenerInstalled = [] {
  config_set_master_gain_listener([](float gain) {
    if (global_audio_manager) global_audio_manager->apply_master_gain(gain);
  });
  return true;
}();

float clamp_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

bool audio_disabled_by_environment() {
  const char* value = std::getenv("VORN_NO_AUDIO");
  return value && value[0] != '\0' && value[0] != '0';
}

AudioManager::AudioManager() {
  if (audio_disabled_by_environment()) {
    log(kLogInfo, "audio: disabled by VORN_NO_AUDIO");
    return;
  }
  // The mixer needs SDL's audio subsystem; a machine without any sound output ends up here.
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log(kLogWarning, "audio: MIX_Init failed: {}", SDL_GetError());
    return;
  }
  Mix_Init(0);  // only the WAV and raw decoders are used, which need no extra libraries
  // The device's own format: any change the device wants is accepted.
  if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024, nullptr,
                          SDL_AUDIO_ALLOW_ANY_CHANGE) != 0) {
    log(kLogWarning, "audio: MIX_CreateMixerDevice failed: {}", SDL_GetError());
    Mix_Quit();
    return;
  }
  mixer_ = true;
  allocate_free_mixer_channels();
  push_master_volume();
  ready_ = true;
  if (!music_stream_.open(&AudioManager::music_callback, this)) {
    log(kLogWarning, "audio: music stream open failed: {}", SDL_GetError());
  }
  log(kLogInfo, "audio: SDL_mixer ready");
}

AudioManager::~AudioManager() {
  if (ready_) {
    music_stream_.close();
    {
      std::lock_guard lock(mutex_);
      music_player_.reset();
    }
    stop_music();
    menu_track_.stop();
    loop_track_.stop();
    voice_track_.stop();
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : sound_cache_) {
      if (chunk) Mix_FreeChunk(chunk);
    }
    sound_cache_.clear();
    Mix_CloseAudio();
    reset_mixer_tracks();
    Mix_Quit();
  }
}

void AudioManager::music_callback(void* self_ptr, std::int16_t* samples, int frames) {
  static_cast<AudioManager*>(self_ptr)->render_music(samples, frames);
}

void AudioManager::render_music(std::int16_t* samples, int frames) {
  if (frames < 1) return;
  const std::size_t count = static_cast<std::size_t>(frames) * MusicStream::kChannels;
  std::fill(samples, samples + count, std::int16_t{0});
  std::lock_guard lock(mutex_);
  // The fade moves per buffer even while nothing plays, so a fade-out ends on time. A rate that is
  // not above 0, or NaN, means no fade at all.
  if (fade_rate_ > 0.0f && fade_level_ != fade_target_) {
    const double step = static_cast<double>(frames) / MusicStream::kRate * fade_rate_;
    if (fade_level_ < fade_target_) {
      fade_level_ = std::min<double>(fade_target_, fade_level_ + step);
    } else {
      fade_level_ = std::max<double>(fade_target_, fade_level_ - step);
    }
  }
  // Muted or without a song the stream gets silence and the song stands still.
  if (!music_player_ || !music_player_->playing() || is_muted()) return;
  music_player_->render(samples, static_cast<std::size_t>(frames));
  apply_music_gain(samples, count, music_volume_ * get_master_gain() * audio_music_gain() * static_cast<float>(fade_level_));
}

void apply_music_gain(std::int16_t* samples, std::size_t count, float gain) {
  for (std::size_t i = 0; i < count; ++i) {
    const float v = std::trunc(gain * static_cast<float>(samples[i]));
    samples[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
}

bool AudioManager::has_music_player() const {
  std::lock_guard lock(mutex_);
  return music_player_ != nullptr;
}

float AudioManager::fade_level() const {
  std::lock_guard lock(mutex_);
  return static_cast<float>(fade_level_);
}

void AudioManager::swap_player(std::unique_ptr<OplMusicPlayer> player, float fade_in_seconds) {
  {
    std::lock_guard lock(mutex_);
    music_player_.swap(player);
    if (fade_in_seconds > 0.0f) {
      fade_level_ = 0.0;
      fade_target_ = 1.0f;
      fade_rate_ = 1.0f / fade_in_seconds;
    } else {
      fade_level_ = 1.0;
      fade_target_ = 1.0f;
      fade_rate_ = 0.0f;
    }
  }
  // The previous song is released after the lock, so the audio thread never waits for a free.
  player.reset();
}

void AudioManager::play_music(std::string_view role, float fade_in_seconds) {
  if (!ready_) return;
  if (role.empty()) {
    stop_music();
    return;
  }
  if (role == current_music_) return;
  stop_music();
  current_music_ = std::string(role);
  const std::string track = music_track_for_role(role, dos_edition());
  if (!track.empty()) {
    const std::filesystem::path install = dos_install_dir();
    OplTimbreBank& bank = opl_timbre_bank();
    // Loaded once per install; a failed load is tried again by the next song. Never changed while a
    // song plays: the player was stopped above.
    const std::filesystem::path timbres = dos_find_file(install, "SAMPLE.OPL");
    if (!bank.loaded || bank.source != timbres) load_opl_timbre_bank(timbres, bank);
    if (install.empty()) return;
    const auto bytes = read_original_file(dos_find_file(install, "AUDIO/" + track + ".XMI"));
    if (!bytes || bytes->empty()) return;
    // Parsed outside the lock; only the finished player is swapped in.
    auto player = std::make_unique<OplMusicPlayer>();
    if (!player->load_song(bytes->data(), bytes->size(), MusicStream::kRate)) {
      log(kLogWarning, "audio: OPL load failed for {}", track);
      return;
    }
    swap_player(std::move(player), fade_in_seconds);
    return;
  }
  Mix_Chunk* chunk = load_loose_sound(role, false);
  if (!chunk) return;
  // One reserved channel serves every loose music file.
  if (!MixerTrack::create(music_track_) || !music_track_.play(chunk, -1)) return;
  music_track_.set_gain(0.5f);
  if (is_muted()) music_track_.pause();
}

void AudioManager::stop_music() {
  if (!ready_) return;
  std::unique_ptr<OplMusicPlayer> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(music_player_);
  }
  old.reset();
  music_track_.stop();  // the channel stays reserved for the next loose music file
  current_music_.clear();
  std::lock_guard lock(mutex_);
  fade_level_ = 1.0;
  fade_target_ = 1.0f;
  fade_rate_ = 0.0f;
}

void AudioManager::push_master_volume() {
  if (!mixer_) return;
  float volume = clamp_unit(get_master_gain() * effects_volume());
  Mix_MasterVolume(static_cast<int>(std::lround(volume * MIX_MAX_VOLUME)));
}

float AudioManager::music_volume() const {
  std::lock_guard lock(mutex_);
  return music_volume_;
}

float AudioManager::effects_volume() const {
  std::lock_guard lock(mutex_);
  return effects_volume_;
}

void AudioManager::apply_master_gain(float gain) {
  master_gain_.store(clamp_unit(gain), std::memory_order_relaxed);
  if (ready_) push_master_volume();
}

void AudioManager::set_muted(bool on) {
  if (on == is_muted()) return;
  muted_.store(on, std::memory_order_relaxed);
  if (!ready_) return;
  // The music stream keeps running: its callback renders silence while muted.
  if (on) {
    Mix_Pause(-1);
  } else {
    Mix_Resume(-1);
  }
  log(kLogInfo, "audio: {}", on ? "muted" : "unmuted");
}

void AudioManager::set_volumes(float music, float effects) {
  {
    std::lock_guard lock(mutex_);
    music_volume_ = clamp_unit(music);
    effects_volume_ = clamp_unit(effects);
  }
  if (ready_) push_master_volume();
}

void AudioManager::fade_music(float target, float rate) {
  std::lock_guard lock(mutex_);
  fade_target_ = target;
  fade_rate_ = rate;
}

std::optional<const Mix_Chunk*> AudioManager::cached_sound(std::string_view key) const {
  if (auto it = sound_cache_.find(key); it != sound_cache_.end()) return it->second;
  return std::nullopt;
}

Mix_Chunk* AudioManager::cache_wav(std::string key, const std::vector<std::uint8_t>& wav) {
  Mix_Chunk* chunk = nullptr;
  if (!wav.empty()) {
    // The mixer decodes the whole WAV into its own buffer and closes the memory stream itself.
    SDL_RWops* io = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    if (io) chunk = Mix_LoadWAV_RW(io, 1);
  }
  sound_cache_.emplace(std::move(key), chunk);
  return chunk;
}

Mix_Chunk* AudioManager::load_dos_sample(std::string_view name, int volume, int rate) {
  if (!ready_) return nullptr;
  std::string key = dos_sample_key(name, volume, rate);
  if (auto it = sound_cache_.find(key); it != sound_cache_.end()) return it->second;
  std::vector<std::uint8_t> wav;
  if (auto samples = read_dos_sample_file(dos_install_dir(), name)) wav = dos_sample_wav(*samples, volume, rate);
  return cache_wav(std::move(key), wav);
}

void AudioManager::play_dos_sample(std::string_view name, int volume, int rate) {
  if (!ready_ || is_muted()) return;
  Mix_Chunk* chunk = load_dos_sample(name, volume, rate);
  if (!chunk) chunk = load_loose_sound(std::string(name) + ".wav", true);
  // With every free channel busy the sound is dropped: effects are fire and forget.
  if (chunk) Mix_PlayChannel(-1, chunk, 0);
}

void AudioManager::play_menu_stereo(std::string_view left, std::string_view right, int volume) {
  if (!ready_ || is_muted()) return;
  std::string key = menu_stereo_key(left, right, volume);
  Mix_Chunk* chunk = nullptr;
  if (auto it = sound_cache_.find(key); it != sound_cache_.end()) {
    chunk = it->second;
  } else {
    const std::vector<std::uint8_t> l = read_dos_audio_raw(left);
    const std::vector<std::uint8_t> r = read_dos_audio_raw(right);
    if (l.empty() || r.empty()) {
      log(kLogWarning, "audio: missing menu stereo pair {}/{}", left, right);
      sound_cache_.emplace(std::move(key), nullptr);
      return;
    }
    chunk = cache_wav(std::move(key), menu_stereo_wav(l, r, volume));
  }
  if (!chunk || !MixerTrack::create(menu_track_)) return;
  menu_track_.play(chunk, 0);  // a new menu sound replaces the one playing
}

void AudioManager::play_random_sound(std::span<const std::string_view> names) {
  if (!ready_ || is_muted() || names.empty()) return;
  play_sound(names[sound_pick_index(names.size())]);
}

Mix_Chunk* AudioManager::load_loose_sound(std::string_view name, bool) {
  if (!ready_) return nullptr;
  if (auto it = sound_cache_.find(name); it != sound_cache_.end()) return it->second;
  const std::string key(name);
  // SDL2_mixer always decodes a chunk whole, which is what predecoding asks for.
  const std::filesystem::path relative(key);
  const std::filesystem::path path = asset_path(std::filesystem::path("sounds") / relative);
  Mix_Chunk* chunk = nullptr;
  // Sound names come from the configuration: one that leaves the sounds folder is never opened.
  if (!is_contained_relative_path(relative)) {
    SDL_SetError("sound name leaves the sounds folder");
  } else if (std::error_code ec; !std::filesystem::is_regular_file(path, ec)) {
    // Missing, or a folder or a named pipe that would stop the game waiting for a writer.
    SDL_SetError("not a regular file");
  } else {
    chunk = Mix_LoadWAV(path.string().c_str());
  }
  if (!chunk) log(kLogWarning, "audio: MIX_LoadAudio({}) failed: {}", path.string(), SDL_GetError());
  sound_cache_.emplace(key, chunk);  // a failure is cached too, so it is logged once
  return chunk;
}

void AudioManager::play_sound(std::string_view file_name) {
  if (!ready_ || is_muted()) return;
  Mix_Chunk* chunk = nullptr;
  if (const std::string dos = dos_sample_for_sound(file_name); !dos.empty()) chunk = load_dos_sample(dos, 127, 11025);
  if (!chunk) chunk = load_loose_sound(file_name, true);
  if (chunk) Mix_PlayChannel(-1, chunk, 0);
}

void AudioManager::play_loop(std::string_view name, int volume, int rate) {
  if (!ready_) return;
  if (name.empty()) {
    loop_track_.stop();
    loop_name_.clear();
    return;
  }
  if (name == loop_name_) return;
  Mix_Chunk* chunk = load_dos_sample(name, volume, rate);
  if (!chunk) return;  // the previous loop keeps playing
  if (!MixerTrack::create(loop_track_) || !loop_track_.play(chunk, -1)) return;
  if (is_muted()) loop_track_.pause();
  loop_name_ = std::string(name);
}

void AudioManager::play_voice(const std::string& dos_name, std::string_view file_name) {
  if (!ready_) return;
  voice_track_.stop();
  if (is_muted()) return;
  Mix_Chunk* chunk = dos_name.empty() ? nullptr : load_dos_sample(dos_name, 127, 11025);
  if (!chunk) chunk = load_loose_sound(file_name, true);
  if (!chunk) return;
  if (!MixerTrack::create(voice_track_) || !voice_track_.play(chunk, 0)) {
    log(kLogWarning, "audio: voice {} failed: {}", dos_name, SDL_GetError());
  }
}

void AudioManager::stop_voice() {
  if (ready_) voice_track_.stop();
}

}  // namespace vorn
