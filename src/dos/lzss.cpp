#include "dos/lzss.hpp"

#include <algorithm>
#include <array>

namespace vorn {

std::vector<std::uint8_t> lzss_decode(const std::uint8_t* source, std::size_t size, std::size_t wanted) {
  if (wanted == 0 || (source == nullptr && size != 0)) return {};
  // The stored unpacked size is not trusted for the allocation: one flag byte and eight 2-byte
  // matches of 17 bytes each is the most any 17 input bytes can give.
  const std::uint64_t most = (std::uint64_t{size} / 17 + 1) * 136;
  const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, most));
  std::vector<std::uint8_t> out(capacity);
  std::uint8_t* const dst = out.data();

  std::array<std::uint8_t, kLzssRingSize> ring{};
  constexpr std::size_t kMask = kLzssRingSize - 1;
  std::size_t w = 1;  // the original writes its ring from position 1, not 0
  std::size_t in = 0;
  std::size_t produced = 0;
  unsigned flags = 0;
  int pending = 0;

  while (produced < capacity) {
    if (pending == 0) {
      if (in >= size) break;
      flags = source[in++];
      pending = 8;
    }
    const bool literal = (flags & 0x80) != 0;
    flags <<= 1;
    --pending;
    if (literal) {
      if (in >= size) break;
      const std::uint8_t b = source[in++];
      dst[produced++] = b;
      ring[w] = b;
      w = (w + 1) & kMask;
      continue;
    }
    if (size - in < 2) break;
    const unsigned word = source[in] | static_cast<unsigned>(source[in + 1]) << 8;
    in += 2;
    if (word <= 15) break;  // ring position 0 marks the end of the stream
    std::size_t p = word >> 4;
    std::size_t n = (word & 0x0F) + 2;
    n = std::min(n, capacity - produced);
    // One byte at a time: the copy may read bytes it has itself just stored.
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint8_t b = ring[p];
      p = (p + 1) & kMask;
      dst[produced++] = b;
      ring[w] = b;
      w = (w + 1) & kMask;
    }
  }
  out.resize(produced);
  return out;
}

}  // namespace vorn
