/*
 * Decodes a map file's bytes into a DosMap: sections at fixed offsets are copied out as stored,
 * then forts, rock tiles, terrain and the final tile numbers are derived from them. parse_dos_map
 * checks the size up front and its later fixed-offset reads rest on that check. The order of steps
 * matters: both grids must be filled before find_forts scans them, and the terrain must be known
 * before tiles are numbered. read_dos_map adds file access and logging, and turns either failure
 * into an empty optional.
 */
#include "dos/level/dos_map.hpp"

#include <algorithm>
#include <cstring>

#include "core/byte_reader.hpp"
#include "core/log.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {
namespace {

// From the rock groups to the class grid the sections follow one another without gaps, so no
// offset or size can change alone: 20 rock groups of 138 bytes end at 6657 + 2760 = 9417, where
// the animation table starts.
constexpr std::size_t kRockGroupsAt = 6'657;
constexpr std::size_t kRockGroupSize = 138;
constexpr std::size_t kTileAnimationsAt = 9'417;
constexpr std::size_t kLabel1At = 10'097;
constexpr std::size_t kLabel2At = 10'111;
constexpr std::size_t kLabelSize = 14;
constexpr std::size_t kWidthAt = 10'125;
constexpr std::size_t kHeightAt = 10'127;
constexpr std::size_t kTileGridAt = 10'129;
constexpr std::size_t kClassGridAt = 26'513;
constexpr std::size_t kStateRecordsAt = 43'377;
constexpr std::size_t kStateRecordSize = 136;
constexpr std::uint8_t kExtendedMarker = 0xF7;
constexpr std::uint8_t kFortTile = 238;

// Labels end at a 0 or a 1 byte; a full 14-byte label has no terminator.
std::string read_label(std::span<const std::uint8_t> b, std::size_t at) {
  std::string out;
  for (std::size_t i = 0; i < kLabelSize; ++i) {
    const std::uint8_t c = b[at + i];
    if (c == 0 || c == 1) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Records each fort once, by its top-left corner: a fort tile with class bit 0x80, none above or
// to the left, one below and one to the right, and four more at x + 6 to x + 9. The tile at x + 4
// then tells a front from a back.
void find_forts(DosMap& map) {
  const auto& a = map.tile_grid;
  const auto& c = map.class_grid;
  auto at = [](int x, int y) { return static_cast<std::size_t>(y) * kDosMapGridSize + static_cast<std::size_t>(x); };
  if (map.width < 2 || map.height < 2) return;
  // The bounds keep every probe (up to x + 9 and y + 1) inside the grid.
  const int last_y = std::min(map.height - 1, 126);
  const int last_x = std::min(map.width - 1, 118);
  for (int y = 1; y <= last_y; ++y) {
    for (int x = 1; x <= last_x; ++x) {
      if (a[at(x, y)] != kFortTile || !(c[at(x, y)] & 0x80)) continue;
      if (a[at(x, y - 1)] == kFortTile || a[at(x - 1, y)] == kFortTile) continue;
      if (a[at(x, y + 1)] != kFortTile || a[at(x + 1, y)] != kFortTile) continue;
      bool tail = true;
      for (int dx = 6; dx <= 9; ++dx) tail = tail && a[at(x + dx, y)] == kFortTile;
      if (!tail) continue;
      map.forts.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                           static_cast<std::uint8_t>(a[at(x + 4, y)] == kFortTile ? 1 : 0)});
    }
  }
}

}  // namespace

std::uint8_t dos_terrain_from_label(const std::string& label) {
  static constexpr struct {
    const char* word;
    std::uint8_t terrain;
  } kWords[] = {{"VOLCAN", 1}, {"DESERT", 0}, {"ARTIC", 2}, {"ARCTIC", 2}, {"SNOW", 2}, {"JUNGLE", 3}, {"CITY", 4}};
  // The first word in table order wins, wherever it stands in the label: "SNOW CITY" gives 2
  // because SNOW is listed before CITY. Matching is case-sensitive.
  for (const auto& w : kWords)
    if (label.find(w.word) != std::string::npos) return w.terrain;
  return 1;
}

Result<DosMap> parse_dos_map(std::span<const std::uint8_t> b) {
  // The minimum is the end of the class grid, 26513 + 16384 = 42897, so everything up to there can
  // be read unchecked. The state records lie beyond it and need their own size test.
  if (b.size() < kDosMapMinSize) return make_error(fmt::format("file too small ({})", b.size()));
  const std::uint16_t width = b[kWidthAt];
  const std::uint16_t height = b[kHeightAt];
  // The grids are fixed at 128 x 128 and indexed y * 128 + x: a larger size would read past them.
  if (width > kDosMapGridSize || height > kDosMapGridSize)
    return make_error(fmt::format("size {}x{} exceeds the 128x128 grid", width, height));

  DosMap map;
  const bool extended = b[0] == kExtendedMarker;

  // A plain file, or an extended one too short for the records, keeps 96 zeroed records, so the
  // count holds either way.
  map.initial_state.assign(kDosStateRecordCount, DosStateRecord{});
  if (extended && b.size() >= kDosMapStateSize) {
    for (int i = 0; i < kDosStateRecordCount; ++i) {
      const std::size_t at = kStateRecordsAt + kStateRecordSize * static_cast<std::size_t>(i);
      DosStateRecord& r = map.initial_state[static_cast<std::size_t>(i)];
      r.word_0 = u16_at(b, at);
      r.word_2 = u16_at(b, at + 2);
      r.word_4 = u16_at(b, at + 4);
      r.word_6 = u16_at(b, at + 6);
      r.word_8 = u16_at(b, at + 8);
      std::memcpy(r.rest.data(), b.data() + at + 10, r.rest.size());
    }
  }

  map.tile_animations.fill(0xFF);
  if (extended) std::memcpy(map.tile_animations.data(), b.data() + kTileAnimationsAt, kDosTileAnimationBytes);

  for (std::size_t i = 0; i < map.rock_groups.size(); ++i) {
    const std::size_t at = kRockGroupsAt + kRockGroupSize * i;
    DosRockGroup& g = map.rock_groups[i];
    // The shift drops the low four bits: a stored 291 gives 18. The largest result, 4095, fits the
    // signed field.
    g.x = static_cast<std::int16_t>(u16_at(b, at) >> 4);
    g.y = static_cast<std::int16_t>(u16_at(b, at + 2) >> 4);
    g.attr_a = b[at + 4];
    g.attr_b = b[at + 5];
    std::memcpy(g.mask.data(), b.data() + at + 10, g.mask.size());
    // The mask is 32 rows of 4 bytes, highest bit leftmost. Byte 5 with bit 0x40 set has column
    // byte 1, row 1 and j = 1, so it marks the tile at g.x + 9, g.y + 1.
    for (std::size_t m = 0; m < g.mask.size(); ++m) {
      const std::uint8_t bits = g.mask[m];
      if (!bits) continue;
      for (int j = 0; j < 8; ++j) {
        if (!(bits & (0x80 >> j))) continue;
        map.rock_tiles.push_back({static_cast<std::int16_t>(g.x + static_cast<int>(m % 4) * 8 + j),
                                  static_cast<std::int16_t>(g.y + static_cast<int>(m / 4)),
                                  static_cast<std::uint8_t>(i)});
      }
    }
  }

  map.label_1 = read_label(b, kLabel1At);
  map.label_2 = read_label(b, kLabel2At);
  map.width = width;
  map.height = height;
  map.tile_grid.assign(b.begin() + kTileGridAt, b.begin() + kTileGridAt + kDosMapGridBytes);
  map.class_grid.assign(b.begin() + kClassGridAt, b.begin() + kClassGridAt + kDosMapGridBytes);
  find_forts(map);
  map.terrain = dos_terrain_from_label(map.label_1);

  map.tiles.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The stored grids have a stride of 128 but the output is packed to the map's width: at
      // width 100, tile (5, 2) is read from cell 261 and written to 205.
      const std::size_t cell = static_cast<std::size_t>(y) * kDosMapGridSize + static_cast<std::size_t>(x);
      const std::uint8_t a = map.tile_grid[cell];
      const std::uint8_t c = map.class_grid[cell];
      std::uint16_t tile = a;
      // Class bit 0x80 selects the upper bank: 10 becomes 266. A 93 becomes 115 on terrain 1 and
      // 349 elsewhere.
      if (c & 0x80) {
        // The fort tile and, on volcanic maps, tile 93 keep their low-bank numbers in the upper bank.
        if (a == kFortTile) tile = kFortTile;
        else if (map.terrain == 1 && a == 93) tile = 115;
        else tile = static_cast<std::uint16_t>(a + 256);
      }
      map.tiles[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = tile;
    }
  }
  map.name = map.label_1;
  map.header_byte = 0;
  return map;
}

std::optional<DosMap> read_dos_map(const std::filesystem::path& path) {
  auto bytes = read_original_file(path);
  if (!bytes) {
    log(kLogWarning, "dos map: cannot open {}", path.string());
    return std::nullopt;
  }
  Result<DosMap> map = parse_dos_map(*bytes);
  if (!map) {
    log(kLogWarning, "dos map: {}", map.error());
    return std::nullopt;
  }
  log(kLogInfo, "dos map: {} ({}, {}) {}x{} forts={} rocks={}", file_name_of(path), map->label_1, map->label_2,
      map->width, map->height, map->forts.size(), map->rock_tiles.size());
  // DosMap can't be copied, so the value is moved out of the result.
  return std::move(map).value();
}

}  // namespace vorn
