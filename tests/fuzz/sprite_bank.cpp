// fuzz-links: vorn_dos
// The sprite bank reader on arbitrary bytes: loading, index resolution and decoding of a bounded
// number of records in every layout path.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/graphics/sprite_bank.hpp"
#include "platform/sdl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_CRITICAL);
    return true;
  }();
  (void)quiet;
  vorn::SpriteBank bank;
  if (!bank.load_bytes("FUZZ.RSC", std::vector<std::uint8_t>(data, data + size))) return 0;
  const int n = bank.record_count();
  for (std::int32_t variant = 0; variant < 5; variant += 4) {
    bank.variant = variant;
    for (int r = 0; r < n && r < 64; ++r) {
      (void)bank.width(r);
      (void)bank.height(r);
      (void)bank.decode(r, nullptr, r & 1);
      (void)bank.decode(vorn::kRawSpriteIndexBase + n - 1 - r);
    }
    for (std::int32_t index : {-1, 270, 2300, 3700, 4288, 4289, 0x7FFFFFFF}) (void)bank.decode(index);
  }
  const vorn::PaletteRemap ramp = bank.build_luma_ramp();
  (void)bank.decode(0, &ramp);
  return 0;
}
