#pragma once
// A frame of the native sprite bank as a picture resolver chose it, before it becomes a texture.
#include <cstdint>

struct SDL_Texture;

namespace vorn {

struct SpriteChoice {
  std::int32_t index = -1;  // -1: nothing to draw
  int colour_set = 0;       // team colour set 0..3
  bool luma = false;        // drawn in the grey ramp instead of a colour set
  bool valid() const { return index >= 0; }
  friend bool operator==(const SpriteChoice&, const SpriteChoice&) = default;
};

// Whether the running match has published its sprite bank.
bool native_sprite_bank_loaded();
// The texture of a choice from that bank; null without a bank, for an invalid choice, or when the
// frame does not resolve.
SDL_Texture* native_sprite_texture(const SpriteChoice& choice);

}  // namespace vorn
