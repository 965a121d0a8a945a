#pragma once
// The engine's own map document: name, size in tiles, terrain set, zones, objects and one 16-bit
// tile number per tile; its file form (little-endian, no magic), tile drawing from a terrain
// atlas, and the start-up round-trip self-test.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/sdl.hpp"

namespace vorn {

class TerrainPalette;

struct NativeMapZone {
  std::int16_t x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const NativeMapZone&, const NativeMapZone&) = default;
};

struct NativeMapObject {
  std::uint16_t x = 0, y = 0;
  std::uint8_t attr0 = 0, attr1 = 0, attr2 = 0, attr3 = 0;
  std::uint16_t attr_word = 0;
  std::int32_t value = 0;
  friend bool operator==(const NativeMapObject&, const NativeMapObject&) = default;
};

struct NativeMap {
  std::string name;  // the file keeps at most 49 characters
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t header_byte = 0;  // carried and compared, read by nothing else
  std::uint8_t terrain = 0;      // 0 desert, 1 volcanic, 2 arctic, 3 jungle, 4 city
  std::vector<NativeMapZone> zones;
  std::vector<NativeMapObject> objects;
  std::vector<std::uint16_t> tiles;  // row-major, width × height
  friend bool operator==(const NativeMap&, const NativeMap&) = default;
};

enum class NativeMapError : int {
  file_open_failed = 0,
  truncated_data = 1,
  invalid_map_dimensions = 2,
  inconsistent_tile_count = 3,
  unknown_terrain_id = 4,
  // The counts are 16 bits wide: a longer list would be written with a wrapped count.
  too_many_entries = 5,
};

const char* native_map_error_text(NativeMapError error);

inline constexpr std::size_t kNativeMapHeaderSize = 60;
inline constexpr std::size_t kNativeMapNameField = 50;

using NativeMapResult = std::variant<NativeMap, NativeMapError>;

NativeMapResult parse_native_map(const std::uint8_t* bytes, std::size_t length);
NativeMapResult load_map(const std::filesystem::path& path);

struct NativeMapSave {
  NativeMapError error = NativeMapError::file_open_failed;
  bool ok = false;
};
// Validates first, so an invalid document never touches an existing file; the file is replaced
// atomically.
NativeMapSave save_map(const NativeMap& map, const std::filesystem::path& path);
// The file bytes of a valid document (no validation).
std::vector<std::uint8_t> encode_native_map(const NativeMap& map);

struct MapCamera {
  std::int32_t x = 0, y = 0, w = 0, h = 0;  // map pixels
};
// Draws the tiles the camera touches from the palette's atlas.
void draw_native_map_tiles(SDL_Renderer* renderer, const NativeMap& map, const TerrainPalette& atlas,
                           const MapCamera& camera);

// Saves a 32×24 map to the temporary folder, reads it back and compares; logs the outcome.
bool run_map_selftest();

}  // namespace vorn
