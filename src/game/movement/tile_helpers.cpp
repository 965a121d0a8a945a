/*
 * Answers tile and unit questions for movement, and turns or tidies a unit's components when its
 * walk changes. In native mode the helpers that read DOS terrain classes return at once: the
 * anchor keeps its tile, while the class-66 and line tests say false. A false line test there
 * therefore says nothing about the terrain.
 */
#include "game/movement/tile_helpers.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/log.hpp"
#include "ecs/registry.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/groups/infantry_walk.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/movement/walk_seams.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn {

TileCoord rock_anchor_tile(TileCoord tile, std::int32_t, const World& world) {
  if (is_native_mode(world)) return tile;
  const auto is18 = [&](std::int32_t row) { return dos_tile_class(world, tile.column, row) == 18; };
  if (!is18(tile.row) && !is18(tile.row + 1)) return tile;
  // The scan goes down before it goes up because the given tile may sit just above the run. With
  // class 18 on rows 5 to 7, both row 4 and row 6 reach b = 7, then r = 5, and return row 4.
  std::int32_t b = tile.row;
  while (b < 127 && is18(b + 1)) ++b;
  std::int32_t r = b;
  while (r > 0 && is18(r - 1)) --r;
  return TileCoord{tile.column, r - 1};
}

bool is_gun_vehicle(const Registry& registry, Entity unit) {
  const Vehicle* v = registry.try_get<Vehicle>(unit);
  if (v == nullptr) return false;
  return v->kind == 1 || v->kind == 2 || v->kind == 3 || v->kind == 5 ||
         (v->kind == 4 && apc_has_rocket_crew(registry, unit));
}

bool near_class66_tile(const World& world, std::int32_t index) {
  if (is_native_mode(world)) return false;
  // Index 300 is column 44, row 2. Neighbours past the map edge read as class -1, so they never
  // match or wrap into another row.
  const std::int32_t column = index & 0x7F;
  const std::int32_t row = index >> 7;
  for (std::int32_t y = row - 1; y <= row; ++y) {
    for (std::int32_t x = column - 1; x <= column + 1; ++x) {
      if (dos_tile_class(world, x, y) == 66) return true;
    }
  }
  return false;
}

bool tile_line_clear(MapPoint from, MapPoint to, const TileLineContext& c) {
  if (is_native_mode(c.world)) return false;
  std::int32_t x = (from.x + 8) & ~15;
  std::int32_t y = (from.y + 8) & ~15;
  const std::int32_t dx = ((to.x + 8) & ~15) - x;
  const std::int32_t dy = ((to.y + 8) & ~15) - y;
  const std::int32_t sx = dx < 1 ? -1 : 1;
  const std::int32_t sy = dy < 0 ? -1 : 1;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const std::int32_t major = std::max(std::abs(dx), std::abs(dy));
  const std::int32_t minor = std::min(std::abs(dx), std::abs(dy));
  // The error term spreads the minor steps over the major ones. From (0, 0) to (32, 16) it starts
  // at 16 and y moves on every second pixel, so the tiles tested are (0, 0), (1, 1) and (2, 1).
  // Both spans are multiples of 16, so the last test falls on the end tile.
  std::int32_t error = major / 2;
  std::int32_t remaining = major;
  for (;;) {
    const std::int32_t tx = (x + 8) >> 4;
    const std::int32_t ty = (y + 8) >> 4;
    if (tx < 0 || ty < 0) return false;
    std::int32_t cls = dos_tile_class(c.world, tx, ty);
    // A tile outside the DOS map becomes 255, which the limit of 66 rejects before the class can
    // index the table.
    if (cls < 0) cls = 255;
    if (!c.grid.inside(tx, ty) || c.grid.cost_at(tx, ty) == 0 || cls > 66 ||
        c.table[static_cast<std::size_t>(cls)] != 0) {
      return false;
    }
    if (remaining == 0) return true;
    const std::int32_t step = std::min(remaining, 16);
    for (std::int32_t i = 0; i < step; ++i) {
      if (x_major) {
        x += sx;
      } else {
        y += sy;
      }
      if (error < minor) {
        if (x_major) {
          y += sy;
        } else {
          x += sx;
        }
        error += major;
      }
      error -= minor;
    }
    remaining -= step;
  }
}

void stop_shell_dodge(Registry& r, Entity e) { r.remove<ShellDodging, DosWalkSegment>(e); }

void drop_path_components(Registry& r, Entity e) { r.remove<PathFollow, DosDetour>(e); }

void walk_on(World& world, Entity e, MapPoint destination, MapPoint origin) {
  Registry& r = world.registry;
  if (is_native_mode(world) || !is_infantry_or_vehicle(r, e)) return;
  if (origin.x == destination.x && origin.y == destination.y) return;
  if (Heading* h = r.try_get<Heading>(e)) h->direction = heading_of_octant(octant_of(origin, destination));
  // Without this record update_slide_facing returns early, so an old slide cannot later overwrite
  // the heading just set.
  if (r.all_of<Vehicle>(e)) r.remove<DosVehicleSlideFacing>(e);
  if (!r.all_of<Minion>(e)) turn_group_formation(world, e, origin, destination);
}

bool tile_held_by_stopped_unit(const Registry& r, std::int32_t column, std::int32_t row, Entity unit) {
  const Storage<Transform>* transforms = r.find_storage<Transform>();
  const Storage<Waypoint>* waypoints = r.find_storage<Waypoint>();
  if (transforms == nullptr || waypoints == nullptr) return false;
  // A match needs both components, so walking the shorter list gives the same answer with fewer
  // look-ups.
  const bool by_waypoint = waypoints->size() < transforms->size();
  const std::vector<Entity>& packed = by_waypoint ? waypoints->entities() : transforms->entities();
  for (std::size_t i = packed.size(); i-- > 0;) {
    const Entity e = packed[i];
    if (e == unit || !transforms->contains(e) || !waypoints->contains(e) || r.all_of<Dying>(e)) continue;
    if (!r.any_of<Robot, Vehicle>(e) || waypoints->get(e).active != 0) continue;
    const Transform& t = transforms->get(e);
    // The unit counts for the tile under its position plus 8 pixels: x = 39 is column 2, x = 40 is
    // column 3.
    if ((t.x + 8) / 16 == column && (t.y + 8) / 16 == row) return true;
  }
  return false;
}

void log_bump_limit(std::uint32_t entity, std::uint32_t limit) {
  log(kLogWarning, "bump limit: entity {} gave up after {} attempts", entity, limit);
}

}  // namespace vorn
