#pragma once
// IFF pictures, planar ILBM and chunky PBM, with ByteRun1 bodies. Bytes in, RGBA out; no SDL.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.hpp"

namespace vorn {

struct DosPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4, rows top to bottom, R G B A
  std::array<std::uint8_t, 768> cmap{};  // CMAP triples as stored (8-bit), zero past colour_count
  std::int32_t colour_count = 0;
  std::int32_t transparent = -1;
  std::int32_t planes = 0;
  bool compressed = false;
};

// Flag bit of the decoders: colours go through the DAC state instead of the plain widening.
inline constexpr int kPictureDac = 1;

Result<DosPicture> decode_iff_picture(const std::uint8_t* bytes, std::size_t size, int flags);
// Unpacks ByteRun1 (PackBits) until the input ends or `expected` bytes exist; a last run is not cut,
// so the result may be longer by part of one run, and shorter when the input ends early.
std::vector<std::uint8_t> byterun1_decode(const std::uint8_t* packed, std::size_t packed_size, std::size_t expected);
// Reads the whole file through a resource stream and decodes it.
Result<DosPicture> load_iff_picture(const std::filesystem::path& path, int flags);

}  // namespace vorn
