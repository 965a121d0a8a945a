#include "core/asset_manager.hpp"

#include <system_error>

#include "core/folders.hpp"
#include "core/log.hpp"
#include "platform/texture_properties.hpp"

namespace vorn {

void AssetManager::TextureDeleter::operator()(SDL_Texture* t) const { destroy_texture(t); }

void AssetManager::reset() { textures_.clear(); }

SDL_Texture* AssetManager::texture(const std::string& relative, bool optional) {
  if (auto it = textures_.find(relative); it != textures_.end()) return it->second.get();
  const std::filesystem::path path = asset_path(relative);
  auto fail = [&]() -> SDL_Texture* {
    log(kLogError, "AssetManager: failed to load '{}': {}", path.string(), SDL_GetError());
    return nullptr;
  };
  // A file-system error is one more failed load, never an exception out of a draw call.
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    SDL_SetError("%s", ec.message().c_str());
    return fail();
  }
  if (optional && !exists) return nullptr;
  const std::string ext = path.extension().string();
  if (ext != ".bmp" && ext != ".BMP") {
    SDL_SetError("loose textures must be BMP; game sprites use native DOS banks");
    return fail();
  }
  // A folder reads as garbage and a named pipe would stop the draw call waiting for a writer.
  if (!std::filesystem::is_regular_file(path, ec)) {
    SDL_SetError("not a regular file");
    return fail();
  }
  SDL_Surface* surface = SDL_LoadBMP(path.string().c_str());
  if (!surface) return fail();
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer_.get(), surface);
  SDL_FreeSurface(surface);
  if (!tex) return fail();
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
  textures_.emplace(relative, std::unique_ptr<SDL_Texture, TextureDeleter>(tex));
  return tex;
}

}  // namespace vorn
