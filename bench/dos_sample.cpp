// The cost of a DOS sample once it is cached: the simulation plays shots, impacts and effect-list
// sounds many times a second. Goals: a cache hit of load_dos_sample (key and lookup) under 200 ns,
// a whole play_dos_sample under 5 µs with the dummy driver.
#include <benchmark/benchmark.h>

#include <SDL_mixer.h>

#include <cstdlib>

#include "audio/audio_manager.hpp"
#include "fixtures/install_builder.hpp"
#include "fixtures/sound_builders.hpp"
#include "platform/sdl.hpp"
#include "support/temp_dir.hpp"

namespace {

// A ready manager on the dummy driver over an install holding one sample.
struct Rig {
  Rig() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("VORN_NO_AUDIO");
    setenv("VORN_DOS_DIR", dir.path().c_str(), 1);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_CRITICAL);
    vorn::fixtures::InstallBuilder(dir.path()).file("AUDIO/MACHGUN2.RAW", vorn::fixtures::raw_square(800, 6, 90));
    SDL_Init(SDL_INIT_EVENTS);
    audio = std::make_unique<vorn::AudioManager>();
  }
  ~Rig() {
    audio.reset();
    SDL_Quit();
  }
  vorn::test::TempDir dir;
  std::unique_ptr<vorn::AudioManager> audio;
};

void BM_LoadDosSampleCacheHit(benchmark::State& state) {
  Rig rig;
  if (!rig.audio->is_ready() || !rig.audio->load_dos_sample("MACHGUN2", 100, 22050)) {
    state.SkipWithError("no sound device");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rig.audio->load_dos_sample("MACHGUN2", 100, 22050));
}
BENCHMARK(BM_LoadDosSampleCacheHit);

void BM_PlayDosSample(benchmark::State& state) {
  Rig rig;
  if (!rig.audio->is_ready() || !rig.audio->load_dos_sample("MACHGUN2", 100, 22050)) {
    state.SkipWithError("no sound device");
    return;
  }
  int played = 0;
  for (auto _ : state) {
    rig.audio->play_dos_sample("MACHGUN2", 100, 22050);
    // Free the channels now and then, so every timed play finds one as in a match.
    if (++played % 16 == 0) {
      state.PauseTiming();
      Mix_HaltChannel(-1);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PlayDosSample);

}  // namespace
