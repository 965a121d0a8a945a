#pragma once
// The engine's own loose BMP pictures (terrain palettes, optional HUD strips), each turned into a
// texture once and kept for the life of the application. Game art never comes through here.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/window_handles.hpp"

namespace vorn {

class AssetManager {
 public:
  explicit AssetManager(Renderer& renderer) : renderer_(renderer) {}
  AssetManager(const AssetManager&) = delete;
  AssetManager& operator=(const AssetManager&) = delete;
  ~AssetManager() { reset(); }

  // The texture of the file at `relative` inside the assets folder, or null. Keys are the path text
  // as given (case-sensitive). A missing optional file gives null silently; every other failure
  // logs and is tried again on the next call. The cache keeps ownership.
  SDL_Texture* texture(const std::string& relative, bool optional = false);
  // Destroys every texture; must run before the renderer goes.
  void reset();
  std::size_t size() const { return textures_.size(); }

 private:
  struct TextureDeleter {
    void operator()(SDL_Texture* t) const;
  };
  Renderer& renderer_;
  std::unordered_map<std::string, std::unique_ptr<SDL_Texture, TextureDeleter>> textures_;
};

}  // namespace vorn
