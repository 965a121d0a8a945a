// Decoding every record of a full-size bank (7,211 records) to RGBA: the goal is under 150 ms on
// one core for the whole bank.
#include <benchmark/benchmark.h>

#include "dos/graphics/sprite_bank.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "platform/sdl.hpp"

namespace {

std::vector<std::uint8_t> full_bank() {
  vorn::fixtures::SpriteBankBuilder b;
  b.test_palette();
  // Mixed sizes like a real bank: small effects, 32 x 32 units, some large pieces.
  for (int r = 0; r < vorn::fixtures::kFullBankRecordsB; ++r) {
    const int rows = r % 10 == 0 ? 64 : (r % 3 == 0 ? 16 : 32);
    const int wbytes = rows / 8;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(rows * wbytes * 8));
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7 + r) % 5 == 0 ? 0 : (i + r) % 256);
    b.record(rows, wbytes, px);
  }
  return b.build();
}

void BM_DecodeFullBank(benchmark::State& state) {
  SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN);
  vorn::SpriteBank bank;
  if (!bank.load_bytes("FULL.RSC", full_bank())) {
    state.SkipWithError("bank did not load");
    return;
  }
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (int r = 0; r < bank.record_count(); ++r) {
      const vorn::SpriteImage img = bank.decode(vorn::kRawSpriteIndexBase + r);
      bytes += img.rgba.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * bank.record_count());
}
BENCHMARK(BM_DecodeFullBank)->Unit(benchmark::kMillisecond);

}  // namespace
