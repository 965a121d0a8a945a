/*
 * Assembles an original level from its map file and the companion files that share its digits,
 * then lays the computer-player file's settings over the defaults. Only an unreadable map makes
 * the level fail. The rest decodes the fixed-size tile information file, where the loader checks
 * the size and reports the kind of error while the parser turns bytes into records.
 */
#include "dos/level/dos_level.hpp"

#include "core/ascii.hpp"
#include "core/byte_reader.hpp"
#include "dos/files/original_file_io.hpp"
#include "dos/files/resource_input.hpp"

namespace vorn {

std::string dos_level_digits(const std::string& stem) {
  std::string digits;
  for (char c : stem)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

void apply_dos_level_settings(std::span<const std::uint8_t> b, DosLevel& level) {
  // 2,216 is the highest offset read below, so at least 2,217 bytes are needed; a shorter file
  // changes none of the settings.
  if (b.size() <= 2'216) return;
  // A zero byte keeps the default; each setting is read as an unsigned byte.
  auto take = [&](std::size_t at, std::int32_t& setting) {
    // A stored byte of 200 becomes 200, not a negative number, so a replaced setting lies in
    // 1..255.
    if (b[at] != 0) setting = b[at];
  };
  take(2'210, level.build_rate);
  take(2'216, level.squad_cap);
  take(1'920, level.ai_aggression);
  take(1'921, level.ai_strength_bias);
  take(2'207, level.ai_extra);
}

std::optional<DosLevel> load_dos_level(const std::filesystem::path& map_path) {
  std::optional<DosMap> map = read_dos_map(map_path);
  if (!map) return std::nullopt;
  DosLevel level;
  level.map = std::move(*map);
  level.path = map_path;
  level.name = ascii_upper(map_path.stem().string());

  // The digits are the only part of the map's name that reaches the companion names, so those
  // names always stay inside the level folder.
  const std::string digits = dos_level_digits(level.name);
  // Without digits no companion name can be formed, so the lists stay empty and the settings keep
  // their defaults. Digits remain text, which preserves a leading zero: 06 looks for BUILD06.DAT.
  if (!digits.empty()) {
    const std::filesystem::path folder = map_path.parent_path();
    // Order matters only for the log: the computer-player file is resolved first.
    const std::filesystem::path cpu = find_original_file(folder, "CPUPLR" + digits + ".DAT");
    level.buildings = read_dos_buildings(find_original_file(folder, "BUILD" + digits + ".DAT"));
    level.objects = read_dos_objects(find_original_file(folder, "OBJECT" + digits + ".DAT"));
    level.start_groups = read_dos_start_groups(cpu);
    level.territories = read_dos_territories(cpu);
    level.bridges = read_dos_bridges(find_original_file(folder, "BRIDGE" + digits + ".DAT"));
    // The third use of the computer-player file, after start groups and territories.
    if (auto bytes = read_original_file(cpu)) apply_dos_level_settings(*bytes, level);
  }
  level.loaded = true;
  return level;
}

std::string tileinfo_file_name(std::uint8_t terrain) {
  static constexpr const char* kNames[] = {"desert", "volcanic", "arctic", "jungle", "city"};
  if (terrain > 4) return {};
  return std::string(kNames[terrain]) + ".tileinfo";
}

// The exact size check is what keeps every row slice and byte index below in range. Record n
// starts at byte 12 * n, so record 3 begins at 36. Any non-zero flag byte counts as true.
std::optional<TileInfoTable> parse_tileinfo(std::span<const std::uint8_t> b, std::uint8_t terrain) {
  if (b.size() != kTileInfoFileSize) return std::nullopt;
  TileInfoTable table;
  table.terrain = terrain;
  for (std::size_t n = 0; n < kTileInfoRecords; ++n) {
    const auto row = b.subspan(n * kTileInfoRowSize, kTileInfoRowSize);
    TileInfoRecord& r = table.records[n];
    r.flag_0 = row[0] != 0;
    r.passable = row[1] != 0;
    r.flag_2 = row[2] != 0;
    r.road = row[3] != 0;
    r.flag_4 = row[4] != 0;
    r.flag_5 = row[5] != 0;
    r.value_6 = row[6];
    r.value_7 = row[7];
    r.flag_8 = row[8] != 0;
    r.word_9 = u16_at(row, 9);
    r.flag_11 = row[11] != 0;
  }
  return table;
}

// The result starts out as open_failed, so the early returns and a short read report that without
// setting it.
TileInfoResult load_tileinfo(const std::filesystem::path& path, std::uint8_t terrain) {
  TileInfoResult result;
  if (!is_readable_file(path)) return result;
  ResourceInput in(path, std::ios::binary | std::ios::ate);
  if (!in) return result;
  // The stream was opened at its end, so the position is the file size; a negative one means the
  // query failed and is not reported as a wrong size.
  const std::streamoff size = in.tellg();
  if (size != static_cast<std::streamoff>(kTileInfoFileSize)) {
    result.error = size < 0 ? TileInfoError::open_failed : TileInfoError::wrong_size;
    return result;
  }
  // Back to the start, or the read would begin at the end and get nothing.
  in.seekg(0);
  std::vector<std::uint8_t> bytes(kTileInfoFileSize);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return result;
  result.table = parse_tileinfo(bytes, terrain);
  return result;
}

}  // namespace vorn
