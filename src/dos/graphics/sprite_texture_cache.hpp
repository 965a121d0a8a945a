#pragma once
// DSprites: a sprite bank together with the textures made from it. Every texture is built once per
// form (team colour set, enlarged, recoloured, grey ramp, fort composite, named pixel block) and kept
// until the bank goes; failures are remembered as null.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/graphics/sprite_bank.hpp"
#include "platform/sdl.hpp"

namespace vorn {

// Which kind of texture a cache key names.
enum class SpriteTextureForm : std::uint8_t { Plain = 1, Enlarged, Recoloured, Fort, LumaRamp };

// The cache key: the form, an 8-bit parameter (colour set, step, ramp base or fort half) and the whole
// 32-bit sprite index. Every form and every index, negative and raw ones included, get their own key.
using SpriteTextureKey = std::uint64_t;
constexpr SpriteTextureKey sprite_texture_key(SpriteTextureForm form, std::int32_t index, unsigned param) {
  return static_cast<std::uint64_t>(form) << 40 | static_cast<std::uint64_t>(param & 0xFF) << 32 |
         static_cast<std::uint32_t>(index);
}

// One row of a frame table: an absolute offset into the blob and a size; all zero when unusable.
struct FrameRect {
  std::uint64_t offset = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Parses the frame table at the start of a DAT member (u16 unused, u16 count, rows of u16 offset,
// height, width, unused). Offsets are the low 16 bits of positions that only grow.
std::vector<FrameRect> parse_frame_table(const std::uint8_t* blob, std::size_t size);

class DSprites : public SpriteBank {
 public:
  DSprites() = default;
  // Destroys every texture the bank made; the renderer must still be alive.
  ~DSprites();
  DSprites(const DSprites&) = delete;
  DSprites& operator=(const DSprites&) = delete;

  // Reads the bank file whole. The frame textures of an earlier bank are dropped first.
  bool load(const std::filesystem::path& path);

  SDL_Texture* texture(std::int32_t index, int colour_set);
  SDL_Texture* texture_scaled(std::int32_t index, int step);
  SDL_Texture* texture_recoloured(std::int32_t index, int base);
  SDL_Texture* texture_luma_ramp(std::int32_t index);
  SDL_Texture* fort_texture(int front, bool ruined);
  void compose_fort(SDL_Texture* target, int front, bool ruined);
  void refresh_fort_textures();
  SDL_Texture* texture_from_pixels(std::string_view name, const std::uint8_t* pixels, int width, int height,
                                   int colour_set);

  // Destroys the textures of `textures` and empties it (named pixel blocks stay).
  void clear_textures();
  // Destroys everything the bank made: both maps and the retired forts.
  void destroy_all_textures();

  SDL_Renderer* renderer = nullptr;
  std::unordered_map<SpriteTextureKey, SDL_Texture*> textures;
  std::unordered_map<std::string, SDL_Texture*> named_textures;
  std::vector<SDL_Texture*> retired_textures;
  std::uint32_t fort_compositions = 0;

 private:
  SDL_Texture* cached_frame(SpriteTextureKey key, std::int32_t index, const PaletteRemap* remap);
  SDL_Texture* make_texture(const SpriteImage& image);

  // The plain frames asked for lately, in front of `textures`: units and effects ask for the same
  // few hundred frames every pass, and the map's look-up costs more than the rest of their work.
  // Emptied whenever `textures` is.
  struct RecentFrame {
    SpriteTextureKey key = ~SpriteTextureKey{0};
    SDL_Texture* texture = nullptr;
  };
  static constexpr std::size_t kRecentFrames = 1024;
  std::array<RecentFrame, kRecentFrames> recent_frames_{};
  // By sprite index, 1 for a frame found unfit for enlarging (not square or too large): effects ask
  // for such frames every pass, and decoding them again only to refuse them again is wasted. Kept
  // apart from `textures`, which holds nothing for them, and emptied whenever it is.
  std::vector<std::uint8_t> unfit_for_enlarging_;
};

}  // namespace vorn
