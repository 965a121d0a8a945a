/*
 * Reads whole files into memory and finds files whose names may differ in case from the one asked
 * for. The lookup resolves a name one component at a time and returns a path even when nothing
 * matches, so callers learn of a missing file when they open or test it.
 */
#include "dos/original_file_io.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vorn {

std::optional<std::vector<std::uint8_t>> read_original_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff end = in.tellg();
  if (end < 0) return std::nullopt;
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
  // An empty file gives an empty vector, while a failed read gives nullopt.
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), end)) return std::nullopt;
  return bytes;
}

std::filesystem::path find_original_file(const std::filesystem::path& folder, std::string_view name) {
  if (folder.empty()) return {};
  std::filesystem::path resolved = folder;
  std::error_code ec;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string part(name.substr(start, end - start));
    start = end + 1;
    // Doubled slashes are skipped, and an empty name gives the folder itself.
    if (part.empty()) continue;
    // An exact match wins, which also avoids listing the folder.
    if (std::filesystem::exists(resolved / part, ec)) {
      resolved /= part;
      continue;
    }
    bool found = false;
    const std::string wanted = ascii_lower(part);
    for (std::filesystem::directory_iterator it(resolved, ec), last; !ec && it != last; it.increment(ec)) {
      const std::string on_disk = it->path().filename().string();
      if (on_disk.size() == part.size() && ascii_lower(on_disk) == wanted) {
        resolved = it->path();
        found = true;
        break;
      }
    }
    if (!found) {
      // start is already past this component, so its beginning is worked out again: for "A/B.DAT"
      // with B.DAT missing, 8 - 1 - 5 = 2. The unmatched rest is appended as given.
      resolved /= std::string(name.substr(start - 1 - part.size()));
      return resolved;
    }
  }
  return resolved;
}

std::string file_name_of(const std::filesystem::path& path) { return path.filename().string(); }

// Only A to Z change, whatever the locale, so the length stays the same.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace vorn
