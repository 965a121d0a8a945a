#pragma once
// The path-request service of the DOS pass: one posted request at a time, picked in actor-slot order
// after the last one served, is fed to the World's wall search one step per pass; its result
// becomes a detour or a road route, or, when there is no way, point fire at the rock in the way, a
// step to the tile edge or a halt.
#include <cstdint>
#include <optional>
#include <vector>

#include "ecs/entity.hpp"
#include "game/movement/passability.hpp"
#include "world/dos_state.hpp"

namespace vorn {

class Registry;
struct World;

void service_path_request(World& world);

// Alive, not dying, with PathPending, Waypoint, Transform and DosActorSlot, and either walking to
// its waypoint or infantry or a vehicle.
bool path_request_serviceable(const Registry& registry, Entity entity);
bool has_flag_run_or_item_order(const Registry& registry, Entity entity);
// The unit has nothing to head for: its search runs without a goal.
bool path_request_is_idle(const Registry& registry, Entity entity);
// Where the unit's search aims: its requested point, the item or flag it heads for, a minion's
// leader; none when the unit is idle.
std::optional<WallSearchPoint> path_request_goal(const Registry& registry, Entity entity);
// The cells of the unit's rock-aware grid (`unit_nav_grid` with its flag 1), answered cell by cell
// instead of building the whole grid every pass the service runs.
class UnitNavCells {
 public:
  UnitNavCells(const World& world, Entity unit, const PassTable& terrain);
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool inside(std::int32_t column, std::int32_t row) const {
    return column >= 0 && row >= 0 && column < width && row < height;
  }
  std::int16_t cost_at(std::int32_t column, std::int32_t row) const;

 private:
  const World& world_;
  const PassTable& terrain_;
  const NavGrid* legacy_ = nullptr;    // a map without DOS data: the World's own grid
  std::vector<std::int32_t> rock_cells_;  // sorted
  std::int16_t rock_cost_ = 0;
};

// The pixel point's tile is off the grid or the map, above class 66, closed to the unit, or open
// by class but closed in its grid.
bool cell_blocked_at(const UnitNavCells& grid, const World& world, const PassTable& terrain, std::int32_t x,
                     std::int32_t y);

// The terrain the wall search reads for one unit: its grid, its table and, for the route check,
// the leg tables of its straight walks.
class UnitSearchCells final : public WallSearchTerrain {
 public:
  UnitSearchCells(const World& world, const UnitNavCells& grid, const PassTable& terrain, std::int32_t move_class,
                  std::int32_t team_index);
  std::int32_t cell_class(std::int32_t column, std::int32_t row) const override;
  bool walk_arrives(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x, std::int32_t to_y) const override;

 private:
  const World& world_;
  const UnitNavCells& grid_;
  const PassTable& terrain_;
  std::int32_t move_class_;
  std::int32_t team_index_;
  std::uint8_t gate_flags_;
};

}  // namespace vorn
