#include "dos/files/file_lookup.hpp"

#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "dos/files/install.hpp"
#include "dos/files/resource_input.hpp"

namespace vorn {
namespace fs = std::filesystem;

namespace {

std::mutex& lookup_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Keyed by the texts exactly as the caller passed them; only resolutions that existed are kept.
std::map<std::pair<std::string, std::string>, fs::path>& lookup_cache() {
  static std::map<std::pair<std::string, std::string>, fs::path> cache;
  return cache;
}

struct Component {
  std::string_view text;
  std::size_t end = 0;  // index in the name just past the component
};

std::vector<Component> split_name(std::string_view name) {
  std::vector<Component> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (slash > start) parts.push_back({name.substr(start, slash - start), slash});
    start = slash + 1;
  }
  return parts;
}

// A tail of the name joined below a folder: leading slashes are dropped so the join can never
// replace the folder with an absolute path.
fs::path join_inside(const fs::path& folder, std::string_view tail) {
  while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
  if (tail.empty()) return folder;
  return folder / fs::path(std::string(tail));
}


bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

// The first entry of the folder, in listing order, whose name matches without regard to case.
bool find_in_folder(const fs::path& folder, std::string_view name, fs::path& found) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (equal_ignoring_ascii_case(it->path().filename().native(), name)) {
      found = it->path();
      return true;
    }
  }
  return false;
}

}  // namespace

fs::path dos_find_file(const fs::path& folder, std::string_view relative) {
  if (folder.empty()) return {};
  const std::vector<Component> parts = split_name(relative);
  // Names come from data files; one that climbs out of its folder is never resolved.
  for (const Component& part : parts) {
    if (part.text == "..") return {};
  }
  if (folder.native().starts_with(kBuiltinRoot)) return join_inside(folder, relative);

  std::lock_guard lock(lookup_mutex());
  auto& cache = lookup_cache();
  std::pair<std::string, std::string> key(folder.native(), std::string(relative));
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second;

  fs::path resolved = folder;
  for (const Component& part : parts) {
    fs::path direct = resolved / fs::path(std::string(part.text));
    if (exists_quietly(direct)) {
      resolved = std::move(direct);
      continue;
    }
    fs::path found;
    if (find_in_folder(resolved, part.text, found)) {
      resolved = std::move(found);
      continue;
    }
    resolved = join_inside(std::move(direct), relative.substr(part.end));
    break;
  }
  if (exists_quietly(resolved)) cache.emplace(std::move(key), resolved);
  return resolved;
}

fs::path dos_find_first_of(const fs::path& folder, std::span<const std::string_view> names) {
  if (names.empty()) return {};
  for (std::string_view name : names) {
    fs::path candidate = dos_find_file(folder, name);
    if (is_nonempty_file(candidate)) return candidate;
  }
  return dos_find_file(folder, names.front());
}

fs::path dos_find_first_of(const fs::path& folder, std::initializer_list<std::string_view> names) {
  return dos_find_first_of(folder, std::span<const std::string_view>(names.begin(), names.size()));
}

}  // namespace vorn
