#pragma once
// ROBOTS.DAT (robot, unit and weapon tables at fixed offsets) and MULT.DAT (raw bytes for the
// production cost model).
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vorn {

inline constexpr std::size_t kRobotRecordSize = 44;
inline constexpr std::size_t kUnitSlotsAt = 18'000;
inline constexpr std::size_t kUnitSlotSize = 82;
inline constexpr std::size_t kUnitSlots = 32;
inline constexpr std::size_t kWeaponSlotsAt = 22'000;
inline constexpr std::size_t kWeaponSlotSize = 42;
inline constexpr std::size_t kWeaponSlots = 64;

struct DosRobotRecord {
  std::uint8_t attr_1 = 0;
  std::string name;
  std::uint8_t byte_8 = 0;
  std::uint8_t stat_str = 0, stat_int = 0, stat_vis = 0, stat_spd = 0, stat_sta = 0, stat_alr = 0;
  std::uint8_t weapon = 0;
  std::uint8_t attr_35 = 0;
  std::uint8_t attr_36 = 0;
};

struct DosUnitRecord {
  std::uint8_t defined = 0;
  std::uint8_t attr_1 = 0;
  std::string name;
  std::vector<std::uint8_t> members;  // robot numbers, at most 21
  std::uint16_t production_word = 0;
  std::uint16_t tiers = 0;
  std::uint8_t attr_75 = 0;
  std::uint8_t attr_72 = 0;
};

struct DosWeaponRecord {
  std::uint8_t defined = 0;
  std::uint8_t weapon_class = 0;
  std::uint16_t range = 0;
  std::uint8_t speed = 0;
  std::uint8_t armor = 0;  // in units of 25
  std::string name;
  std::uint8_t damage = 0;
  std::uint8_t attr_33 = 0;
  std::uint8_t rate = 0;
  std::uint8_t shot = 0;
  std::array<std::uint8_t, 4> extra{};
};

// Unit and weapon lists hold every slot that fits, defined or not, so a number from the data
// indexes them directly (after a length and `defined` check).
struct RobotsDat {
  std::vector<DosRobotRecord> robots;
  std::vector<DosUnitRecord> units;
  std::vector<DosWeaponRecord> weapons;
};

RobotsDat parse_robots_dat(std::span<const std::uint8_t> bytes);
RobotsDat read_robots_dat(const std::filesystem::path& path);
std::vector<std::uint8_t> read_mult_dat(const std::filesystem::path& path);

}  // namespace vorn
