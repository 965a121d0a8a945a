#pragma once
// SDL2 textures carry no properties. Records that must live exactly as long as a texture (the
// palette source of DOS art) are kept here and cleaned up by `destroy_texture`, which is how the
// engine destroys every texture it owns. Main thread only.
#include "platform/sdl.hpp"

namespace vorn {

using TexturePropertyCleanup = void (*)(void* userdata, void* value);

// Stores `value` under `name` on the texture; an older value under that name is cleaned up first.
// Returns false for a null texture or name.
bool set_texture_property(SDL_Texture* texture, const char* name, void* value, TexturePropertyCleanup cleanup,
                          void* userdata);
// The value stored under `name`, or null.
void* get_texture_property(SDL_Texture* texture, const char* name);
// Runs the texture's cleanups, then destroys it. Null does nothing.
void destroy_texture(SDL_Texture* texture);
// Runs every remaining cleanup. Textures die with their renderer, so the renderer's owner calls this
// just before destroying it.
void release_all_texture_properties();

}  // namespace vorn
