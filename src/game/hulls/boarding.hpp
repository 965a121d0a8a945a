#pragma once
// Robot groups boarding empty hulls: the leader, sent onto a boardable hull item, picks a free side
// and sends the whole group to the lead point there; each member climbs in from that point and is
// stowed off the map; once all are inside, the group becomes the hull's crew (board_apc). Unloading
// puts the robots into the leaving state, in which they step out one after another. The held-command
// logic asks whether a group is split between a hull and the ground, and aborted boardings release
// the group's holds and kill whoever was already stowed.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// DOS infantry states of a boarding robot.
inline constexpr std::uint8_t kBoardingState = 61;
inline constexpr std::uint8_t kInsideState = 62;
inline constexpr std::uint8_t kLeavingState = 64;
// The states vehicle_ride_step acts on; in any other it does nothing.
inline constexpr bool is_vehicle_ride_state(std::uint8_t action_code) {
  return action_code == kBoardingState || action_code == kInsideState || action_code == kLeavingState;
}
// The DOS item kind of a hull a group can board.
inline constexpr std::uint8_t kBoardableHullKind = 31;

// The DOS item kinds a group's move order can aim at.
bool is_orderable_kind(std::uint8_t kind);
// A valid entity whose DosItem is a boardable hull, once the match's item-kind table is loaded.
bool is_boardable_item(const Registry& registry, Entity entity);
// The item the group order of a leader points at (the lowest-slot live item whose box holds the order
// point, when its kind can be ordered onto), else null.
Entity item_at_group_order(World& world, Entity entity);
// Whether a robot of another group already sits in (or climbs into) the hull of this item slot.
bool seat_taken_by_other_group(const Registry& registry, Entity robot, std::int32_t slot);

void clear_route(Registry& registry, Entity entity);
void clear_group_order(World& world, Entity entity);
void drop_selection(World& world, Entity entity);
void drop_detour_and_temp_walk(Registry& registry, Entity entity);

// The leader's boarding approach and formation upkeep in its turn; true when it cleared the
// formation's re-form byte (a member still waits for its path).
bool board_hull_step(World& world, Entity robot);
// A member that reached the lead point starts climbing in.
void start_boarding(World& world, Entity robot);
// Boarding, riding and leaving steps of a robot in the states above; true while it is in one of them.
bool vehicle_ride_step(World& world, Entity robot);

// True when the unit's group is partly inside a hull and partly outside.
bool group_split_by_boarding(World& world, Entity unit);
void release_group_hold(World& world, Entity unit);
void release_boarding_holds(World& world, Entity unit);
// Kills every member of the unit's group that is stowed inside a hull.
void kill_stowed_members(World& world, Entity unit);

}  // namespace vorn
