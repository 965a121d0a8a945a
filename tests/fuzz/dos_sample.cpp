// fuzz-links: vorn_audio
// Sound names and DOS samples on any bytes: the first two bytes give the lengths of a pool text
// and a logical name, two more a volume and a rate; the rest is RAW sample data. Picks must be
// upper case, and SDL's WAV reader must accept every WAV built, with exactly its data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio/dos_sample.hpp"
#include "audio/sound_names.hpp"
#include "platform/sdl.hpp"

namespace {

// The data SDL reads from a built WAV, which must be exactly `expected` bytes long.
void check_wav(const std::vector<std::uint8_t>& wav, std::size_t expected) {
  if (wav.empty()) return;
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1, &spec, &buffer, &length)) {
    std::abort();
  }
  SDL_FreeWAV(buffer);
  if (length != expected || wav.size() != vorn::kWavHeaderSize + expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t rest = size - 4;
  const std::size_t pool_size = std::min<std::size_t>(data[0], rest);
  const std::size_t name_size = std::min<std::size_t>(data[1], rest - pool_size);
  const int volume = static_cast<int>(data[2]) - 64;  // below 0 and above 127 too
  const int rate = static_cast<int>(data[3]) * 500 - 1000;
  const char* text = reinterpret_cast<const char*>(data + 4);
  const std::string_view pool(text, pool_size);
  const std::string_view name(text + pool_size, name_size);
  const std::span<const std::uint8_t> raw(data + 4 + pool_size + name_size, rest - pool_size - name_size);

  vorn::seed_sound_pick_random(data[0]);
  const std::string pick = vorn::pick_sound_from_list(pool);
  for (char c : pick) {
    if ((c >= 'a' && c <= 'z') || c == ',') std::abort();
  }
  // An extension is cut at the last '.', so only an item with two dots keeps one.
  if (std::count(pool.begin(), pool.end(), '.') <= 1 && pick.find('.') != std::string::npos) std::abort();
  (void)vorn::dos_sample_for_sound(name);

  check_wav(vorn::dos_sample_wav(raw, volume, rate), raw.size());
  const std::size_t half = raw.size() / 2;
  const auto left = raw.first(half);
  const auto right = raw.subspan(half);
  check_wav(vorn::menu_stereo_wav(left, right, volume), 2 * std::max(left.size(), right.size()));
  return 0;
}
