// Loading one full 128 x 128 level with every companion file, as a mission start does
// (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include "dos/files/file_lookup.hpp"
#include "dos/level/dos_level.hpp"
#include "fixtures/install_builder.hpp"
#include "fixtures/synthetic_install.hpp"
#include "platform/sdl.hpp"
#include "support/temp_dir.hpp"

namespace {

void BM_LoadDosLevel(benchmark::State& state) {
  SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_CRITICAL);  // keep the log out of the timing
  vorn::test::TempDir dir;
  vorn::fixtures::InstallBuilder install(dir.path());
  vorn::fixtures::write_synthetic_level(install, "06", 128, "DESERT1");
  const auto map = vorn::dos_find_file(dir.path(), "LEVEL06/LEVEL06.MAP");
  for (auto _ : state) {
    auto level = vorn::load_dos_level(map);
    if (!level) state.SkipWithError("level did not load");
    benchmark::DoNotOptimize(level);
  }
}
BENCHMARK(BM_LoadDosLevel)->Unit(benchmark::kMicrosecond);

}  // namespace
