#pragma once
// One level of the original game: the map file and its companion files, and the tile
// information of a terrain set for maps without original data.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dos/level/dos_map.hpp"
#include "dos/level/level_tables.hpp"

namespace vorn {

struct DosLevel {
  DosMap map;
  std::vector<DosBuildingRecord> buildings;
  std::vector<DosObjectRecord> objects;
  std::vector<DosStartGroupRecord> start_groups;
  std::vector<DosTerritoryRecord> territories;
  std::vector<DosBridgeRecord> bridges;
  std::int32_t build_rate = 16;
  std::int32_t squad_cap = 50;
  std::int32_t ai_aggression = 70;
  std::int32_t ai_strength_bias = 50;
  std::int32_t ai_extra = 10;
  std::filesystem::path path;
  std::string name;  // the map file's stem in upper case
  bool loaded = false;

  DosLevel() = default;
  DosLevel(DosLevel&&) noexcept = default;
  DosLevel& operator=(DosLevel&&) noexcept = default;
  DosLevel(const DosLevel&) = delete;
  DosLevel& operator=(const DosLevel&) = delete;
};

// Every decimal digit of a map file's stem, in order: LEVEL06 -> "06", L1EVEL2 -> "12".
std::string dos_level_digits(const std::string& stem);

// Applies the five level settings of a computer-player file (only when it is long enough).
void apply_dos_level_settings(std::span<const std::uint8_t> cpu_player, DosLevel& level);

// Only the map file is required; a missing companion file leaves its list empty.
std::optional<DosLevel> load_dos_level(const std::filesystem::path& map_path);

inline constexpr std::size_t kTileInfoRecords = 480;
inline constexpr std::size_t kTileInfoRowSize = 12;
inline constexpr std::size_t kTileInfoFileSize = kTileInfoRecords * kTileInfoRowSize;

struct TileInfoRecord {
  bool flag_0 = false;
  bool passable = false;
  bool flag_2 = false;
  bool road = false;
  bool flag_4 = false;
  bool flag_5 = false;
  std::uint8_t value_6 = 0;
  std::uint8_t value_7 = 0;
  bool flag_8 = false;
  std::uint16_t word_9 = 0;
  bool flag_11 = false;
};

struct TileInfoTable {
  std::uint8_t terrain = 0;
  std::array<TileInfoRecord, kTileInfoRecords> records{};
};

enum class TileInfoError { open_failed = 0, wrong_size = 1 };

// The file name of a terrain set's tile information ("desert.tileinfo" ...), empty above 4.
std::string tileinfo_file_name(std::uint8_t terrain);

// Decodes exactly 5,760 bytes; any other size is `wrong_size`.
std::optional<TileInfoTable> parse_tileinfo(std::span<const std::uint8_t> bytes, std::uint8_t terrain);

// Reads a tile information file; on failure gives the error kind and logs nothing.
struct TileInfoResult {
  std::optional<TileInfoTable> table;
  TileInfoError error = TileInfoError::open_failed;
  bool ok() const { return table.has_value(); }
};
TileInfoResult load_tileinfo(const std::filesystem::path& path, std::uint8_t terrain);

}  // namespace vorn
