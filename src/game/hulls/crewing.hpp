#pragma once
// Crewing: a robot that climbs into an abandoned hull does not ride along, it becomes the hull. The
// hull takes over the robot's actor slot, team and group; a vehicle takes the robot's health as its
// crew health and the robot goes, a gun keeps its robot parked off the map so that it can step out
// again. A whole group can board a personnel carrier: its leader crews the hull and is parked, the
// other members ride inside as its minions.
#include <cstdint>
#include <utility>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct DosVehicleStand;

// The off-map x of a parked or stowed robot.
inline constexpr std::int32_t kParkedX = 10000;

// The pixel offset from a hull item's position to the crewed hull's Transform, by DOS actor type.
struct HullOffset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};
HullOffset hull_entry_offset(std::uint8_t type_code);

// The crew health a robot brings into a hull: its health capped at the ceiling, 1 for a robot at 0
// or below (it still climbed in), the ceiling for one without Health.
std::int32_t crew_health_of(const Registry& registry, Entity robot, std::int32_t ceiling);

// The robot takes over the hull for `team`. The hull must carry DosItem, OwnerTeam and Transform;
// without them nothing happens. The robot stays: dissolve_crew (or park_crew_robot) ends the take-over.
void enter_hull(World& world, Entity robot, std::uint8_t team, Entity hull);
// Ends the take-overs of one step, pairs (robot, hull) in order: the robot leaves its group and is
// parked in a gun (with map data) or destroyed, and the hull leads a new group.
void dissolve_crew(World& world, const std::vector<std::pair<Entity, Entity>>& boarded);
// Keeps the robot off the map as the hull's crew. It must carry Robot, OwnerTeam and Transform.
void park_crew_robot(World& world, Entity robot, Entity hull);
// The group of `leader` boards the personnel carrier item `apc`.
void board_apc(World& world, Entity leader, Entity apc);
// Moves the group state of `from` to `to`; the mission group is shared, not moved.
void transfer_group(World& world, Entity from, Entity to);
// After `now` took over the actor slot of `old` during a DOS pass, keeps the rest of the pass's turn
// list in slot order: neither gets another turn of its own, and `now` gets one only when its slot
// comes after the actor whose turn it is.
void requeue_actor_turn(World& world, Entity old, Entity now);
// Takes the robot's DOS group out of the linked selection lists; a list left with one group is dissolved.
void unlink_selection_group(World& world, Entity robot);
// Takes the robot out of its group and makes it the leader of a group of its own.
void dissolve_formation(World& world, Entity robot);
// Removes the entity's member and walking orders.
void clear_minion_orders(Registry& registry, Entity entity);
// Kills a live, not dying unit with Health at once through the death system.
void kill_unit(World& world, Entity entity);
// The vehicle's look-around record, made on first use with a vehicle's look threshold.
DosVehicleStand& get_vehicle_stand(Registry& registry, Entity vehicle);

// Puts a unit at a pixel point: its position and, when it has one, its fine position.
void place_at(Registry& registry, Entity unit, std::int32_t x, std::int32_t y);

}  // namespace vorn
