/*
 * Expands one-bit 8x8 glyph rows into SDL textures and draws byte strings from them. A build
 * renders each printable code into one reused pixel buffer, uploads it and records the texture
 * twice: in `glyphs` for lookup by byte, and in `textures` for destruction. Drawing only reads
 * these, and does nothing while `height` is still 0.
 */
#include "dos/graphics/bitmap_font.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "platform/texture_properties.hpp"

namespace vorn {

void render_glyph_pixels(const std::uint8_t* chars, int code, int scale, std::uint32_t colour,
                         std::vector<std::uint8_t>& out) {
  const std::size_t cell = 8 * static_cast<std::size_t>(scale);
  // Sizes and clears in one step, so ink of the glyph rendered before doesn't show through the
  // reused buffer.
  out.assign(cell * cell * 4, 0);
  const std::uint8_t ink[4] = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                               static_cast<std::uint8_t>(colour >> 16), 255};
  for (int r = 0; r < 8; ++r) {
    // Eight bytes per glyph: code 65 uses bytes 520 to 527.
    const std::uint8_t bits = chars[8 * code + r];
    for (int bit = 7; bit >= 0; --bit) {
      if (!(bits >> bit & 1)) continue;
      // At scale 2, bit 5 gives x0 = 4 and inks columns 4 and 5 in two pixel rows.
      const std::size_t x0 = static_cast<std::size_t>(7 - bit) * scale;
      for (int j = 0; j < scale; ++j) {
        std::uint8_t* row = out.data() + ((static_cast<std::size_t>(r) * scale + j) * cell + x0) * 4;
        for (int i = 0; i < scale; ++i) std::copy_n(ink, 4, row + 4 * i);
      }
    }
  }
}

BitmapFont::~BitmapFont() { destroy_textures(); }

void BitmapFont::destroy_textures() {
  for (auto it = textures.rbegin(); it != textures.rend(); ++it) destroy_texture(*it);
  textures.clear();
}

bool BitmapFont::build(SDL_Renderer* renderer, const std::uint8_t* bytes, std::size_t count, int scale,
                       std::uint32_t colour) {
  // The highest byte read is 8 * 126 + 7 = 1015, inside the required minimum.
  if (renderer == nullptr || bytes == nullptr || count < kCharsBinMinSize || scale < 1) return false;
  glyphs.fill(Glyph{});
  destroy_textures();
  const int cell = 8 * scale;
  std::vector<std::uint8_t> pixels;
  int made = 0;
  for (int c = 32; c <= 126; ++c) {
    render_glyph_pixels(bytes, c, scale, colour, pixels);
    SDL_Texture* tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, cell, cell);
    // A glyph whose texture fails keeps its empty entry, and `draw` moves past it by the default
    // advance.
    if (tex == nullptr) continue;
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(tex, nullptr, pixels.data(), 4 * cell);
    glyphs[static_cast<std::size_t>(c)] = Glyph{tex, cell, cell};
    textures.push_back(tex);
    ++made;
  }
  if (made > 0) {
    height = cell;
    default_advance = cell;
    log(kLogInfo, "BitmapFont: loaded {} glyphs from CHARS.BIN ({}px, scale {})", made, cell, scale);
  }
  return made > 0;
}

int BitmapFont::draw(SDL_Renderer* renderer, const std::uint8_t* text, std::size_t count, int x, int y,
                     std::uint32_t colour, float scale, float spacing) const {
  if (height == 0) return x;
  const float s = scale > 0 ? scale : 1.0f;
  const float k = spacing > 0 ? spacing : 1.0f;
  float pen = static_cast<float>(x);
  for (std::size_t i = 0; i < count; ++i) {
    const Glyph& g = glyphs[text[i]];
    float advance = static_cast<float>(default_advance);
    if (g.texture != nullptr) {
      // SDL multiplies these into the stored pixels, so a font built in white shows exactly the
      // colour given here, while a coloured one is tinted.
      SDL_SetTextureColorMod(g.texture, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
      SDL_SetTextureAlphaMod(g.texture, colour >> 24 & 0xFF);
      const SDL_FRect dst{pen, static_cast<float>(y), static_cast<float>(g.width) * s, static_cast<float>(g.height) * s};
      SDL_RenderCopyF(renderer, g.texture, nullptr, &dst);
      advance = static_cast<float>(g.width);
    }
    // A 16-pixel glyph at scale 1.5 and spacing 1 moves the pen by 24. The pen stays a float
    // across the string so that fractions add up instead of being lost at each character.
    pen += k * (s * advance);
  }
  return static_cast<int>(pen);
}

}  // namespace vorn
