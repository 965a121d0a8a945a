#pragma once
// LEVELS.DAT: one 240-byte row per mission; the catalogue, and the row of one map file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn {

inline constexpr std::size_t kLevelsRowSize = 240;
inline constexpr std::size_t kLevelsGroupSlotsAt = 85;
inline constexpr std::size_t kLevelsGroupSlots = 12;

struct MissionEntry {
  std::int32_t number = 0;
  std::string title;
  std::string map_name;  // as stored
  std::int32_t planet = 0;
  std::filesystem::path map_path;  // empty when the map file is missing or its name is unusable
};

struct FortStrengths {
  std::int32_t computer = 0;
  std::int32_t human = 0;
};

// The map file name stored in a row (13 bytes at offset 20, up to the first 0 byte).
std::string levels_row_map_name(std::span<const std::uint8_t> levels, std::size_t row);

// The first whole row whose map file name equals the path's last component, ignoring case.
std::optional<std::size_t> find_levels_row_index(std::span<const std::uint8_t> levels,
                                                 const std::filesystem::path& map_path);

// True when a stored map file name is one plain file name that stays inside its level folder.
bool is_safe_level_file_name(const std::string& name);

// Catalogue from LEVELS.DAT bytes; map paths are resolved in `install` when it is not empty.
std::vector<MissionEntry> parse_levels_dat(std::span<const std::uint8_t> bytes, const std::filesystem::path& install);

std::vector<MissionEntry> read_levels_dat(const std::filesystem::path& install);
std::optional<FortStrengths> find_levels_dat_row(const std::filesystem::path& install,
                                                 const std::filesystem::path& map_path);

}  // namespace vorn
