#pragma once
// The LZSS scheme every PAC member is packed with: a 4096-byte ring written from position 1,
// flag bytes read from bit 7 down (1 literal, 0 match), matches of 2 bytes giving a 12-bit ring
// position and a length of 2..17, and a match word of 15 or less as the end marker.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn {

inline constexpr std::size_t kLzssRingSize = 4096;

// Decodes one packed stream into at most `wanted` bytes. The result is shorter, without an error,
// when the input ends or the end marker comes first. Never reads past `size` bytes of `source`.
std::vector<std::uint8_t> lzss_decode(const std::uint8_t* source, std::size_t size, std::size_t wanted);
inline std::vector<std::uint8_t> lzss_decode(std::span<const std::uint8_t> source, std::size_t wanted) {
  return lzss_decode(source.data(), source.size(), wanted);
}

}  // namespace vorn
