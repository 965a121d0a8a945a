/*
 * Reads LEVELS.DAT into the mission catalogue and looks up the row that belongs to one map file.
 * Both entry points load the whole file first and then work on its bytes, row r starting at r *
 * 240. The install folder serves to find LEVELS.DAT and to turn a stored map name into a path. A
 * file that can't be read gives an empty result, not an error.
 */
#include "dos/level/mission_list.hpp"

#include "core/ascii.hpp"
#include "core/byte_reader.hpp"
#include "core/path_safety.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {
namespace {

// A partial row at the end is not counted: 500 bytes hold 2 rows and the last 20 bytes are
// ignored. The fixed offsets inside a row rely on this.
std::size_t whole_rows(std::span<const std::uint8_t> b) { return b.size() / kLevelsRowSize; }

}  // namespace

std::string levels_row_map_name(std::span<const std::uint8_t> levels, std::size_t row) {
  return text_at(levels, row * kLevelsRowSize + 20, 13);
}

std::optional<std::size_t> find_levels_row_index(std::span<const std::uint8_t> levels,
                                                 const std::filesystem::path& map_path) {
  const std::string wanted = ascii_lower(file_name_of(map_path));
  for (std::size_t r = 0; r < whole_rows(levels); ++r)
    if (ascii_lower(levels_row_map_name(levels, r)) == wanted) return r;
  return std::nullopt;
}

bool is_safe_level_file_name(const std::string& name) {
  // One component only, and no drive letter either.
  return is_single_path_component(name) && name.find(':') == std::string::npos;
}

std::vector<MissionEntry> parse_levels_dat(std::span<const std::uint8_t> b, const std::filesystem::path& install) {
  std::vector<MissionEntry> out;
  for (std::size_t r = 0; r < whole_rows(b); ++r) {
    const std::size_t at = r * kLevelsRowSize;
    MissionEntry e;
    // Rows without a usable map stay in the list, so the number always equals the row index.
    e.number = static_cast<std::int32_t>(r);
    e.title = text_at(b, at, 20);
    e.map_name = text_at(b, at + 20, 13);
    e.planet = b[at + 110];
    // The name becomes a path inside the install: it must not climb out of it or name another root.
    if (!install.empty() && is_safe_level_file_name(e.map_name)) {
      const std::string stem = std::filesystem::path(e.map_name).stem().string();
      // The stem becomes the folder name, so it is checked as well: the name "..." has the stem
      // "..".
      if (!stem.empty() && stem != "." && stem != "..") {
        std::error_code ec;
        std::filesystem::path found = find_original_file(install, stem + "/" + e.map_name);
        // The lookup returns a path even when nothing matches, so existence is tested here.
        if (std::filesystem::exists(found, ec)) e.map_path = std::move(found);
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MissionEntry> read_levels_dat(const std::filesystem::path& install) {
  if (install.empty()) return {};
  auto bytes = read_original_file(find_original_file(install, "LEVELS.DAT"));
  if (!bytes) return {};
  return parse_levels_dat(*bytes, install);
}

std::optional<FortStrengths> find_levels_dat_row(const std::filesystem::path& install,
                                                 const std::filesystem::path& map_path) {
  if (install.empty()) return std::nullopt;
  auto bytes = read_original_file(find_original_file(install, "LEVELS.DAT"));
  if (!bytes) return std::nullopt;
  auto row = find_levels_row_index(*bytes, map_path);
  if (!row) return std::nullopt;
  const std::size_t at = *row * kLevelsRowSize;
  // The computer's strength is at 124, the human's at 128. Below, 100 is cut to 99 and 8 to 0.
  const int v = u16_at(*bytes, at + 124);
  const int w = u16_at(*bytes, at + 128);
  // Fort strengths are kept in whole steps of 9.
  return FortStrengths{v - v % 9, w - w % 9};
}

}  // namespace vorn
