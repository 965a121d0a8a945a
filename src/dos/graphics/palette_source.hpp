#pragma once
// The VGA DAC as the original game drove it: five gamma curves over 6-bit colour values and the
// rounding of its screen fades. Every texture made from DOS art keeps its plainly widened pixels
// so that a change of level can upload it again through the new curve.
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/sdl.hpp"

namespace vorn {

// Level forced by the current scene (0..4), or −1 for the configured `menu.dac_bias`.
extern std::int32_t dac_level_override;
// Apply the screen-fade rounding (on at start).
extern bool dac_fade_rounding;

inline constexpr const char* kPaletteSourceProperty = "vorn.dos_palette_source";

struct DosPaletteSource {
  SDL_Texture* texture = nullptr;  // not owned
  std::int32_t width = 0;
  std::vector<std::uint8_t> rgba;  // R, G, B, A; plain widening, no DAC
};

// 0..4: the override when set (above 4 counts as 4), else `menu.dac_bias` + 3 kept in 0..4.
int dac_level();
// The DAC curve entry of a level (0..4) for a 6-bit value (above 63 counts as 63).
std::uint8_t dac_table_entry(int level, int value);
// A 6-bit value through the current curve and rounding, widened to 8 bits.
std::uint8_t dac_convert(int value);
// 6 to 8 bits without the DAC (`widen_6bit`), negative values taken as 0.
std::uint8_t dac_widen(int value);

// Gives a fresh static ABGR8888 texture its pixels and keeps them for later uploads. False, with
// nothing changed, for a null texture, a size that is not positive or a length that is not
// width × height × 4.
bool attach_palette_source(SDL_Texture* texture, const std::uint8_t* rgba, std::size_t length, int width,
                           int height);
// Uploads the texture again from its source through the current DAC state.
bool reapply_dac(DosPaletteSource& source);
// Every live source; a scene that changes the DAC state re-applies each.
std::unordered_set<DosPaletteSource*>& palette_source_registry();
// Re-applies every live source; false when any upload failed.
bool reapply_dac_to_all();
// The source kept on a texture, or null.
DosPaletteSource* palette_source_of(SDL_Texture* texture);

}  // namespace vorn
