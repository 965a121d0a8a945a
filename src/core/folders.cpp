/*
 * Locates the program's folder, the loose assets and the user data; the last two try an
 * environment variable first. Only the program's folder is remembered, while the others read the
 * environment and the disk again on every call.
 */
#include "core/folders.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/sdl.hpp"

namespace vorn {
namespace fs = std::filesystem;

fs::path base_dir() {
  // The program does not move while it runs; asking once keeps the per-frame install search cheap.
  static const fs::path folder = [] {
    fs::path result;
    if (char* text = SDL_GetBasePath()) {
      result = fs::path(text);
      SDL_free(text);
    }
    return result;
  }();
  return folder;
}

fs::path env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  return fs::path(value);
}

fs::path assets_dir() {
  const fs::path from_env = env_path("VORN_ASSETS_DIR");
  // A value that names nothing on disk is ignored, and the search goes on beside the program.
  if (!from_env.empty() && fs::exists(from_env)) return fs::absolute(from_env);
  const fs::path base = base_dir();
  if (!base.empty() && fs::exists(base / "assets")) return base / "assets";
  return fs::current_path() / "assets";
}

fs::path asset_path(const fs::path& relative) { return assets_dir() / relative; }

fs::path user_data_dir() {
  const fs::path from_env = env_path("VORN_USER_DATA_DIR");
  if (!from_env.empty()) {
    std::error_code ec;
    fs::path absolute = fs::absolute(from_env, ec);
    // Once the variable is set, a failure gives an empty path and SDL's folder is not tried.
    if (ec) return {};
    fs::create_directories(absolute, ec);
    if (ec) return {};
    return absolute;
  }
  fs::path result;
  if (char* text = SDL_GetPrefPath("Vorn", "Vorn")) {
    result = fs::path(text);
    SDL_free(text);
  }
  return result;
}

}  // namespace vorn
