#pragma once
// The sprite bank (.RSC) in memory: record lookup with the demo-to-full index translation,
// planar record decoding and palette conversion. Bytes in, pixels out; no SDL here (the texture
// cache on top is DSprites in sprite_texture_cache.hpp).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dos/graphics/colour_table.hpp"

namespace vorn {

// A decoded picture: rows top to bottom, bytes R, G, B, A.
struct SpriteImage {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

using PaletteRemap = std::array<std::uint8_t, 256>;

inline constexpr std::uint8_t kSpriteLayoutDemo = 0;
inline constexpr std::uint8_t kSpriteLayoutFull = 1;
inline constexpr std::uint8_t kSpriteLayoutUnknown = 2;
inline constexpr int kDemoSpriteCount = 4289;
// Indices from here on name a raw record of the loaded bank and are never translated.
inline constexpr std::int32_t kRawSpriteIndexBase = 0x100000;
// Flag bit of decode/to_rgba: colours go through the DAC curve instead of the plain widening.
inline constexpr int kSpriteDecodeDac = 1;

class SpriteBank {
 public:
  // Takes the whole file; `label` names it in log lines. False when the bytes are no bank; the bank
  // then resolves nothing and keeps its previous palette.
  bool load_bytes(std::string_view label, std::vector<std::uint8_t> bytes);

  int record_count() const { return offsets.empty() ? 0 : static_cast<int>(offsets.size() - 1); }
  int record_index(std::int32_t index) const;
  int width(std::int32_t index) const;
  int height(std::int32_t index) const;
  SpriteImage decode(std::int32_t index, const PaletteRemap* remap = nullptr, int flags = 0) const;
  SpriteImage to_rgba(const std::uint8_t* pixels, int w, int h, const PaletteRemap* remap = nullptr,
                      int dac_flag = 0) const;
  std::uint32_t palette_rgb(int index) const;
  PaletteRemap build_luma_ramp() const;

  std::vector<std::uint8_t> data;
  // n record offsets in file order, then the file size: record r spans entries r .. r + 1.
  std::vector<std::uint32_t> offsets;
  std::uint8_t layout = kSpriteLayoutUnknown;
  // Terrain set of the full-game translation: 0 desert, 1 arctic, 2 city, 3 volcanic, 4 jungle.
  std::int32_t variant = 3;
  // 256 entries of 6-bit R, G, B as stored; owners may overwrite it.
  std::array<std::uint8_t, 768> palette{};

 private:
  // Record number and the byte ranges of a decodable record; false when it cannot be decoded.
  struct RecordView {
    int rows = 0;
    int width = 0;
    std::size_t pixels = 0;
  };
  bool record_view(std::int32_t index, RecordView& out) const;
  std::array<std::uint32_t, 256> colour_table(const PaletteRemap* remap, int flags) const;
};

// The record count the process-wide full-game translation table was made for (7207 or 7211); the most
// recent load of a full bank chooses the table.
int sprite_translation_record_count();

}  // namespace vorn
