// The engine map file parser on any bytes: it returns a map or an error, never crashes, and a map
// it accepts encodes back to the bytes it came from (up to the ignored tail and name padding).
// fuzz-links: vorn_dos
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "dos/level/native_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::NativeMapResult r = vorn::parse_native_map(data, size);
  if (const auto* map = std::get_if<vorn::NativeMap>(&r)) {
    if (map->tiles.size() != static_cast<std::size_t>(map->width) * map->height) std::abort();
    const std::vector<std::uint8_t> again = vorn::encode_native_map(*map);
    if (again.size() > size) std::abort();
    vorn::NativeMapResult back = vorn::parse_native_map(again.data(), again.size());
    const auto* second = std::get_if<vorn::NativeMap>(&back);
    if (!second || second->tiles != map->tiles || second->zones != map->zones || second->objects != map->objects) {
      std::abort();
    }
  }
  return 0;
}
