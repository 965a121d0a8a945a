/*
 * Attaches named pointers to textures through a side table keyed by the texture's address. Since
 * SDL may give a freed address to a new texture, an entry has to leave the table together with its
 * texture, through destroy_texture or the final release.
 */
#include "platform/texture_properties.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorn {
namespace {

struct Property {
  std::string name;
  void* value = nullptr;
  TexturePropertyCleanup cleanup = nullptr;
  void* userdata = nullptr;
};

std::unordered_map<SDL_Texture*, std::vector<Property>>& properties() {
  // Never deleted, so the table still works while static objects are being destroyed at exit.
  static auto* map = new std::unordered_map<SDL_Texture*, std::vector<Property>>();
  return *map;
}

void run_cleanups(std::vector<Property> list) {
  for (Property& p : list) {
    if (p.cleanup) p.cleanup(p.userdata, p.value);
  }
}

}  // namespace

bool set_texture_property(SDL_Texture* texture, const char* name, void* value, TexturePropertyCleanup cleanup,
                          void* userdata) {
  if (!texture || !name) return false;
  std::vector<Property>& list = properties()[texture];
  for (Property& p : list) {
    if (p.name == name) {
      // The new record is in place before the old cleanup runs, and the list is not touched after
      // it. Storing the same pointer again skips the cleanup, because that value is still in use.
      Property old = std::exchange(p, Property{name, value, cleanup, userdata});
      if (old.cleanup && old.value != value) old.cleanup(old.userdata, old.value);
      return true;
    }
  }
  list.push_back(Property{name, value, cleanup, userdata});
  return true;
}

void* get_texture_property(SDL_Texture* texture, const char* name) {
  if (!texture || !name) return nullptr;
  // A lookup uses find, as operator[] would add an empty list for each texture asked about.
  auto it = properties().find(texture);
  if (it == properties().end()) return nullptr;
  for (const Property& p : it->second) {
    if (p.name == name) return p.value;
  }
  return nullptr;
}

void destroy_texture(SDL_Texture* texture) {
  if (!texture) return;
  auto it = properties().find(texture);
  if (it != properties().end()) {
    // Taken out of the map first: a cleanup may touch the map, and the address may be reused.
    std::vector<Property> list = std::move(it->second);
    properties().erase(it);
    run_cleanups(std::move(list));
  }
  SDL_DestroyTexture(texture);
}

void release_all_texture_properties() {
  // Emptied before the cleanups run, so one that calls back in does not disturb the loop. The
  // textures themselves are not destroyed here.
  auto all = std::move(properties());
  properties().clear();
  for (auto& [texture, list] : all) run_cleanups(std::move(list));
}

}  // namespace vorn
