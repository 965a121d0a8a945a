// fuzz-links: vorn_dos
// The input is a whole movie read from memory; a few frames are decoded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dos/movie/jv_movie.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Large pictures are valid but slow to decode many times over; the decoder does not care.
  if (size >= 84 && std::size_t(data[80] | data[81] << 8) * std::size_t(data[82] | data[83] << 8) > 512 * 512) return 0;
  vorn::JvMovie movie;
  if (!movie.open(vorn::open_memory_source(std::vector<std::uint8_t>(data, data + size)))) return 0;
  std::vector<std::uint8_t> audio;
  for (int i = 0; i < 16; ++i) {
    auto frame = movie.decode_frame(audio);
    if (!frame || !frame.value()) break;
    if (movie.frame_buffer.size() != std::size_t(movie.width) * movie.height) __builtin_trap();
  }
  return 0;
}
