#pragma once
// LEVELxx.MAP: the terrain of a 128 x 128 tile field, labels, rock groups and, in the extended
// form (first byte 0xF7), the tile animation table and the initial DOS state records.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dos/level/native_map.hpp"

namespace vorn {

inline constexpr int kDosMapGridSize = 128;
inline constexpr std::size_t kDosMapGridBytes = 128 * 128;
inline constexpr std::size_t kDosMapMinSize = 42'897;
inline constexpr std::size_t kDosMapStateSize = 56'433;
inline constexpr int kDosStateRecordCount = 96;
inline constexpr std::size_t kDosTileAnimationBytes = 680;

struct DosFortSite {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t front = 0;  // 1: a fort front stands here, 0: a fort back
  bool operator==(const DosFortSite&) const = default;
};

struct DosRockTile {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t group = 0;
  bool operator==(const DosRockTile&) const = default;
};

struct DosRockGroup {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t attr_a = 0;
  std::uint8_t attr_b = 0;
  std::array<std::uint8_t, 128> mask{};
};

struct DosStateRecord {
  std::uint32_t word_0 = 0;
  std::uint32_t word_2 = 0;
  std::uint32_t word_4 = 0;
  std::uint32_t word_6 = 0;
  std::uint16_t word_8 = 0;
  std::array<std::uint8_t, 126> rest{};
};
static_assert(sizeof(DosStateRecord) == 144);

struct DosMap {
  // The leading fields have the engine map document's shape, so a match copies them straight in.
  std::string name;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t header_byte = 0;
  std::uint8_t terrain = 1;
  std::vector<NativeMapZone> zones;      // empty for an original level
  std::vector<NativeMapObject> objects;  // empty for an original level
  std::vector<std::uint16_t> tiles;

  std::vector<std::uint8_t> tile_grid;   // 128 x 128, as stored
  std::vector<std::uint8_t> class_grid;  // 128 x 128, as stored
  std::vector<DosFortSite> forts;
  std::vector<DosRockTile> rock_tiles;
  std::array<DosRockGroup, 20> rock_groups{};
  std::array<std::uint8_t, kDosTileAnimationBytes> tile_animations{};
  std::vector<DosStateRecord> initial_state;  // always 96 records
  std::string label_1;
  std::string label_2;

  DosMap() = default;
  DosMap(DosMap&&) noexcept = default;
  DosMap& operator=(DosMap&&) noexcept = default;
  DosMap(const DosMap&) = delete;
  DosMap& operator=(const DosMap&) = delete;
};

// Terrain set (0 desert, 1 volcanic, 2 arctic, 3 jungle, 4 city) named by a map label.
std::uint8_t dos_terrain_from_label(const std::string& label);

// Decodes a map file's bytes. Errors: too short, or a size beyond the 128 x 128 grids.
Result<DosMap> parse_dos_map(std::span<const std::uint8_t> bytes);

// Reads and decodes the file, logging what it found or why it gave nothing.
std::optional<DosMap> read_dos_map(const std::filesystem::path& path);

}  // namespace vorn
