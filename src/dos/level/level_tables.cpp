/*
 * Turns the per-level DOS tables for buildings, objects, bridges, territories and start groups
 * into lists of the slots in use. Each parse_ function walks fixed-size slots in a byte span,
 * skips the free ones and copies selected fields without logging. Each read_ function loads a file
 * through read_table, hands the bytes to its parser and logs the count. Records keep their slot
 * number because skipped slots make list positions differ from file positions.
 */
#include "dos/level/level_tables.hpp"

#include "core/byte_reader.hpp"
#include "core/log.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {
namespace {

// A missing file and an empty one are alike: both give nothing and the same warning.
std::optional<std::vector<std::uint8_t>> read_table(const std::filesystem::path& path, const char* prefix) {
  auto bytes = read_original_file(path);
  if (!bytes || bytes->empty()) {
    log(kLogWarning, "{}: cannot open {}", prefix, path.string());
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::vector<DosBuildingRecord> parse_dos_buildings(std::span<const std::uint8_t> b) {
  std::vector<DosBuildingRecord> out;
  // Integer division ignores a partial slot at the end, so the reads below stay inside the data as
  // long as a slot is at least 28 bytes, the end of the hit points word.
  const std::size_t slots = b.size() / kBuildingSlotSize;
  for (std::size_t i = 0; i < slots; ++i) {
    const std::size_t at = i * kBuildingSlotSize;
    DosBuildingRecord r;
    r.x = u16_at(b, at);
    r.y = u16_at(b, at + 2);
    // 0xFFFF in either coordinate marks the slot as free.
    if (r.x == 0xFFFF || r.y == 0xFFFF) continue;
    r.kind = b[at + 4];
    r.attr = b[at + 5];
    r.value = u16_at(b, at + 12);
    r.hit_points = u16_at(b, at + 26);
    // If slot 0 is free and slot 1 is used, the first record in the list has slot 1.
    r.slot = static_cast<std::uint32_t>(i);
    out.push_back(r);
  }
  return out;
}

std::vector<DosObjectRecord> parse_dos_objects(std::span<const std::uint8_t> b) {
  std::vector<DosObjectRecord> out;
  const std::size_t slots = b.size() / kObjectSlotSize;
  for (std::size_t i = 0; i < slots; ++i) {
    const std::size_t at = i * kObjectSlotSize;
    DosObjectRecord r;
    r.x = u16_at(b, at);
    r.y = u16_at(b, at + 2);
    // Uses the same free-slot rule as the buildings: one coordinate of 0xFFFF is enough.
    if (r.x == 0xFFFF || r.y == 0xFFFF) continue;
    r.kind = b[at + 4];
    r.weapon = b[at + 5];
    r.slot = static_cast<std::uint32_t>(i);
    out.push_back(r);
  }
  return out;
}

std::vector<DosBridgeRecord> parse_dos_bridges(std::span<const std::uint8_t> b) {
  std::vector<DosBridgeRecord> out;
  const std::size_t slots = b.size() / kBridgeSlotSize;
  for (std::size_t i = 0; i < slots; ++i) {
    const std::size_t at = i * kBridgeSlotSize;
    const std::uint16_t first = u16_at(b, at);
    // Only the first word decides whether a slot is used. The limit keeps x0 at 255 or less after
    // the shift, and it also rejects 0xFFFF.
    if (first >= 4096) continue;
    DosBridgeRecord r;
    // The four box words lose their low four bits: a stored 560 gives 35.
    r.x0 = static_cast<std::uint16_t>(first >> 4);
    r.y0 = static_cast<std::uint16_t>(u16_at(b, at + 2) >> 4);
    r.w = static_cast<std::uint16_t>(u16_at(b, at + 4) >> 4);
    r.h = static_cast<std::uint16_t>(u16_at(b, at + 6) >> 4);
    // These two words are signed, so 0xFFFF reads as -1.
    r.word_10 = static_cast<std::int16_t>(u16_at(b, at + 10));
    r.word_8 = static_cast<std::int16_t>(u16_at(b, at + 8));
    r.byte_12 = b[at + 12];
    r.byte_18 = b[at + 18];
    // Only the lowest bit of byte 15 is kept, so the flag is 0 or 1.
    r.flag = b[at + 15] & 1;
    r.slot = static_cast<std::uint32_t>(i);
    out.push_back(r);
  }
  return out;
}

std::vector<DosTerritoryRecord> parse_dos_territories(std::span<const std::uint8_t> b) {
  std::vector<DosTerritoryRecord> out;
  for (std::size_t i = 0; i < kTerritorySlots; ++i) {
    const std::size_t at = i * kTerritorySlotSize;
    // The slot count is fixed here and not taken from the file size. Once one slot doesn't fit, no
    // later one can, so the loop stops.
    if (at + kTerritorySlotSize > b.size()) break;
    // A slot is free when its first byte is 0xFF, or when left and top are both 0; a territory
    // with only one of them at 0 is kept.
    if (b[at] == 0xFF || (b[at] == 0 && b[at + 2] == 0)) continue;
    DosTerritoryRecord r;
    // The edges are single bytes stored two apart, and the bytes between them are not read.
    r.left = b[at];
    r.top = b[at + 2];
    r.right = b[at + 4];
    r.bottom = b[at + 6];
    r.attr_8 = b[at + 8];
    r.flag_x = b[at + 18];
    r.flag_y = b[at + 19];
    r.slot = static_cast<std::uint8_t>(i);
    r.attr_9 = b[at + 9];
    // Keeps the top three bits: 0xF5 becomes 0xE0.
    r.attr_24 = b[at + 24] & 0xE0;
    out.push_back(r);
  }
  return out;
}

std::vector<DosStartGroupRecord> parse_dos_start_groups(std::span<const std::uint8_t> b) {
  std::vector<DosStartGroupRecord> out;
  // A file below the minimum gives an empty list, the same as one with no used slots.
  if (b.size() < kStartGroupsMinSize) return out;
  for (std::size_t i = 0; i < kStartGroupSlots; ++i) {
    const std::size_t at = kStartGroupsAt + i * kStartGroupSlotSize;
    if (at + kStartGroupSlotSize > b.size()) break;
    // Here a slot is in use only when its second byte is exactly 1; the coordinates play no part
    // in the test.
    if (b[at + 1] != 1) continue;
    DosStartGroupRecord r;
    r.x = u16_at(b, at + 2);
    r.y = u16_at(b, at + 4);
    r.attr_0 = b[at];
    r.side = b[at + 8];
    r.attr_7 = b[at + 7];
    r.slot = static_cast<std::uint32_t>(i);
    out.push_back(r);
  }
  return out;
}

std::vector<DosBuildingRecord> read_dos_buildings(const std::filesystem::path& path) {
  auto bytes = read_table(path, "dos buildings");
  if (!bytes) return {};
  auto out = parse_dos_buildings(*bytes);
  // The slot total is worked out as in the parser, so the difference between the two numbers is
  // the count of free slots.
  log(kLogInfo, "dos buildings: {} valid out of {} slots in {}", out.size(), bytes->size() / kBuildingSlotSize,
      file_name_of(path));
  return out;
}

std::vector<DosObjectRecord> read_dos_objects(const std::filesystem::path& path) {
  auto bytes = read_table(path, "dos objects");
  if (!bytes) return {};
  auto out = parse_dos_objects(*bytes);
  log(kLogInfo, "dos objects: {} valid out of {} slots in {}", out.size(), bytes->size() / kObjectSlotSize,
      file_name_of(path));
  return out;
}

std::vector<DosBridgeRecord> read_dos_bridges(const std::filesystem::path& path) {
  auto bytes = read_table(path, "dos bridges");
  if (!bytes) return {};
  auto out = parse_dos_bridges(*bytes);
  log(kLogInfo, "dos bridges: {} valid from {}", out.size(), file_name_of(path));
  return out;
}

std::vector<DosTerritoryRecord> read_dos_territories(const std::filesystem::path& path) {
  auto bytes = read_table(path, "dos territories");
  if (!bytes) return {};
  auto out = parse_dos_territories(*bytes);
  log(kLogInfo, "dos territories: {} valid from {}", out.size(), file_name_of(path));
  return out;
}

std::vector<DosStartGroupRecord> read_dos_start_groups(const std::filesystem::path& path) {
  auto bytes = read_table(path, "dos start groups");
  if (!bytes) return {};
  // Repeats the parser's size test so that a short file gets its own warning and is not logged as
  // holding 0 valid groups.
  if (bytes->size() < kStartGroupsMinSize) {
    log(kLogWarning, "dos start groups: file too small ({})", bytes->size());
    return {};
  }
  auto out = parse_dos_start_groups(*bytes);
  log(kLogInfo, "dos start groups: {} valid from {}", out.size(), file_name_of(path));
  return out;
}

}  // namespace vorn
