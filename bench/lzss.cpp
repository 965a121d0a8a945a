// LZSS decoding speed on a multi-megabyte member; the goal is 200 MB/s or more on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dos/files/lzss.hpp"
#include "dos/files/pac_archive.hpp"
#include "fixtures/pac_builder.hpp"

namespace {

// Art-like bytes: runs of a few colours with some noise, so the stream mixes matches and literals.
std::vector<std::uint8_t> member_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on every call with the same size, so runs stay comparable.
  std::mt19937 rng(1234);
  std::vector<std::uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const std::uint8_t colour = static_cast<std::uint8_t>(rng() % 32);
    const std::size_t run = 1 + rng() % 24;
    // The second condition cuts the last run short: with 10 bytes left and a run of 24, only 10
    // are added, so the result has exactly size bytes.
    for (std::size_t i = 0; i < run && out.size() < size; ++i) {
      // About one byte in eight is noise from the full 0 to 255 range; the others repeat the run's
      // colour, which is below 32.
      out.push_back(rng() % 8 == 0 ? static_cast<std::uint8_t>(rng()) : colour);
    }
  }
  return out;
}

void BM_LzssDecode(benchmark::State& state) {
  const std::vector<std::uint8_t> plain = member_bytes(static_cast<std::size_t>(state.range(0)));
  // Packed once before the loop, so the encoder's cost stays out of the timing.
  const std::vector<std::uint8_t> packed = vorn::fixtures::lzss_encode(plain);
  for (auto _ : state) {
    std::vector<std::uint8_t> out = vorn::lzss_decode(packed, plain.size());
    benchmark::DoNotOptimize(out.data());
    if (out.size() != plain.size()) state.SkipWithError("decoded size differs");
  }
  // Counts decoded bytes, not packed ones, so the reported rate is output speed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plain.size()));
  state.counters["packed_ratio"] = static_cast<double>(packed.size()) / static_cast<double>(plain.size());
}
// 4 << 20 is 4,194,304 bytes, read back through state.range(0).
BENCHMARK(BM_LzssDecode)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_ReadPacMember(benchmark::State& state) {
  const std::vector<std::uint8_t> plain = member_bytes(4 << 20);
  // Building and parsing happen before the loop; each iteration times only the read by member
  // name.
  const vorn::PacArchive archive = vorn::parse_pac(vorn::fixtures::PacBuilder().add("BIG.DAT", plain).build());
  for (auto _ : state) {
    std::vector<std::uint8_t> out = vorn::read_pac_member(archive, "BIG.DAT");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_ReadPacMember)->Unit(benchmark::kMillisecond);

}  // namespace
