// fuzz-links: vorn_audio
// Any bytes as SAMPLE.OPL: the loader never crashes or reads past the input, and a loaded bank has
// a melodic timbre.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/music/opl_timbre_bank.hpp"
#include "platform/sdl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return true;
  }();
  (void)quiet;
  const std::vector<std::uint8_t> input(data, data + size);
  vorn::OplTimbreBank bank;
  const bool loaded = vorn::load_opl_timbre_bank(std::span<const std::uint8_t>(input), bank);
  bool melodic = false;
  for (const auto& t : bank.melodic) melodic |= t.present();
  if (loaded != melodic || loaded != bank.loaded) __builtin_trap();
  return 0;
}
