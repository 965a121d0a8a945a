/*
 * Converts 6-bit palette values through one of five brightness curves and keeps textures made from
 * DOS art in step with the chosen curve. attach_palette_source hangs the unconverted pixels on a
 * texture, enters them in a process-wide registry and uploads them through reapply_dac. Level and
 * rounding are read from globals and settings at upload time, so existing textures show a change
 * only after they are applied again. Each upload starts from the kept pixels, so conversions never
 * pile up.
 */
#include "dos/graphics/palette_source.hpp"

#include <algorithm>
#include <array>

#include "core/config/settings.hpp"
#include "dos/graphics/colour_table.hpp"
#include "platform/texture_properties.hpp"

namespace vorn {

std::int32_t dac_level_override = -1;
bool dac_fade_rounding = true;

namespace {

// Levels 0 and 1 darker, 2 the identity, 3 and 4 brighter.
constexpr std::uint8_t kDacTable[5][64] = {
    {0,  0,  0,  0,  1,  1,  1,  2,  2,  3,  3,  4,  5,  5,  6,  7,  8,  8,  9,  10, 11, 12,
     13, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 33, 34, 35,
     36, 38, 39, 40, 41, 43, 44, 45, 47, 48, 49, 51, 52, 54, 55, 57, 58, 60, 61, 63},
    {0,  0,  0,  1,  2,  2,  3,  4,  4,  5,  6,  7,  7,  8,  9,  10, 11, 12, 13, 14, 15, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39,
     40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 51, 53, 54, 55, 56, 58, 59, 60, 61, 63},
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
     22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
     44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
    {0,  2,  4,  6,  7,  9,  10, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
     28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 37, 38, 39, 40, 41, 42, 43, 43, 44, 45, 46, 47,
     48, 48, 49, 50, 51, 52, 52, 53, 54, 55, 56, 56, 57, 58, 59, 59, 60, 61, 62, 63},
    {0,  7,  11, 13, 15, 17, 19, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
     37, 38, 38, 39, 40, 41, 42, 42, 43, 44, 44, 45, 46, 46, 47, 48, 48, 49, 50, 50, 51, 52,
     52, 53, 53, 54, 54, 55, 56, 56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 63},
};

// Cleanup callback of the texture property. The registry holds plain pointers, so the entry has to
// go before the delete, or reapply_dac_to_all would walk into freed memory.
void cleanup_source(void*, void* value) {
  auto* source = static_cast<DosPaletteSource*>(value);
  palette_source_registry().erase(source);
  delete source;
}

}  // namespace

int dac_level() {
  if (dac_level_override >= 0) return std::min(dac_level_override, 4);
  // A bias of -1 gives level 2, the identity curve; -3 and below give 0, 1 and above give 4. The
  // sum is taken in 64 bits so that an extreme setting cannot overflow before the clamp.
  const std::int64_t level = static_cast<std::int64_t>(cfg::menu.dac_bias) + 3;
  return static_cast<int>(std::clamp<std::int64_t>(level, 0, 4));
}

std::uint8_t dac_table_entry(int level, int value) {
  return kDacTable[std::clamp(level, 0, 4)][std::clamp(value, 0, 63)];
}

std::uint8_t dac_widen(int value) { return widen_6bit(static_cast<unsigned>(std::max(value, 0))); }

std::uint8_t dac_convert(int value) {
  std::uint32_t d = dac_table_entry(dac_level(), value);
  if (dac_fade_rounding) {
    // The original fade's fixed-point rounding: lowers most values by one.
    d = ((std::min<std::uint32_t>(d, 63) * 1118592u) >> 17) * 15u >> 7;
  }
  return dac_widen(static_cast<int>(d));
}

std::unordered_set<DosPaletteSource*>& palette_source_registry() {
  // Allocated once and never destroyed, so a texture cleaned up during program exit can still
  // erase its entry.
  static auto* registry = new std::unordered_set<DosPaletteSource*>();
  return *registry;
}

bool reapply_dac_to_all() {
  bool all = true;
  // The call stands left of && so that one failed upload does not stop the remaining sources from
  // being applied.
  for (DosPaletteSource* source : palette_source_registry()) all = reapply_dac(*source) && all;
  return all;
}

DosPaletteSource* palette_source_of(SDL_Texture* texture) {
  return static_cast<DosPaletteSource*>(get_texture_property(texture, kPaletteSourceProperty));
}

bool attach_palette_source(SDL_Texture* texture, const std::uint8_t* rgba, std::size_t length, int width,
                           int height) {
  if (!texture || width <= 0 || height <= 0 || (!rgba && length > 0)) return false;
  if (static_cast<std::uint64_t>(length) != static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u) {
    return false;
  }
  DosPaletteSource* source = palette_source_of(texture);
  if (!source) {
    source = new DosPaletteSource();
    source->texture = texture;
    // The registry entry follows only once the texture owns the source; a failure here can then
    // delete it without leaving a dangling pointer behind.
    if (!set_texture_property(texture, kPaletteSourceProperty, source, &cleanup_source, nullptr)) {
      delete source;
      return false;
    }
    palette_source_registry().insert(source);
  }
  source->width = width;
  source->rgba.assign(rgba, rgba + length);
  return reapply_dac(*source);
}

bool reapply_dac(DosPaletteSource& source) {
  if (!source.texture || source.width <= 0) return false;
  std::array<std::uint8_t, 256> table{};
  // One table for all 256 byte values saves a curve lookup per channel. Byte 255 gives (16065 +
  // 127) / 255 = 63, the top 6-bit value. Alpha is left out of the conversion below.
  for (int c = 0; c < 256; ++c) table[c] = dac_convert((c * 63 + 127) / 255);  // undoes the plain widening
  std::vector<std::uint8_t> pixels = source.rgba;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    pixels[i] = table[pixels[i]];
    pixels[i + 1] = table[pixels[i + 1]];
    pixels[i + 2] = table[pixels[i + 2]];
  }
  // A null rectangle updates the whole texture, so the kept width and row count have to be those
  // of the texture itself.
  return SDL_UpdateTexture(source.texture, nullptr, pixels.data(), source.width * 4) == 0;
}

}  // namespace vorn
