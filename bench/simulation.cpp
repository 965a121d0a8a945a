// Speed goal of the whole simulation: steps of the busy level of the synthetic demo install with
// close to 240 actors in combat (random orders every 10 passes, the sprite bank over a software
// renderer), at least 17,500 DOS passes a second on one core (1,000 times real time). The first
// 600 passes, before the armies meet, are not timed. Log output is dropped.
#include <benchmark/benchmark.h>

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
    fixtures::BusyMatch match(dir.path(), *level, &bank, {});
    for (int i = 0; i < 600; ++i) match.step();
    const int actors = fixtures::count_actors(match.world);
    for (auto _ : state) match.step();
    state.counters["actors_at_start"] = actors;
    state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  bank.destroy_all_textures();
}
BENCHMARK(BM_BusyLevelPasses)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
