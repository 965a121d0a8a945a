// Speed goal of the whole simulation: steps of the busy level of the synthetic demo install with
// close to 240 actors in combat (random orders every 10 passes, the sprite bank over a software
// renderer), at least 17,500 DOS passes a second on one core (1,000 times real time). It times the
// first 25 passes of the match over and over, the battle's opening with all its actors, and not the
// match's set-up. Log output is dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

#include "dos/files/file_lookup.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/level/dos_level.hpp"
#include "fixtures/busy_level_run.hpp"
#include "fixtures/synthetic_install.hpp"
#include "platform/sdl.hpp"
#include "support/software_canvas.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vorn;

void drop_log(void*, int, SDL_LogPriority, const char*) {}

// The 52 extra squads stand among each other and fight from the first pass: the busy level's ~225
// actors are down to ~200 after 25 passes and to ~75 after 125.
constexpr int kBlock = 25;

void BM_BusyLevelPasses(benchmark::State& state) {
  SDL_LogSetOutputFunction(&drop_log, nullptr);
  test::TempDir dir;
  fixtures::write_demo_install(dir.path());
  std::optional<DosLevel> level = load_dos_level(dos_find_file(dir.path(), "LEVEL09/LEVEL09.MAP"));
  test::SoftwareCanvas canvas(16, 16);
  DSprites bank;
  if (!level || !bank.load(dos_find_file(dir.path(), "DSPRITES.RSC"))) {
    state.SkipWithError("the busy level did not load");
    return;
  }
  bank.renderer = canvas.renderer();
  {
    // A fresh match every kBlock passes, its set-up untimed: every timed pass is one of the opening
    // passes of the battle, with 200 to 225 actors on the field.
    std::optional<fixtures::BusyMatch> match;
    int done = kBlock;
    int fewest = 0;
    for (auto _ : state) {
      if (done == kBlock) {
        state.PauseTiming();
        if (match) fewest = std::min(fewest, fixtures::count_actors(match->world));
        match.reset();
        match.emplace(dir.path(), *level, &bank, fixtures::BusyRunOptions{});
        if (fewest == 0) fewest = fixtures::count_actors(match->world);
        state.counters["actors_at_start"] = fixtures::count_actors(match->world);
        done = 0;
        state.ResumeTiming();
      }
      match->step();
      ++done;
    }
    if (match) fewest = std::min(fewest, fixtures::count_actors(match->world));
    state.counters["fewest_actors"] = fewest;
    state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  bank.destroy_all_textures();
}
BENCHMARK(BM_BusyLevelPasses)->Unit(benchmark::kMicrosecond)->Iterations(60 * kBlock);

}  // namespace
