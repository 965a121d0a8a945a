// Installing the full game from a 50 MB synthetic CD image: the goal is disk speed, at least
// 100 MB/s (bytes of the image per second) from a warm cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "core/log.hpp"
#include "dos/cd/cd_install.hpp"
#include "fixtures/kolt_cd_builder.hpp"
#include "platform/sdl.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Art-like bytes: runs of a few colours with some noise, as the original data files mostly are.
std::vector<std::uint8_t> data_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const auto colour = static_cast<std::uint8_t>(rng() % 32);
    const std::size_t run = 1 + rng() % 24;
    for (std::size_t i = 0; i < run && out.size() < size; ++i)
      out.push_back(rng() % 8 == 0 ? static_cast<std::uint8_t>(rng()) : colour);
  }
  return out;
}

void BM_InstallFromCdImage(benchmark::State& state) {
  SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN);  // keep progress lines out
  const vorn::test::TempDir root;  // a fresh folder, so two runs at once do not share one
  auto cd = vorn::fixtures::standard_kolt_cd();
  for (unsigned i = 0; i < 5; ++i)
    cd.kolt_folder.push_back({"DATA/BIG" + std::to_string(i) + ".DAT", data_bytes(5u << 20, i)});
  for (unsigned i = 0; i < 8; ++i)
    cd.members.push_back(vorn::fixtures::installer_member(2, "PACKED" + std::to_string(i) + ".DAT", data_bytes(5u << 20, 10 + i)));
  const fs::path image = root / "kolt.iso";
  vorn::fixtures::write_cd_image(cd, image);
  const auto image_bytes = static_cast<std::int64_t>(fs::file_size(image));
  const vorn::CdSourceSpec spec{"", image.string(), ""};
  const fs::path destination = root / "user" / vorn::kCdInstallFolder;

  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(destination);
    state.ResumeTiming();
    auto installed = vorn::install_from_cd(spec, destination);
    if (!installed) state.SkipWithError(installed.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * image_bytes);
  state.counters["image_MB"] = static_cast<double>(image_bytes) / 1e6;
  state.counters["unpacked_MB"] = static_cast<double>(cd.member_bytes()) / 1e6;
}
BENCHMARK(BM_InstallFromCdImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
