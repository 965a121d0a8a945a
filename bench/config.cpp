// How long one configuration load takes over the whole schema (start-up and every Shift+F5).
#include <benchmark/benchmark.h>

#include "core/config/config.hpp"
#include "platform/sdl.hpp"

namespace {

void BM_LoadConfig(benchmark::State& state) {
  SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_CRITICAL);  // keep the log out of the timing
  vorn::config_build_schema();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::load_config());
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMicrosecond);

}  // namespace
