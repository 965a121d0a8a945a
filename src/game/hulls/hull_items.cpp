#include "game/hulls/hull_items.hpp"

#include <optional>

#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

std::int32_t dos_tile_byte(const World& world, std::int32_t tile_x, std::int32_t tile_y) {
  if (is_native_mode(world) || tile_x < 0 || tile_y < 0) return -1;
  if (static_cast<std::uint32_t>(tile_x) >= world.dos_map_width ||
      static_cast<std::uint32_t>(tile_y) >= world.dos_map_height) {
    return -1;
  }
  const std::uint8_t byte =
      world.dos_map[static_cast<std::size_t>(tile_y) * world.dos_map_width + static_cast<std::size_t>(tile_x)];
  // A flag pole stands on its footprint's origin tile: no hull may be left there.
  const Storage<Flag>* flags = world.registry.find_storage<Flag>();
  const Storage<TileFootprint>* prints = world.registry.find_storage<TileFootprint>();
  const Storage<Dying>* dying = world.registry.find_storage<Dying>();
  if (flags != nullptr && prints != nullptr) {
    for (const Entity e : flags->entities()) {
      if (!prints->contains(e) || (dying != nullptr && dying->contains(e))) continue;
      const TileFootprint& f = prints->get(e);
      if (f.tile_x == tile_x && f.tile_y == tile_y) return (byte & 0x80) | 35;
    }
  }
  return byte;
}

bool passes_hull_spot_test(std::int32_t byte) {
  if (byte == -1) return true;
  return (byte & 0x77) == 0 || (byte & 0x7F) == 7 || (byte & 0x7F) == 10 || (byte & 0x7F) == 59 ||
         (byte & 0x7E) == 22;
}

std::int32_t dos_item_hit_size(std::int32_t type_code) {
  static constexpr std::int32_t kSizes[4] = {8, 16, 24, 0};
  const std::optional<DosObjectKindRow> row = dos_unit_frame_row(type_code);
  return row ? kSizes[row->flags & 3] : 8;
}

void register_abandoned_hulls(World& /*world*/) {}

void explode_items_at(World& /*world*/, std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*damage*/,
                      std::int32_t /*debris_team*/, std::int32_t /*blast_team*/, bool /*force*/,
                      bool /*keep_terrain*/) {}

}  // namespace vorn
