/*
 * Keeps the process-wide pointer to the current sprite bank and turns a SpriteChoice into one of
 * that bank's cached textures; the luma flag outranks the colour set, and a null bank or invalid
 * choice yields null.
 */
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"

namespace vorn {
namespace {
DSprites* g_native_bank = nullptr;
}  // namespace

DSprites* native_sprite_bank() { return g_native_bank; }
void set_native_sprite_bank(DSprites* bank) { g_native_bank = bank; }

bool native_sprite_bank_loaded() { return g_native_bank != nullptr; }

SDL_Texture* native_sprite_texture(const SpriteChoice& choice) {
  if (g_native_bank == nullptr || !choice.valid()) return nullptr;
  return choice.luma ? g_native_bank->texture_luma_ramp(choice.index)
                     : g_native_bank->texture(choice.index, choice.colour_set);
}

}  // namespace vorn
