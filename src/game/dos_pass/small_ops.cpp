/*
 * Gives the DOS pass its small shared helpers, which keep no state of their own and work on the
 * registry or world handed in. The two map probes turn pixels into 16-pixel cells of a 128-column
 * linear grid, then check the result against the real map size before the class byte is read.
 * Missing components are ordinary input here: each entity helper has an answer for them or does
 * nothing.
 */
#include "game/dos_pass/small_ops.hpp"

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {

// The target stays while alert time is left, the action code is 8 or the weapon state is 5 or 19.
// A missing timer, infantry or fire record holds nothing back.
void release_squad_target(Registry& r, Entity e) {
  // Read only until the target is let go: most squads keep theirs, and a writable look-up counts a
  // write that makes the readers watching these records look again.
  const Registry& cr = r;
  const SquadCombat* squad = cr.try_get<SquadCombat>(e);
  if (squad == nullptr || squad->target == kNullEntity) return;
  if (const SquadTimers* timers = cr.try_get<SquadTimers>(e); timers != nullptr && timers->alert > 0.0f) return;
  if (const DosInfantry* infantry = cr.try_get<DosInfantry>(e); infantry != nullptr && infantry->action_code == 8) return;
  if (const DosInfantryFire* fire = cr.try_get<DosInfantryFire>(e);
      fire != nullptr && (fire->weapon_state == 5 || fire->weapon_state == 19)) {
    return;
  }
  r.get<SquadCombat>(e).target = kNullEntity;
}

// The group order is read from the leader but the waypoint from the unit itself, so a member with
// no walk of its own is still busy while its leader has an order. Only bit 0 of active counts.
bool is_free_for_orders(const Registry& r, Entity e) {
  const Entity leader = group_leader_or_self(r, e);
  if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(leader); order != nullptr && order->kind != 0) return false;
  const Waypoint* w = r.try_get<Waypoint>(e);
  return w == nullptr || (w->active & 1) == 0;
}

namespace {

bool cell_inside(const World& world, std::int64_t column, std::int64_t row) {
  return column >= 0 && row >= 0 && column < static_cast<std::int64_t>(world.dos_map_width) &&
         row < static_cast<std::int64_t>(world.dos_map_height);
}

std::uint8_t class_of_cell(const World& world, std::int64_t column, std::int64_t row) {
  // Does no bounds check, so callers must test the cell first. The mask drops the top bit: a byte
  // of 151 reads as class 23.
  return world.dos_map[static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column)] & 0x7F;
}

bool class_matches(std::uint8_t c, int mode) {
  if (mode == 1) return (c >= 1 && c <= 6) || c == 18 || c == 23;
  return c == 23;
}

}  // namespace

std::uint8_t dos_terrain_class_at(const World& world, std::uint16_t x, std::uint16_t y) {
  if (is_native_mode(world)) return 0;
  const std::uint32_t column = (x >> 4) & 127u;
  if (column >= world.dos_map_width) return 0;
  // Cells past column 127 carry into the row: x 2064, y 32 gives cell 129, so column 1 and row 2 +
  // 1 = 3.
  const std::uint32_t row = (((static_cast<std::uint32_t>(y) * 8u) & 0x7FF80u) + ((x >> 4) & 0xFFFu)) >> 7;
  if (row >= world.dos_map_height) return 0;
  return class_of_cell(world, column, row);
}

TerrainCell find_adjacent_terrain_cell(std::uint16_t x, std::uint16_t y, const World& world, int mode) {
  if (is_native_mode(world)) return {};
  // The subtraction wraps in 16 bits, so x below 4 lands in column 127, 31 rows further down.
  const std::uint32_t shifted_x = (static_cast<std::uint32_t>(x) - 4u) & 0xFFFFu;
  // The linear cell index, 128 to a row: x 20, y 26 gives 256 + 1 = 257, which is column 1, row 2.
  const std::int64_t g =
      static_cast<std::int64_t>(((static_cast<std::uint32_t>(y) * 8u + 48u) & 0x7FF80u) + shifted_x / 16u);
  const std::int64_t c = (shifted_x >> 4) & 127;
  const std::int64_t r = g >> 7;
  auto try_cell = [&](std::int64_t column, std::int64_t row, TerrainCell& out) {
    if (!cell_inside(world, column, row)) return false;
    const std::uint8_t k = class_of_cell(world, column, row);
    if (!class_matches(k, mode)) return false;
    out = TerrainCell{static_cast<std::int32_t>(column), static_cast<std::int32_t>(row), k};
    return true;
  };
  TerrainCell found;
  const bool centre_column = c < static_cast<std::int64_t>(world.dos_map_width);
  if (centre_column && try_cell(c, r, found)) return found;
  // At index 0 there is no left neighbour, and the shift gives row -1. With the centre one column
  // past the map's edge, this probe can still match the last column.
  if (((g - 1) >> 7) >= 0 && try_cell((g - 1) & 127, (g - 1) >> 7, found)) return found;
  if (try_cell((g + 1) & 127, (g + 1) >> 7, found)) return found;
  // Up and down share the centre's column, so they would be off the map too.
  if (!centre_column) return {};
  if (r - 1 >= 0 && try_cell(c, r - 1, found)) return found;
  if (try_cell(c, r + 1, found)) return found;
  return {};
}

std::uint16_t dos_random_upto20(World& world, std::uint32_t trace_id, std::uint16_t low) {
  // Drawn before the range check, so the stream advances even when the result is fixed at 20.
  const std::uint16_t state = dos_rng_next(world, trace_id);
  // At low 20 the divisor 65535 / 1 + 1 wraps to 0 in 16 bits; the only value in range is 20.
  if (low >= 20) return 20;
  // Rounding the divisor up keeps the result at 20 or below: low 10 gives 5957 + 1 = 5958, and the
  // largest state, 65535, yields 10 + 10.
  const auto d = static_cast<std::uint16_t>(65535u / (21u - low) + 1u);
  return static_cast<std::uint16_t>(low + state / d);
}

// Diagonals need exactly equal distances: (3, -2) gives 64, (3, -3) gives 32. A zero offset falls
// through to 96.
std::uint8_t heading256_of(std::int32_t dx, std::int32_t dy) {
  const auto ax = static_cast<std::uint16_t>(dx < 0 ? -dx : dx);
  const auto ay = static_cast<std::uint16_t>(dy < 0 ? -dy : dy);
  if (ay < ax) return dx < 0 ? 192 : 64;
  if (ax < ay) return dy < 0 ? 0 : 128;
  if (dx < 0) return dy < 0 ? 224 : 160;
  return dy < 0 ? 32 : 96;
}

void reset_dos_actor_turns(Registry& registry) {
  if (DosActorTurns* turns = registry.ctx().find<DosActorTurns>()) turns->turns = nullptr;
}

void rest_pose(Registry& registry, Entity entity) {
  if (Animation* a = registry.try_get<Animation>(entity)) *a = Animation{0, 0, 1, 0, 0.0f, 1.0f / 17.5f};
}

bool route_finished(const Registry& registry, Entity entity) {
  const PathFollow* path = registry.try_get<PathFollow>(entity);
  // An empty route counts as finished, since next is then never below the size.
  return path == nullptr || path->next >= path->nodes.size();
}

}  // namespace vorn
