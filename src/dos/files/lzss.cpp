#include "dos/files/lzss.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vorn {

// The decoder's 4096-byte ring always holds the last bytes produced: output byte j sits at ring
// position (j + 1) mod 4096, since the ring is written from position 1. So a match at ring
// position p, read when the next write goes to w, starts at output byte o - d with
// d = (w - p) mod 4096 (4096 when p == w), and positions never written read as zero. Copying from
// the output itself gives the same bytes as copying through a ring, without the second store.
std::vector<std::uint8_t> lzss_decode(const std::uint8_t* source, std::size_t size, std::size_t wanted) {
  if (wanted == 0 || (source == nullptr && size != 0)) return {};
  // The stored unpacked size is not trusted for the allocation: one flag byte and eight 2-byte
  // matches of 17 bytes each is the most any 17 input bytes can give.
  const std::uint64_t most = (std::uint64_t{size} / 17 + 1) * 136;
  const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, most));
  std::vector<std::uint8_t> out(capacity);
  std::uint8_t* const dst = out.data();

  constexpr std::size_t kMask = kLzssRingSize - 1;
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
      dst[produced++] = source[in++];
      continue;
    }
    if (size - in < 2) break;
    const unsigned word = source[in] | static_cast<unsigned>(source[in + 1]) << 8;
    in += 2;
    if (word <= 15) break;  // ring position 0 marks the end of the stream
    const std::size_t p = word >> 4;
    const std::size_t n = std::min<std::size_t>((word & 0x0F) + 2, capacity - produced);
    const std::size_t w = (produced + 1) & kMask;
    std::size_t distance = (w - p) & kMask;
    if (distance == 0) distance = kLzssRingSize;
    if (distance <= produced && distance >= n) {
      std::memcpy(dst + produced, dst + produced - distance, n);
      produced += n;
    } else if (distance <= produced) {
      // The copy reads bytes it has itself just written: one at a time.
      const std::uint8_t* from = dst + produced - distance;
      for (std::size_t k = 0; k < n; ++k) dst[produced + k] = from[k];
      produced += n;
    } else {
      // Early in the stream: ring positions never written read as zero.
      const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(produced) - static_cast<std::ptrdiff_t>(distance);
      for (std::size_t k = 0; k < n; ++k) {
        const std::ptrdiff_t from = start + static_cast<std::ptrdiff_t>(k);
        dst[produced + k] = from < 0 ? 0 : dst[from];
      }
      produced += n;
    }
  }
  out.resize(produced);
  return out;
}

}  // namespace vorn
