#pragma once
// The fixed-slot files beside a level map: BUILDxx.DAT, OBJECTxx.DAT, BRIDGExx.DAT and the
// computer-player file CPUPLRxx.DAT (territories and start groups). Each keeps its occupied slots.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vorn {

struct DosBuildingRecord {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t kind = 0;  // DOS numbering
  std::uint8_t attr = 0;
  std::uint16_t value = 0;
  std::uint16_t hit_points = 0;  // 0 keeps the kind's default
  std::uint32_t slot = 0;
  bool operator==(const DosBuildingRecord&) const = default;
};

struct DosObjectRecord {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t kind = 0;
  std::uint8_t weapon = 0;  // 0xFF: none
  std::uint32_t slot = 0;
  bool operator==(const DosObjectRecord&) const = default;
};

struct DosBridgeRecord {
  std::uint16_t x0 = 0, y0 = 0;  // top-left tile
  std::uint16_t w = 0, h = 0;    // size in tiles
  std::int16_t word_10 = 0;
  std::int16_t word_8 = 0;
  std::uint8_t byte_12 = 0;
  std::uint8_t byte_18 = 0;
  std::uint8_t flag = 0;
  std::uint32_t slot = 0;
  bool operator==(const DosBridgeRecord&) const = default;
};

struct DosTerritoryRecord {
  std::uint8_t left = 0, top = 0, right = 0, bottom = 0;  // tiles, inclusive
  std::uint8_t attr_8 = 0;
  std::uint8_t flag_x = 0, flag_y = 0;
  std::uint8_t slot = 0;
  std::uint8_t attr_9 = 0;
  std::uint8_t attr_24 = 0;
  bool operator==(const DosTerritoryRecord&) const = default;
};

struct DosStartGroupRecord {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t attr_0 = 0;
  std::uint8_t side = 0;  // 0..3: teams 1..4; others: chosen by position
  std::uint8_t attr_7 = 0;
  std::uint32_t slot = 0;
  bool operator==(const DosStartGroupRecord&) const = default;
};

inline constexpr std::size_t kBuildingSlotSize = 80;
inline constexpr std::size_t kObjectSlotSize = 10;
inline constexpr std::size_t kBridgeSlotSize = 26;
inline constexpr std::size_t kTerritorySlotSize = 30;
inline constexpr std::size_t kTerritorySlots = 64;
inline constexpr std::size_t kStartGroupsAt = 1'938;
inline constexpr std::size_t kStartGroupSlotSize = 10;
inline constexpr std::size_t kStartGroupSlots = 26;
inline constexpr std::size_t kStartGroupsMinSize = 1'948;

// Decoders over a file's bytes; they never fail, bad slots are simply empty.
std::vector<DosBuildingRecord> parse_dos_buildings(std::span<const std::uint8_t> bytes);
std::vector<DosObjectRecord> parse_dos_objects(std::span<const std::uint8_t> bytes);
std::vector<DosBridgeRecord> parse_dos_bridges(std::span<const std::uint8_t> bytes);
std::vector<DosTerritoryRecord> parse_dos_territories(std::span<const std::uint8_t> bytes);
// Empty for a file shorter than the first start group slot's end.
std::vector<DosStartGroupRecord> parse_dos_start_groups(std::span<const std::uint8_t> bytes);

// Readers of the files, each logging its count (or why it gave nothing).
std::vector<DosBuildingRecord> read_dos_buildings(const std::filesystem::path& path);
std::vector<DosObjectRecord> read_dos_objects(const std::filesystem::path& path);
std::vector<DosBridgeRecord> read_dos_bridges(const std::filesystem::path& path);
std::vector<DosTerritoryRecord> read_dos_territories(const std::filesystem::path& path);
std::vector<DosStartGroupRecord> read_dos_start_groups(const std::filesystem::path& path);

}  // namespace vorn
