// fuzz-links: vorn_dos
// The first three bytes give the wanted length, the rest is the packed stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/files/lzss.hpp"

namespace {

// The decoder as the original runs it, through a real ring; the engine's decoder must agree.
std::vector<std::uint8_t> ring_decode(const std::vector<std::uint8_t>& in, std::size_t wanted) {
  std::vector<std::uint8_t> out;
  std::uint8_t ring[4096] = {};
  std::size_t w = 1, pos = 0;
  unsigned flags = 0;
  int pending = 0;
  while (out.size() < wanted) {
    if (pending == 0) {
      if (pos >= in.size()) break;
      flags = in[pos++];
      pending = 8;
    }
    const bool literal = flags & 0x80;
    flags <<= 1;
    --pending;
    if (literal) {
      if (pos >= in.size()) break;
      out.push_back(ring[w] = in[pos++]);
      w = (w + 1) & 4095;
      continue;
    }
    if (in.size() - pos < 2) break;
    const unsigned word = in[pos] | in[pos + 1] << 8;
    pos += 2;
    if (word <= 15) break;
    const unsigned p = word >> 4, n = (word & 15) + 2;
    for (unsigned k = 0; k < n && out.size() < wanted; ++k) {
      out.push_back(ring[w] = ring[(p + k) & 4095]);
      w = (w + 1) & 4095;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t wanted = data[0] | data[1] << 8 | static_cast<std::size_t>(data[2]) << 16;
  // A copy of exactly the stream's length, so any read past it is caught.
  const std::vector<std::uint8_t> source(data + 3, data + size);
  const std::vector<std::uint8_t> out = vorn::lzss_decode(source.data(), source.size(), wanted);
  if (out.size() > wanted) __builtin_trap();
  if (out != ring_decode(source, wanted)) __builtin_trap();
  return 0;
}
