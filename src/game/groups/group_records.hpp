#pragma once
// Who leads a group, its member lists, the 8-way direction rule, the small record setters of the
// infantry steps, and the unit queries the order and fire steps share. Everything is safe to call
// on any entity; a missing component gives the "none" answer.
#include <cstdint>
#include <span>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct Waypoint;
struct Heading;
struct DosGroupFormation;
struct Combat;
struct CombatTarget;
struct FineLocation;
struct Minion;

struct MapPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Octant code D from one point to another: 0 north, clockwise to 7 north-west, y growing down. A
// zero vector gives 5. Heading = (D + 6) & 7; D = (Heading + 2) & 7.
std::uint8_t octant_of(MapPoint from, MapPoint to);
// The formation angle of an octant code, 1024 per turn: north 0, east 768, south 512, west 256.
constexpr std::uint16_t formation_angle_of(std::uint8_t octant) {
  return static_cast<std::uint16_t>((-static_cast<std::int32_t>(octant) * 128) & 0x380);
}
constexpr std::uint8_t heading_of_octant(std::uint8_t octant) { return static_cast<std::uint8_t>((octant + 6) & 7); }
constexpr std::uint8_t octant_of_heading(std::uint8_t heading) { return static_cast<std::uint8_t>((heading + 2) & 7); }

bool is_minion(const Registry& registry, Entity entity);
// A minion's leader while it is valid, else null; any other entity is its own leader.
Entity group_leader_of(const Registry& registry, Entity entity);
// The same for a caller already holding the entity's Minion record (null when it has none).
Entity group_leader_of(const Registry& registry, Entity entity, const Minion* minion);
// The living minions of a leader by member number, ties by entity value.
std::vector<Entity> group_minions_sorted(const Registry& registry, Entity leader);
// The same answered from a list of every group's members kept in the registry, made again only
// after a Minion or Dying record was added, removed or handed out for writing.
std::vector<Entity> group_minions_sorted(Registry& registry, Entity leader);
// The same kept list without a copy: valid until a Minion or Dying record is next added, removed
// or handed out for writing.
std::span<const Entity> kept_group_minions(Registry& registry, Entity leader);
// The leader followed by its sorted minions; an entity without a valid leader alone.
std::vector<Entity> group_list(const Registry& registry, Entity entity);

Waypoint* waypoint_of(Registry& registry, Entity entity);
Heading* heading_of(Registry& registry, Entity entity);
DosGroupFormation* formation_of(Registry& registry, Entity entity);
Combat* combat_of(Registry& registry, Entity entity);
FineLocation* fine_location_of(Registry& registry, Entity entity);
DosGroupFormation* leader_formation_of(Registry& registry, Entity entity);

bool has_walk_components(const Registry& registry, Entity entity);
bool is_infantry_walker(const Registry& registry, Entity entity);
bool is_walker(const Registry& registry, Entity entity);
// The keep-run rule: a new leg keeps the Waypoint mode only for these units.
bool keeps_walk_mode(const Registry& registry, Entity entity);

bool has_item_order(const Registry& registry, Entity entity);
void set_item_order(Registry& registry, Entity entity, Entity target);
bool drop_item_order(Registry& registry, Entity entity);
void set_attack_order(Registry& registry, Entity entity, std::int32_t target);
void set_pending_dispatch(Registry& registry, Entity entity, std::uint8_t route_kind, std::uint8_t move_now);
void mark_stale_formation_turn(Registry& registry, Entity entity);
bool stop_infantry_fire(Registry& registry, Entity entity);

// 2 x (integer range >> 3): twice the weapon range in 8-pixel steps; 0 without Combat.
std::int32_t weapon_reach(const Registry& registry, Entity entity);
// The DOS item slot of the entity's item, -1 when invalid or none.
std::int32_t item_slot_of(const Registry& registry, Entity entity);

// The terrain class under a unit (tile ((x + 5) >> 4, (y + 11) >> 4)); -1 off the grid or without
// a DOS map.
std::int32_t unit_terrain_class(const World& world, Entity entity);
// Classes 9, 38, 39 and 42 take no standing pose; without a class every spot allows poses.
bool blocks_pose(std::int32_t terrain_class);

// --- queries the order and fire steps share ---

// The entity's CombatTarget, added when missing.
CombatTarget& combat_target_of(Registry& registry, Entity entity);
bool has_combat_target(const Registry& registry, Entity entity);
bool is_infantry(const Registry& registry, Entity entity);
bool is_infantry_or_vehicle(const Registry& registry, Entity entity);
void set_resume_order(Registry& registry, Entity unit, std::int32_t x, std::int32_t y);
// The living entity without Minion whose DOS group number is n, or null; the lowest entity value
// wins when two claim the number.
Entity group_leader_by_index(const Registry& registry, std::uint8_t n);
// Whether the team is computer-controlled: its byte of the team control, or, without team control
// or for a team outside 0..7, team 2 alone.
bool is_ai_team(const Registry& registry, int team);
bool is_dying_or_item(const Registry& registry, Entity entity);

}  // namespace vorn
