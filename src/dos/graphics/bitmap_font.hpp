#pragma once
// The CHARS.BIN font: 8x8 one-bit glyphs (bit 7 leftmost) turned into one texture per printable
// character at an integer scale and colour, and byte strings drawn with them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sdl.hpp"

namespace vorn {

// CHARS.BIN must hold the 128 glyphs of codes 0..127; only 32..126 become textures.
inline constexpr std::size_t kCharsBinMinSize = 1024;

// The RGBA pixels (8*scale square, rows top to bottom) of the glyph of `code`: ink in the colour
// (bits 0-7 red, 8-15 green, 16-23 blue) with alpha 255, the rest transparent black. `out` is reused.
void render_glyph_pixels(const std::uint8_t* chars, int code, int scale, std::uint32_t colour,
                         std::vector<std::uint8_t>& out);

class BitmapFont {
 public:
  struct Glyph {
    SDL_Texture* texture = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };

  BitmapFont() = default;
  ~BitmapFont();
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  // True when at least one glyph texture was made. Bad arguments leave the font as it was.
  bool build(SDL_Renderer* renderer, const std::uint8_t* bytes, std::size_t count, int scale, std::uint32_t colour);
  // Draws the bytes from (x, y) with colour and alpha modulation (alpha in bits 24-31); returns the
  // pen position after the text, truncated. Bytes without a glyph advance by `default_advance`.
  int draw(SDL_Renderer* renderer, const std::uint8_t* text, std::size_t count, int x, int y, std::uint32_t colour,
           float scale, float spacing) const;

  std::array<Glyph, 256> glyphs{};
  std::vector<SDL_Texture*> textures;  // every texture the font made, in creation order
  std::int32_t height = 0;  // cell size of the last successful build; 0 until built
  std::int32_t default_advance = 0;

 private:
  void destroy_textures();
};

}  // namespace vorn
