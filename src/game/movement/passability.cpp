/*
 * Decides which terrain classes a unit may enter, as tables indexed by class where 0 is open and
 * 255 blocked. A unit's move class picks a base table, its team, vehicle kind and combat flags
 * adjust it, and unit_nav_grid applies the result to the map bytes and then lays rocks over it. In
 * native mode the world's ready-made grids are copied instead. build_leg_passability works from
 * separate tables, for one direction and the class stood on.
 */
#include "game/movement/passability.hpp"

#include <initializer_list>
#include <utility>

#include "ecs/registry.hpp"
#include "game/groups/group_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using Ranges = std::initializer_list<std::pair<int, int>>;

// Both ends of a range are blocked and classes outside the ranges stay open: {1, 6} blocks 1
// through 6 and leaves 0 open.
PassTable table_of(Ranges blocked) {
  PassTable t{};
  for (const auto& [lo, hi] : blocked) {
    for (int c = lo; c <= hi; ++c) t[static_cast<std::size_t>(c)] = 255;
  }
  return t;
}

// Indexed by move class. Rows 3 and 4 differ only in 47 to 50 and 56 to 58, which row 4 leaves
// open.
const PassTable kUnitTables[5] = {
    table_of({{1, 6}, {11, 19}, {24, 25}, {28, 29}, {31, 34}, {40, 40}, {43, 43}, {46, 50}, {52, 52}, {56, 58}}),
    table_of({{11, 16}, {19, 19}, {24, 25}, {29, 29}, {31, 34}, {40, 40}, {43, 43}, {47, 50}, {52, 52}, {56, 58}}),
    table_of({{9, 9}, {11, 16}, {19, 19}, {24, 25}, {27, 27}, {29, 29}, {31, 32}, {37, 40}, {42, 43}, {47, 50},
              {52, 52}, {56, 58}}),
    table_of({{1, 6}, {9, 9}, {11, 19}, {24, 25}, {27, 29}, {31, 32}, {37, 40}, {42, 43}, {46, 50}, {52, 52},
              {56, 58}}),
    table_of({{1, 6}, {9, 9}, {11, 19}, {24, 25}, {27, 29}, {31, 32}, {37, 40}, {42, 43}, {46, 46}, {52, 52}}),
};

// The leg tables list nothing above 59, so classes 62 to 66 start open and are closed case by case
// in build_leg_passability.
const PassTable kLegInfantry = table_of({{0, 6}, {11, 19}, {24, 25}, {28, 29}, {31, 32}, {40, 40}, {43, 43},
                                         {45, 50}, {52, 58}});
const PassTable kLegCrane = table_of({{0, 6}, {9, 9}, {11, 19}, {24, 25}, {28, 29}, {31, 33}, {38, 40}, {42, 43},
                                      {45, 46}, {52, 55}, {59, 59}});
const PassTable kLegVehicle = table_of({{0, 6}, {9, 9}, {11, 19}, {24, 25}, {28, 29}, {31, 33}, {38, 40}, {42, 43},
                                        {45, 50}, {52, 58}});

}  // namespace

// Gives 0 for anything without a Vehicle and otherwise 2, 3 or 4, never 1.
std::int32_t vehicle_move_class(const World& world, Entity unit) {
  const Registry& r = world.registry;
  const Vehicle* v = r.try_get<Vehicle>(unit);
  if (v == nullptr) return 0;
  switch (v->kind) {
    case 1:
    case 2:
    case 3:
    case 5:
      return 2;
    case 4: {
      const Driver* d = r.try_get<Driver>(unit);
      // Kind 4 gets class 2 only while its driver's state is 3; a missing driver counts as any
      // other state.
      return d != nullptr && d->state == 3 ? 2 : 3;
    }
    case 6:
      return 4;
    default:
      return 3;
  }
}

PassTable base_passability_table(std::int32_t move_class, std::uint8_t terrain_switch) {
  const std::int32_t row = move_class < 0 ? 0 : (move_class > 4 ? 4 : move_class);
  PassTable t = kUnitTables[row];
  // Only the value 1 counts here, while build_leg_passability reacts to any nonzero switch.
  if (row == 0 && terrain_switch == 1) {
    for (int c : {9, 38, 39, 42}) t[static_cast<std::size_t>(c)] = 255;
  }
  return t;
}

PassTable unit_passability_table(const World& world, Entity unit, bool with_exceptions) {
  const Registry& r = world.registry;
  const std::int32_t move_class = vehicle_move_class(world, unit);
  if (!with_exceptions) return base_passability_table(move_class, world.volcanic_terrain);
  return unit_passability_table(world, unit, move_class, r.try_get<Vehicle>(unit), r.try_get<OwnerTeam>(unit),
                                r.all_of<Robot>(unit));
}

PassTable unit_passability_table(const World& world, Entity unit, std::int32_t move_class, const Vehicle* vehicle,
                                 const OwnerTeam* team, bool robot) {
  PassTable t = base_passability_table(move_class, world.volcanic_terrain);
  // Both are closed before the team's own class is opened, so the order matters. Team 1 opens 24
  // and team 2 opens 25; teams 3 and 4 open 26 and 27 and keep 24 and 25 closed.
  t[24] = 255;
  t[25] = 255;
  if (team != nullptr && team->team >= 1 && team->team <= 4) t[static_cast<std::size_t>(23 + team->team)] = 0;
  // Later rules override earlier ones for class 28: kind 4 closes it even when its driver gives it
  // move class 2, and a robot whose combat flags equal exactly 1 opens it whatever its move class.
  t[28] = move_class == 1 || move_class == 2 ? 0 : 255;
  if (vehicle != nullptr && vehicle->kind == 4) t[28] = 255;
  if (robot) {
    if (const Combat* c = world.registry.try_get<Combat>(unit); c != nullptr && c->flags == 1) t[28] = 0;
  }
  t[66] = 255;
  return t;
}

NavGrid unit_nav_grid(const World& world, Entity unit, bool rock_aware) {
  const Registry& r = world.registry;
  if (is_native_mode(world)) {
    const Grenades* g = r.try_get<Grenades>(unit);
    const bool grenades = g != nullptr && g->stock > 0;
    // The rock grid needs a grenade in stock and must have been filled; otherwise the plain grid
    // is used.
    return rock_aware && grenades && !world.nav_grid_rock.cost.empty() ? world.nav_grid_rock : world.nav_grid;
  }
  NavGrid grid;
  grid.width = world.nav_grid.width;
  grid.height = world.nav_grid.height;
  // Starting blocked means that tiles beyond the map and classes outside the table's range stay
  // closed without further checks.
  grid.cost.assign(static_cast<std::size_t>(grid.width) * grid.height, kNavBlocked);
  const PassTable table = unit_passability_table(world, unit, true);
  for (std::uint32_t y = 0; y < grid.height; ++y) {
    for (std::uint32_t x = 0; x < grid.width; ++x) {
      if (x >= world.dos_map_width || y >= world.dos_map_height) continue;
      // The top bit is not part of the class: a byte of 151 reads as class 23.
      const std::uint8_t c = world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + x] & 0x7F;
      if (c < kTerrainClassCount && table[c] == 0) grid.cost[static_cast<std::size_t>(y) * grid.width + x] = kNavOpen;
    }
  }
  const std::int32_t move_class = vehicle_move_class(world, unit);
  // Written after the terrain, so it replaces the terrain's answer in both directions: a rock can
  // open a blocked tile as well as close an open one.
  const std::int16_t rock_cost = rock_aware && (move_class == 1 || move_class == 2) ? kNavOpen : kNavBlocked;
  if (const Storage<Rock>* rocks = r.find_storage<Rock>()) {
    for (std::size_t i = 0; i < rocks->size(); ++i) {
      const Entity e = rocks->entities()[i];
      const Rock& rock = rocks->components()[i];
      if (rock.record >= 0 || r.all_of<Dying>(e)) continue;
      // A rock covers three tiles downward from its own: one at (5, 7) sets rows 7, 8 and 9 of
      // column 5, less those outside the grid.
      for (int dy = 0; dy < 3; ++dy) {
        const int x = rock.tile_x;
        const int y = rock.tile_y + dy;
        if (grid.inside(x, y)) grid.cost[static_cast<std::size_t>(y) * grid.width + x] = rock_cost;
      }
    }
  }
  return grid;
}

void build_leg_passability(PassTable& out, std::int32_t move_class, std::int32_t team_index, std::int32_t direction,
                           std::int32_t stand_class, std::uint8_t terrain_switch, std::uint8_t gate_flags) {
  const bool foot = move_class == 0 || move_class == 1;
  out = foot ? kLegInfantry : (move_class == 4 ? kLegCrane : kLegVehicle);
  // Masking wraps the direction, so 8 becomes 0 and -1 becomes 7. Directions 2 and 6 are neither
  // north nor south.
  const std::int32_t d = direction & 7;
  const bool north = d == 7 || d == 0 || d == 1;
  const bool south = d == 3 || d == 4 || d == 5;
  if (foot && terrain_switch != 0) {
    out[9] = 255;
    out[40] = 255;
  }
  if (foot && south) out[31] = 0;
  if (team_index >= 0 && team_index <= 3) {
    // The team index counts from 0 here. An even team's own class stays open only northward, an
    // odd team's only southward: heading 4 closes 64 for team 2 but leaves 63 open for team 1.
    const bool own_gate_closed = (team_index % 2 == 0) ? !north : !south;
    if (own_gate_closed) out[static_cast<std::size_t>(62 + team_index)] = 255;
    // Sideways, each flagged gate closes; otherwise bits 0 and 2 matter only southward and bits 1
    // and 3 only northward.
    if (d == 2 || d == 6) {
      for (int k = 0; k < 4; ++k) {
        if ((gate_flags >> k) & 1) out[static_cast<std::size_t>(62 + k)] = 255;
      }
    } else {
      if (south && (gate_flags & 1)) out[62] = 255;
      if (south && (gate_flags & 4)) out[64] = 255;
      if (north && (gate_flags & 2)) out[63] = 255;
      if (north && (gate_flags & 8)) {
        out[65] = 255;
        out[66] = 255;
      }
    }
  }
  if (foot || north) out[66] = 255;
  const std::int32_t c = stand_class;
  // Done last so that the class stood on, and its counterparts higher up, are open whatever the
  // rules above closed. Class 10 opens 10, 55, 63, 64 and 65. The upper limits keep the index at
  // 66 or below.
  if (c >= 0 && c < kTerrainClassCount) {
    out[static_cast<std::size_t>(c)] = 0;
    if (c <= 21) out[static_cast<std::size_t>(c + 45)] = 0;
    if (c <= 13) out[static_cast<std::size_t>(c + 53)] = 0;
    if (c <= 12) out[static_cast<std::size_t>(c + 54)] = 0;
    if (c <= 11) out[static_cast<std::size_t>(c + 55)] = 0;
  }
}

std::uint8_t dos_gate_flags(const World& world) {
  const DosMissionEnd* end = world.registry.ctx().find<DosMissionEnd>();
  if (end == nullptr || end->team < 1 || end->team > 4) return 0;
  // At most one bit is set: team 3 gives 4, the bit that build_leg_passability ties to class 64.
  return static_cast<std::uint8_t>(1u << (end->team - 1));
}

}  // namespace vorn
