#pragma once
// Placement data kept only inside the DOS executable (QOP.EXE, a linear executable): the
// player's start groups around a fort, the computer's six gun sites, and the object kind table.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/tables/unit_tables.hpp"

namespace vorn {

// Where one known build keeps its tables; each value but `base` is added to `base`.
struct DosExeLayout {
  std::uint32_t base = 0;
  std::uint32_t player_letters = 0;
  std::uint32_t cpu_letters = 0;
  std::uint32_t letter_map = 0;
  std::uint32_t gun_sites = 0;
  std::uint32_t deploy_offsets = 0;
};

// The three known builds, in the order they are tried.
extern const std::array<DosExeLayout, 3> kDosExeLayouts;

inline constexpr std::uint32_t kExeObjectKindTable = 22'900;
inline constexpr std::size_t kExeObjectKindRowSize = 25;

struct DosExeImage {
  std::vector<std::uint8_t> bytes;
  std::uint64_t le_offset = 0;
  std::uint32_t page_size = 0;
  std::uint32_t object_count = 0;
  std::uint64_t object_table = 0;  // file offset
  std::uint32_t data_pages = 0;    // file offset
  DosExeLayout layout{};
  int layout_number = 0;  // 1..3 once chosen
  bool valid = false;
};

struct DosDeployGroup {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t unit = 0;
  std::uint32_t slot = 0;
  bool operator==(const DosDeployGroup&) const = default;
};

struct DosCpuGunSite {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const DosCpuGunSite&) const = default;
};

struct DosCpuGunSites {
  std::array<DosCpuGunSite, 6> sites{};
  bool valid = false;
};

struct DosExeUnitRow {
  std::int32_t sprite = 0;
  std::uint8_t flags = 0;
  std::string name;
  std::uint8_t attr = 0;
  std::int32_t sprite2 = -1;
};

// One row of the object kind table a match uses (the executable's rows without their names).
struct DosObjectKindRow {
  std::int32_t sprite = 0;
  std::uint8_t flags = 0;
  std::uint8_t attr = 0;
  std::int32_t sprite2 = -1;
  bool operator==(const DosObjectKindRow&) const = default;
};

// Decodes an executable's bytes (never fails: `valid` says whether a known layout was found).
DosExeImage open_dos_exe_bytes(std::vector<std::uint8_t> bytes);
DosExeImage open_dos_exe_image(const std::filesystem::path& install);

// `length` bytes at linear address base + offset, or nothing.
std::optional<std::span<const std::uint8_t>> exe_bytes_at(const DosExeImage& image, std::uint64_t offset,
                                                          std::uint64_t length);

// What the start group walk found: no placement data for the row, a row whose data does not hold
// together (no groups), or the row's groups.
struct DosDeployResult {
  bool has_data = false;
  bool complete = false;
  std::vector<DosDeployGroup> groups;
};

DosDeployResult dos_player_deploy_from(const DosExeImage& image,
                                       std::span<const std::uint8_t> levels, std::size_t row,
                                       const RobotsDat& robots, int fort_x, int fort_y, int side);
DosCpuGunSites dos_cpu_gun_sites_from(const DosExeImage& image, std::optional<std::size_t> row);
std::vector<DosExeUnitRow> exe_unit_table_from(const DosExeImage& image);

std::vector<DosDeployGroup> read_dos_player_deploy(const std::filesystem::path& install,
                                                   const std::filesystem::path& map_path, int fort_x, int fort_y,
                                                   int side);
DosCpuGunSites read_dos_cpu_gun_sites(const std::filesystem::path& install, const std::filesystem::path& map_path);
std::vector<DosExeUnitRow> read_exe_unit_table(const std::filesystem::path& install);

// The built-in row of an object kind the executable does not describe (kinds 0 to 54).
std::optional<DosObjectKindRow> dos_builtin_object_kind(int kind);

}  // namespace vorn
