#include "dos/sprite_choice.hpp"

namespace vorn {

// Until the sprite texture cache publishes the match's bank there is nothing to draw from.
bool native_sprite_bank_loaded() { return false; }
SDL_Texture* native_sprite_texture(const SpriteChoice&) { return nullptr; }

}  // namespace vorn
