/*
 * Finds a screen by name in the current install, decodes it and keeps the result in one
 * process-wide cache. `find_dos_screen` does the uncached search; the picture and texture paths
 * call it with different flags and fill separate maps, so a screen used both ways is decoded
 * twice. Both compare the install folder before looking anything up, and both store misses, so a
 * missing name isn't searched again until its map is cleared. The CHARS.BIN bytes carry their own
 * folder key and refresh separately.
 */
#include "dos/graphics/dos_screen.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "core/log.hpp"
#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "dos/files/pac_archive.hpp"
#include "dos/graphics/palette_source.hpp"
#include "platform/texture_properties.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct ScreenCaches {
  fs::path folder;
  // A miss is stored as a picture whose width is not positive. The transparent comparator lets a
  // string_view be looked up without building a string.
  std::map<std::string, std::shared_ptr<const DosPicture>, std::less<>> pictures;
  // A miss is stored as a null pointer.
  std::map<std::string, std::shared_ptr<SDL_Texture>, std::less<>> textures;
  SDL_Renderer* renderer = nullptr;  // the one the cached textures belong to
  fs::path chars_folder;
  std::vector<std::uint8_t> chars_bin;
};

// Never destroyed: cached textures must not be destroyed after the renderer at exit.
ScreenCaches& caches() {
  static auto* c = new ScreenCaches();
  return *c;
}

// Must run before a lookup in either map, or a name could return the picture of the previous
// install.
void check_folder(ScreenCaches& c) {
  fs::path folder = dos_install_dir();
  if (folder == c.folder) return;
  c.folder = std::move(folder);
  // Pictures held by callers live on; textures go now, and handles to them read null.
  c.textures.clear();
  c.pictures.clear();
}

const PacArchive* open_archive(const fs::path& folder, std::initializer_list<std::string_view> names) {
  // Just one path is opened; when that file is not a valid archive, the other names are not tried
  // here.
  const PacArchive* pac = open_pac_cached(dos_find_first_of(folder, names));
  return pac != nullptr && pac->valid ? pac : nullptr;
}

const PacArchive* wardata_archive(const fs::path& folder) {
  return open_archive(folder, {"DWARDATA.PAC", "WARDATA.PAC", "FWARDATA.PAC", "GWARDATA.PAC", "SWARDATA.PAC",
                               "IWARDATA.PAC"});
}

// The WARDATA names are listed too, so an install with neither DMAIN.PAC nor MAIN.PAC still has a
// candidate.
const PacArchive* main_archive(const fs::path& folder) {
  return open_archive(folder, {"DMAIN.PAC", "MAIN.PAC", "WARDATA.PAC", "FWARDATA.PAC", "GWARDATA.PAC",
                               "SWARDATA.PAC", "IWARDATA.PAC"});
}

// Accepts null so that `find_dos_screen` can test an archive that did not open; past both tests
// there, the pointer is known to be non-null.
bool has_member(const PacArchive* pac, std::string_view name) {
  if (pac == nullptr) return false;
  for (const PacEntry& e : pac->entries)
    if (e.name == name) return true;
  return false;
}

void destroy_screen_texture(SDL_Texture* texture) { destroy_texture(texture); }

}  // namespace

Result<DosPicture> find_dos_screen(std::string_view name, int flags) {
  const fs::path folder = dos_install_dir();
  if (folder.empty()) return make_error("no install folder");
  // A name with ".." resolves to nothing and is never looked for in the archives either.
  const fs::path loose = dos_find_file(folder, name);
  if (loose.empty()) return make_error(fmt::format("{}: not a name inside the install", name));
  std::error_code ec;
  // A path that is not a regular file goes on to the archives. With the error code, a failing
  // query gives false instead of throwing.
  if (fs::is_regular_file(loose, ec)) return load_iff_picture(loose, flags);

  const PacArchive* pac = wardata_archive(folder);
  if (!has_member(pac, name)) pac = main_archive(folder);
  if (!has_member(pac, name)) return make_error(fmt::format("{}: not found", name));
  const std::vector<std::uint8_t> bytes = read_pac_member(*pac, name);
  if (bytes.empty()) return make_error(fmt::format("{}: empty archive member", name));
  return decode_iff_picture(bytes.data(), bytes.size(), flags);
}

std::shared_ptr<const DosPicture> load_dos_screen(std::string_view name) {
  ScreenCaches& c = caches();
  check_folder(c);
  auto it = c.pictures.find(name);
  if (it == c.pictures.end()) {
    // The DAC state is baked into the pixels here, and later requests for the name return them
    // unchanged.
    Result<DosPicture> found = find_dos_screen(name, kPictureDac);
    auto picture = std::make_shared<const DosPicture>(found.ok() ? std::move(found.value()) : DosPicture{});
    it = c.pictures.emplace(std::string(name), std::move(picture)).first;
  }
  return it->second->width > 0 ? it->second : nullptr;
}

std::shared_ptr<const std::array<std::uint8_t, 768>> dos_screen_image(std::string_view name) {
  std::shared_ptr<const DosPicture> picture = load_dos_screen(name);
  // A 16-colour picture stops here, since callers get a full 768-byte palette.
  if (picture == nullptr || picture->colour_count < 256) return nullptr;
  // Shares ownership with the picture, so the palette outlives a folder change like the picture does.
  return {picture, &picture->cmap};
}

DosScreenTexture dos_screen_texture(SDL_Renderer* renderer, std::string_view name) {
  if (renderer == nullptr) return {};
  ScreenCaches& c = caches();
  check_folder(c);
  // A texture can only be drawn by the renderer that made it, so switching renderers drops the
  // whole map and the handles already given out read null.
  if (renderer != c.renderer) {
    c.textures.clear();
    c.renderer = renderer;
  }
  if (auto it = c.textures.find(name); it != c.textures.end()) return DosScreenTexture(it->second);

  std::shared_ptr<SDL_Texture> texture;
  // Decoded without the DAC: these plain pixels go to `attach_palette_source`, and a conversion
  // baked in here would be frozen into them.
  Result<DosPicture> found = find_dos_screen(name, 0);
  if (found.ok() && found->width > 0 && found->height > 0) {
    SDL_Texture* tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, found->width,
                                         found->height);
    if (tex != nullptr) {
      SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
      attach_palette_source(tex, found->rgba.data(), found->rgba.size(), found->width, found->height);
      // The deleter ties the texture to the map entry, so clearing the map destroys it.
      texture.reset(tex, destroy_screen_texture);
    }
  }
  log(kLogInfo, "dos_screen {}: {}", name, texture ? "loaded" : "MISSING");
  auto it = c.textures.emplace(std::string(name), std::move(texture)).first;
  return DosScreenTexture(it->second);
}

void release_dos_screen_textures() {
  ScreenCaches& c = caches();
  // Pictures stay cached because they hold no renderer resource.
  c.textures.clear();
  c.renderer = nullptr;
}

// The reference points into the cache, and a call after a folder change refills the same vector,
// so copy the bytes to keep them longer.
const std::vector<std::uint8_t>& chars_bin_data() {
  ScreenCaches& c = caches();
  const fs::path folder = dos_install_dir();
  // An empty result doesn't count as cached, so the member is looked up again on the next call.
  if (folder == c.chars_folder && !c.chars_bin.empty()) return c.chars_bin;
  c.chars_folder = folder;
  c.chars_bin.clear();
  if (folder.empty()) return c.chars_bin;
  const PacArchive* pac = main_archive(folder);
  if (pac == nullptr) return c.chars_bin;
  c.chars_bin = read_pac_member(*pac, "CHARS.BIN");
  return c.chars_bin;
}

}  // namespace vorn
