/*
 * Keeps a squad's grenades as separate stocks on its robots and answers who may throw from which
 * stock. A crate pickup finds the robot's map tile, looks for a crate entity close by, shares its
 * count over the members listed by group_members and then removes the crate, restoring the map
 * byte under it where the item kind calls for that. DosGrenadeCarrier is the state that ties these
 * together: once a crate was shared out, each member lives on its own share and borrowing from the
 * leader ends.
 */
#include "game/groups/grenade_stock.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/groups/group_orders.hpp"
#include "game/movement/tile_terrain.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kShareCap = 127;
constexpr std::int32_t kCrateReach = 15;
// Item-kind flags: 4 the map byte under the item comes back when it goes, 2 it does not.
constexpr std::uint8_t kRestoresMap = 4;
constexpr std::uint8_t kKeepsMap = 2;

// The restore flag wins over everything else. Kinds 71 to 77 keep the map byte even without the
// keep flag, and a kind with no table row has flags 0, so outside that range its byte is restored.
bool crate_keeps_map(std::uint8_t kind) {
  const std::optional<DosObjectKindRow> row = dos_unit_frame_row(kind);
  const std::uint8_t flags = row ? row->flags : 0;
  if ((flags & kRestoresMap) != 0) return false;
  return (kind >= 71 && kind <= 77) || (flags & kKeepsMap) != 0;
}

}  // namespace

Entity grenade_stock_holder(const World& world, Entity robot) {
  const Registry& r = world.registry;
  if (!r.valid(robot) || !r.all_of<Robot>(robot)) return kNullEntity;
  if (const Grenades* own = r.try_get<Grenades>(robot); own != nullptr && own->stock > 0) return robot;
  // A robot that was handed its own share never draws from its leader again.
  if (r.all_of<DosGrenadeCarrier>(robot)) return kNullEntity;
  const Minion* minion = r.try_get<Minion>(robot);
  // A leader marked as carrier holds a personal share, which followers may not use even if they
  // hold none themselves.
  if (minion == nullptr || !r.valid(minion->leader) || r.all_of<DosGrenadeCarrier>(minion->leader)) return kNullEntity;
  const Grenades* stock = r.try_get<Grenades>(minion->leader);
  return stock != nullptr && stock->stock > 0 ? minion->leader : kNullEntity;
}

std::int32_t group_grenade_count(const World& world, Entity entity) {
  const Registry& r = world.registry;
  std::vector<Entity> members;
  group_members(members, r, entity);
  std::int32_t sum = 0;
  for (const Entity m : members) {
    if (const Grenades* g = r.try_get<Grenades>(m)) sum += g->stock;
  }
  return sum;
}

bool has_grenades(const World& world, Entity unit) {
  const Registry& r = world.registry;
  if (!r.valid(unit)) return false;
  if (unit_can_break_rock(r, unit)) return true;
  // A robot that is no minion answers for its whole squad, so it can report grenades that just a
  // follower holds. A follower is judged by the stock it could throw from itself.
  if (r.all_of<Robot>(unit) && !r.all_of<Minion>(unit)) return group_grenade_count(world, unit) > 0;
  return grenade_stock_holder(world, unit) != kNullEntity;
}

bool distribute_grenades(World& world, Entity entity, std::int32_t count) {
  Registry& r = world.registry;
  std::vector<Entity> members;
  group_members(members, r, entity);
  // One grenade left anywhere in the squad refuses the crate, so replacing the Grenades records
  // below loses no stock.
  if (count < 1 || members.empty() || group_grenade_count(world, entity) != 0) return false;
  const auto n = static_cast<std::int32_t>(members.size());
  const std::int32_t share = count / n;
  const std::int32_t rest = count - share * n;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Ten grenades over three members give a share of 3 and a rest of 1, so the first member takes
    // 4 and the others 3. Two over three give 2, 0 and 0, and the members with 0 still become
    // carriers. Whatever exceeds the cap of 127 is lost.
    const std::int32_t take = share + (i == 0 ? rest : 0);
    r.emplace_or_replace<Grenades>(members[i], Grenades{std::min(take, kShareCap)});
    if (!r.all_of<DosGrenadeCarrier>(members[i])) r.emplace<DosGrenadeCarrier>(members[i]);
  }
  return true;
}

void pick_up_grenade_crate(World& world, Entity robot) {
  if (is_native_mode(world)) return;
  Registry& r = world.registry;
  // Every robot asks this at the start of each turn and almost none stands on a crate tile: one
  // read-only look-up settles it.
  const Transform* found = r.valid(robot) ? std::as_const(r).try_get<Transform>(robot) : nullptr;
  if (found == nullptr) return;
  const Transform at = *found;
  // Adding 8 rounds to the nearest tile: x = 23 gives column 1 and x = 24 gives column 2. The
  // shift rounds down, so x = -9 gives -1 and is rejected below.
  const std::int32_t tx = (at.x + 8) >> 4;
  const std::int32_t ty = (at.y + 8) >> 4;
  if (tx < 0 || ty < 0 || static_cast<std::uint32_t>(tx) >= world.dos_map_width ||
      static_cast<std::uint32_t>(ty) >= world.dos_map_height) {
    return;
  }
  const std::size_t cell = static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx);
  if (cell >= world.dos_map.size() || (world.dos_map[cell] & 0x7F) != kCrateTileClass) return;
  if (!unit_can_take_grenades(r, robot)) return;

  Entity crate = kNullEntity;
  // Takes the first crate met within 15 pixels on both axes, which need not be the nearest one.
  for (const Entity c : r.view<DosGrenadeCrate, Transform>()) {
    const Transform p = r.get<Transform>(c);
    if (std::abs(p.x - at.x) <= kCrateReach && std::abs(p.y - at.y) <= kCrateReach) {
      crate = c;
      break;
    }
  }
  if (crate == kNullEntity) return;
  // A refused share-out leaves the crate and its tile as they are, so a later turn can try again.
  if (!distribute_grenades(world, robot, r.get<DosGrenadeCrate>(crate).count)) return;
  // The item record belongs to the crate, so the saved byte has to be written back before the
  // crate is destroyed.
  if (const DosItem* item = r.try_get<DosItem>(crate); item != nullptr && !crate_keeps_map(item->kind)) {
    set_dos_map_byte(world, item->x / 16, item->y / 16, item->saved_map[0]);
  }
  r.destroy(crate);
}

void set_dos_map_byte(World& world, std::int32_t tile_x, std::int32_t tile_y, std::uint8_t value) {
  if (tile_x < 0 || tile_y < 0 || is_native_mode(world)) return;
  if (static_cast<std::uint32_t>(tile_x) >= world.dos_map_width ||
      static_cast<std::uint32_t>(tile_y) >= world.dos_map_height) {
    return;
  }
  const std::size_t at = static_cast<std::size_t>(tile_y) * world.dos_map_width + static_cast<std::size_t>(tile_x);
  if (at >= world.dos_map.size()) return;
  write_dos_map_byte(world, at, value);
  // The walk cost follows the low seven bits, while the map byte keeps all eight.
  set_tile_nav_cost(world, tile_x, tile_y, nav_cost_of_class(static_cast<std::uint8_t>(value & 0x7F)));
}

}  // namespace vorn
