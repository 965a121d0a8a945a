// How long the main thread's music calls take on a ready audio manager (SDL's dummy device). The
// goal is that each hold of the manager's mutex lasts 20 µs or less. `fade_music` is nothing but
// its hold; `set_volumes` and `stop_music` hold it for plain stores and a swap and do a little
// outside it, so their whole call bounds the hold from above. A song switch reads and parses the
// song outside the lock and holds it only to swap the finished player in; its whole call is
// reported for scale.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "audio/audio_manager.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/music_builders.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace {

using vorn::fixtures::ByteWriter;

struct Install {
  vorn::test::TempDir dir;
  vorn::test::EnvVar driver{"SDL_AUDIODRIVER", "dummy"};
  vorn::test::EnvVar enabled{"VORN_NO_AUDIO", nullptr};
  vorn::test::EnvVar install{"VORN_DOS_DIR", dir.path().c_str()};
  Install() {
    ByteWriter::write_file(dir.path() / "SAMPLE.OPL", vorn::fixtures::synthetic_sample_opl());
    int seed = 0;
    for (const char* name : {"AOPTIONS", "ABATTLE", "AV1", "AWIN", "ALOSE"}) {
      ByteWriter::write_file(dir.path() / "AUDIO" / (std::string(name) + ".XMI"), vorn::fixtures::synthetic_song(seed++));
    }
  }
};

// A ready manager whose music stream is closed, so no callback competes for the lock.
std::unique_ptr<vorn::AudioManager> ready_manager(benchmark::State& state) {
  auto audio = std::make_unique<vorn::AudioManager>();
  if (!audio->is_ready()) {
    state.SkipWithError("no sound device");
    return audio;
  }
  audio->close_music_stream();
  audio->play_music("AOPTIONS.MID", 0.0f);
  return audio;
}

void BM_MusicLockFade(benchmark::State& state) {
  Install install;
  auto audio = ready_manager(state);
  float target = 0.0f;
  for (auto _ : state) {
    audio->fade_music(target, 2.0f);
    target = 1.0f - target;
  }
  audio.reset();
  SDL_Quit();
}
BENCHMARK(BM_MusicLockFade)->Unit(benchmark::kMicrosecond);

void BM_MusicLockVolumes(benchmark::State& state) {
  Install install;
  auto audio = ready_manager(state);
  float music = 0.25f;
  for (auto _ : state) {
    audio->set_volumes(music, 0.75f);
    music = 1.0f - music;
  }
  audio.reset();
  SDL_Quit();
}
BENCHMARK(BM_MusicLockVolumes)->Unit(benchmark::kMicrosecond);

void BM_MusicLockStop(benchmark::State& state) {
  Install install;
  auto audio = ready_manager(state);
  for (auto _ : state) {
    state.PauseTiming();
    audio->play_music("AOPTIONS.MID", 0.0f);
    state.ResumeTiming();
    audio->stop_music();
  }
  audio.reset();
  SDL_Quit();
}
BENCHMARK(BM_MusicLockStop)->Unit(benchmark::kMicrosecond);

void BM_MusicSongSwitchWholeCall(benchmark::State& state) {
  Install install;
  auto audio = ready_manager(state);
  bool menu = false;
  for (auto _ : state) {
    audio->play_music(menu ? "AOPTIONS.MID" : "victory", 0.8f);
    menu = !menu;
  }
  audio.reset();
  SDL_Quit();
}
BENCHMARK(BM_MusicSongSwitchWholeCall)->Unit(benchmark::kMicrosecond);

}  // namespace
