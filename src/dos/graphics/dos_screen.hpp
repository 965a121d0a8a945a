#pragma once
// Full-screen pictures of the original install, found by name (a loose file first, then the WARDATA
// and main archives), and the process-wide caches of their pixels, their textures and the CHARS.BIN
// bytes. The caches start over when the install folder changes. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dos/graphics/iff_picture.hpp"
#include "platform/sdl.hpp"

namespace vorn {

// A screen's texture as the cache hands it out. The cache owns the texture; the handle does not
// keep it alive but reads null once the cache has dropped it (folder change, renderer release), so a
// holder never draws a destroyed texture. Ask `dos_screen_texture` again to get the new one.
class DosScreenTexture {
 public:
  DosScreenTexture() = default;
  explicit DosScreenTexture(std::weak_ptr<SDL_Texture> texture) : texture_(std::move(texture)) {}
  SDL_Texture* get() const { return texture_.lock().get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  std::weak_ptr<SDL_Texture> texture_;
};

// Looks the screen up in the current install without caching; an error when it is missing there.
Result<DosPicture> find_dos_screen(std::string_view name, int flags);

// The screen's picture decoded through the DAC state of its first request; null when missing. The
// picture stays valid for as long as the caller holds it, across folder changes.
std::shared_ptr<const DosPicture> load_dos_screen(std::string_view name);
// The screen's 256-colour CMAP (8-bit triples); null when the screen is missing or has fewer colours.
std::shared_ptr<const std::array<std::uint8_t, 768>> dos_screen_image(std::string_view name);
// The screen as a texture that follows later DAC changes; an empty handle when missing.
DosScreenTexture dos_screen_texture(SDL_Renderer* renderer, std::string_view name);
// Destroys every cached screen texture. The renderer's owner calls it before destroying the renderer.
void release_dos_screen_textures();

// CHARS.BIN from the install's main archive; empty when no archive holds it.
const std::vector<std::uint8_t>& chars_bin_data();

}  // namespace vorn
