#pragma once
// Walk orders of an infantry robot and the turning of its group's formation: a robot gets its
// Waypoint, DOS state and facing here; the DOS pass does the walking. A leader's formation turns
// with the way the group moves, and every turn sends the members back into their slots.
#include <cstdint>
#include <optional>
#include <vector>

#include "ecs/entity.hpp"
#include "game/groups/group_records.hpp"
#include "world/components/simulation_components.hpp"

namespace vorn {

class Registry;
struct World;

// Walks the robot to (x, y) with a walk mode and DOS state (2 walking, 7 the last step into a
// formation slot). Needs Waypoint, Transform, DosInfantry and Heading.
void infantry_walk_to(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t mode,
                      std::uint8_t state);
// DOS state 2 toward the unit's current Waypoint.
void infantry_resume_walk(World& world, Entity unit);
// The next leg of the robot's detour or route, or a walk to the point when neither has one left.
void infantry_walk_next_node(World& world, Entity unit, std::optional<MapPoint> point);
// A walking infantry robot sidesteps to (x, y) with the walk mode; anything else is left alone.
void infantry_dodge_to(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t mode);
// Turns the formation of the leader whose DOS turn runs toward the move from `from` to `to`.
void face_formation_toward(World& world, Entity unit, MapPoint from, MapPoint to);
// Turns the leader's formation toward the move and, when its re-form countdown has run out, asks
// the members to re-take their slots.
void turn_group_formation(World& world, Entity leader, MapPoint from, MapPoint to);

// The first node from the index on that differs from the position, the index left on it; none (the
// index past the end) when every remaining node is the position.
template <typename Index>
std::optional<MapPoint> first_node_off(const std::vector<PathNode>& nodes, Index& next, MapPoint at) {
  while (next < nodes.size()) {
    const PathNode& n = nodes[static_cast<std::size_t>(next)];
    if (n.x != at.x || n.y != at.y) return MapPoint{n.x, n.y};
    ++next;
  }
  return std::nullopt;
}
// A leg toward a detour or route node: Waypoint, keep-run rule, state 2, facing; the formation
// turns for a leader, and for a member too when `members_turn` (a member has no formation record,
// so only its stale-turn mark differs).
void walk_toward_node(World& world, Entity unit, MapPoint node, bool members_turn);

// Removes DosInfantryFire; when there was one, the robot's fire byte and (unless held) its target's
// active byte are cleared as well. True when a fire record was removed.
bool reset_infantry_fire(Registry& registry, Entity unit);

}  // namespace vorn
