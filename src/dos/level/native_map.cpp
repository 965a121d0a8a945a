/*
 * Converts a map document to and from its file form, stores it on disk and draws the part a camera
 * sees. The file is a 60-byte header, then 8 bytes per zone, 14 per object and 2 per tile, in that
 * order. The parser and the encoder each spell out this layout, so a change to one needs the same
 * change in the other. save_map checks the document before encoding it, while load_map leaves all
 * checks of the content to the parser. The self-test sends one small map through both.
 */
#include "dos/level/native_map.hpp"

#include <algorithm>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/byte_reader.hpp"
#include "core/log.hpp"
#include "dos/files/original_file_io.hpp"
#include "dos/graphics/terrain_palette.hpp"

namespace vorn {

const char* native_map_error_text(NativeMapError error) {
  switch (error) {
    case NativeMapError::file_open_failed: return "file open failed";
    case NativeMapError::truncated_data: return "truncated data";
    case NativeMapError::invalid_map_dimensions: return "invalid map dimensions";
    case NativeMapError::inconsistent_tile_count: return "inconsistent tile count";
    case NativeMapError::unknown_terrain_id: return "unknown terrain id";
    case NativeMapError::too_many_entries: return "too many zones or objects";
  }
  return "?";
}

namespace {

// The low byte goes first whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Stops at the first error and returns it in place of the map, so a half-filled map never gets
// out. Bytes after the last tile are ignored.
NativeMapResult parse_native_map(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length < kNativeMapHeaderSize) return NativeMapError::truncated_data;
  // This reader sees only the 60 header bytes. The lists are walked by a second reader over the
  // whole input.
  ByteReader header(bytes, kNativeMapHeaderSize);
  NativeMap map;
  header.u16(map.width);
  header.u16(map.height);
  if (map.width == 0 || map.height == 0) return NativeMapError::invalid_map_dimensions;
  map.terrain = bytes[57];
  if (map.terrain > 4) return NativeMapError::unknown_terrain_id;
  map.name = text_at({bytes, kNativeMapHeaderSize}, 4, kNativeMapNameField);
  map.header_byte = bytes[54];
  std::uint16_t objects = 0, zones = 0;
  // The object count is at 55 and the zone count at 58, with the terrain byte between them. The
  // lists themselves come in the other order, zones first.
  header.seek(55);
  header.u16(objects);
  header.seek(58);
  header.u16(zones);

  ByteReader in(bytes, length);
  in.seek(kNativeMapHeaderSize);
  // Each list is checked whole against what is left before anything is allocated for it.
  if (!in.has(8ull * zones)) return NativeMapError::truncated_data;
  map.zones.resize(zones);
  for (NativeMapZone& z : map.zones) {
    in.i16(z.x);
    in.i16(z.y);
    in.i16(z.w);
    in.i16(z.h);
  }
  if (!in.has(14ull * objects)) return NativeMapError::truncated_data;
  map.objects.resize(objects);
  for (NativeMapObject& o : map.objects) {
    in.u16(o.x);
    in.u16(o.y);
    in.u8(o.attr0);
    in.u8(o.attr1);
    in.u8(o.attr2);
    in.u8(o.attr3);
    in.u16(o.attr_word);
    in.i32(o.value);
  }
  // The cast comes before the product because 65535 x 65535 does not fit a 32-bit int. The next
  // line halves the bytes left instead of doubling the tile count, so a single odd byte at the end
  // does no harm.
  const std::uint64_t tiles = static_cast<std::uint64_t>(map.width) * map.height;
  if (in.remaining() / 2 < tiles) return NativeMapError::truncated_data;
  map.tiles.resize(tiles);
  for (std::uint16_t& t : map.tiles) in.u16(t);
  if (in.failed() || header.failed()) return NativeMapError::truncated_data;
  return map;
}

NativeMapResult load_map(const std::filesystem::path& path) {
  const auto bytes = read_original_file(path);
  if (!bytes) return NativeMapError::file_open_failed;
  return parse_native_map(bytes->data(), bytes->size());
}

std::vector<std::uint8_t> encode_native_map(const NativeMap& map) {
  std::vector<std::uint8_t> out;
  // This is the exact final size: the self-test map takes 60 + 16 + 28 + 1536 = 1640 bytes.
  out.reserve(kNativeMapHeaderSize + 8 * map.zones.size() + 14 * map.objects.size() + 2 * map.tiles.size());
  put16(out, map.width);
  put16(out, map.height);
  // Stopping at 49 characters leaves at least one 0 byte in the field once it is padded.
  // "selftest" fills bytes 4 to 11, and the resize below writes zeros from 12 to 53.
  const std::size_t name_len = std::min<std::size_t>(map.name.size(), kNativeMapNameField - 1);
  out.insert(out.end(), map.name.begin(), map.name.begin() + static_cast<std::ptrdiff_t>(name_len));
  out.resize(4 + kNativeMapNameField, 0);
  out.push_back(map.header_byte);
  // The cast would wrap a count above 65535, so a caller that skips save_map must check the list
  // sizes itself.
  put16(out, static_cast<std::uint16_t>(map.objects.size()));
  out.push_back(map.terrain);
  put16(out, static_cast<std::uint16_t>(map.zones.size()));
  for (const NativeMapZone& z : map.zones) {
    put16(out, static_cast<std::uint16_t>(z.x));
    put16(out, static_cast<std::uint16_t>(z.y));
    put16(out, static_cast<std::uint16_t>(z.w));
    put16(out, static_cast<std::uint16_t>(z.h));
  }
  for (const NativeMapObject& o : map.objects) {
    put16(out, o.x);
    put16(out, o.y);
    out.push_back(o.attr0);
    out.push_back(o.attr1);
    out.push_back(o.attr2);
    out.push_back(o.attr3);
    put16(out, o.attr_word);
    put32(out, static_cast<std::uint32_t>(o.value));
  }
  for (std::uint16_t t : map.tiles) put16(out, t);
  return out;
}

NativeMapSave save_map(const NativeMap& map, const std::filesystem::path& path) {
  if (map.width == 0 || map.height == 0) return {NativeMapError::invalid_map_dimensions, false};
  if (map.tiles.size() != static_cast<std::size_t>(map.width) * map.height) {
    return {NativeMapError::inconsistent_tile_count, false};
  }
  if (map.zones.size() > 0xFFFF || map.objects.size() > 0xFFFF) return {NativeMapError::too_many_entries, false};
  const std::vector<std::uint8_t> bytes = encode_native_map(map);
  // A failure while writing is also reported as file_open_failed.
  if (!write_file_atomic(path, std::span<const std::uint8_t>(bytes)).ok()) return {NativeMapError::file_open_failed, false};
  // Once ok is true the error value means nothing, so callers test ok first.
  return {NativeMapError::file_open_failed, true};
}

void draw_native_map_tiles(SDL_Renderer* renderer, const NativeMap& map, const TerrainPalette& atlas,
                           const MapCamera& camera) {
  if (!renderer || !atlas.texture || map.tiles.empty()) return;
  // 64-bit sums: a camera near the i32 limits must not wrap.
  const std::int64_t x = camera.x, y = camera.y;
  // Pixels become tile indices, clamped to the map: a camera at x = 40 with w = 320 covers columns
  // 2 to 22. A camera wholly past the right or bottom edge gets a first index above the last and
  // draws nothing.
  const std::int64_t first_col = std::max<std::int64_t>(0, x / 16);
  const std::int64_t last_col = std::min<std::int64_t>((x + camera.w) / 16, map.width - 1);
  const std::int64_t first_row = std::max<std::int64_t>(0, y / 16);
  const std::int64_t last_row = std::min<std::int64_t>((y + camera.h) / 16, map.height - 1);
  if (first_row > last_row || first_col > last_col) return;
  for (std::int64_t row = first_row; row <= last_row; ++row) {
    for (std::int64_t col = first_col; col <= last_col; ++col) {
      const std::size_t cell = static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(col);
      if (cell >= map.tiles.size()) return;  // a document whose tiles fall short of its size
      const int tile = map.tiles[cell];
      // Numbers beyond the atlas wrap round: with 100 tiles, tile 250 shows tile 50. The test
      // avoids a division by zero when the count is 0.
      const int index = atlas.tile_count > 0 ? tile % atlas.tile_count : 0;
      SDL_Rect src;
      // In an atlas of 20 columns, index 45 lies in column 5 of row 2, at pixel (80, 32). Without
      // a column count the atlas is taken as one long row.
      if (atlas.columns > 0) {
        src = {(index % atlas.columns) * 16, (index / atlas.columns) * 16, 16, 16};
      } else {
        src = {index * 16, 0, 16, 16};
      }
      // The camera is subtracted in integers, before the change to float, so positions far into a
      // large map stay exact. Column 2 with the camera at 40 lands at -8, partly off the left
      // edge.
      const SDL_FRect dst{static_cast<float>(col * 16 - x), static_cast<float>(row * 16 - y), 16.0f, 16.0f};
      SDL_RenderCopyF(renderer, atlas.texture, &src, &dst);
    }
  }
}

bool run_map_selftest() {
  NativeMap map;
  map.name = "selftest";
  map.width = 32;
  map.height = 24;
  map.header_byte = 4;
  map.terrain = 0;
  map.tiles.assign(32 * 24, 42);
  // The four corners differ from the fill value 42, so a shifted or cut tile list shows up in the
  // comparison.
  map.tiles[0] = 1;
  map.tiles[31] = 2;
  map.tiles[23 * 32] = 3;
  map.tiles[23 * 32 + 31] = 4;
  map.zones = {{1, 1, 5, 5}, {20, 10, 6, 6}};
  map.objects = {{3, 4, 1, 2, 0, 3, 0, 100}, {25, 12, 2, 4, 2, 255, 0, 75}};

  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) {
    log(kLogError, "selftest: temp_directory_path failed: {}", ec.message());
    return false;
  }
  const std::filesystem::path path = dir / "vorn_map_selftest.map";
  const NativeMapSave saved = save_map(map, path);
  if (!saved.ok) {
    log(kLogError, "selftest: save_map failed: {}", native_map_error_text(saved.error));
    return false;
  }
  NativeMapResult loaded = load_map(path);
  // Removed before the result is examined, so the file does not stay behind when loading or
  // comparing fails.
  std::filesystem::remove(path, ec);
  if (const auto* error = std::get_if<NativeMapError>(&loaded)) {
    log(kLogError, "selftest: load_map failed: {}", native_map_error_text(*error));
    return false;
  }
  // The comparison covers the name too, which works because "selftest" is below the 49-character
  // limit.
  if (!(std::get<NativeMap>(loaded) == map)) {
    log(kLogError, "selftest: round-trip produced different data");
    return false;
  }
  log(kLogInfo, "Map selftest passed ({}x{}, {} zones, {} objects)", map.width, map.height, map.zones.size(),
      map.objects.size());
  return true;
}

}  // namespace vorn
