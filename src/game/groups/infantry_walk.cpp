// Infantry walk orders and formation turning.
#include "game/groups/infantry_walk.hpp"

#include <utility>

#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Written to action_code by the resumed walk, the route leg and the dodge; infantry_walk_to stores
// whatever state its caller passes.
constexpr std::uint8_t kWalking = 2;

// Positions are only read here: read-only look-ups do not name the walker among the written
// positions the sighting index compares.
std::uint8_t heading_toward(const Transform& from, MapPoint to) {
  return heading_of_octant(octant_of(MapPoint{from.x, from.y}, to));
}

}  // namespace

bool reset_infantry_fire(Registry& registry, Entity unit) {
  if (!stop_infantry_fire(registry, unit)) return false;
  if (Combat* combat = registry.try_get<Combat>(unit)) combat->firing = 0;
  // Only bit 0 of held protects the target: held 2 still clears active, held 3 keeps it.
  if (CombatTarget* target = registry.try_get<CombatTarget>(unit); target != nullptr && (target->held & 1) == 0) {
    target->active = 0;
  }
  return true;
}

void infantry_walk_to(World& world, Entity e, std::int32_t x, std::int32_t y, std::uint8_t mode, std::uint8_t state) {
  Registry& r = world.registry;
  // Each record is found once: removing the walk segment and the fire record moves none of them.
  const Transform* position = std::as_const(r).try_get<Transform>(e);
  // Each look-up runs only if the one before succeeded, so a null heading below means that at
  // least one of the four records is missing, and the order is dropped before anything is written.
  Waypoint* wp = position != nullptr ? r.try_get<Waypoint>(e) : nullptr;
  DosInfantry* inf = wp != nullptr ? r.try_get<DosInfantry>(e) : nullptr;
  Heading* heading = inf != nullptr ? r.try_get<Heading>(e) : nullptr;
  if (heading == nullptr) return;
  r.remove<DosWalkSegment>(e);
  wp->x = x;
  wp->y = y;
  wp->active = 1;
  wp->mode = mode;
  inf->action_code = state;
  // This walk starts with moving at 1, while infantry_resume_walk and walk_toward_node set it to
  // 0.
  inf->moving = 1;
  reset_infantry_fire(r, e);
  const Transform at = *position;
  heading->direction = heading_toward(at, MapPoint{x, y});
  // Waypoint, state and facing are already written here; only the formation turn is skipped, for a
  // member or for a walk to the spot the robot stands on.
  if (r.all_of<Minion>(e) || (at.x == x && at.y == y)) return;
  turn_group_formation(world, e, MapPoint{at.x, at.y}, MapPoint{x, y});
  mark_stale_formation_turn(r, e);
}

void infantry_resume_walk(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry, Waypoint, Transform, Heading>(e)) return;
  if (!keeps_walk_mode(r, e)) r.get<Waypoint>(e).mode = 0;
  r.remove<DosWalkSegment>(e);
  DosInfantry& inf = r.get<DosInfantry>(e);
  inf.action_code = kWalking;
  inf.moving = 0;
  const Transform at = std::as_const(r).get<Transform>(e);
  const Waypoint& wp = r.get<Waypoint>(e);
  const MapPoint target{wp.x, wp.y};
  // A robot already on its waypoint has no direction to face, so it keeps its heading and its fire
  // record. The formation call below still runs, with equal points.
  if (target.x != at.x || target.y != at.y) {
    r.get<Heading>(e).direction = heading_toward(at, target);
    reset_infantry_fire(r, e);
  }
  face_formation_toward(world, e, MapPoint{at.x, at.y}, target);
}

void infantry_walk_next_node(World& world, Entity e, std::optional<MapPoint> point) {
  Registry& r = world.registry;
  if (!r.all_of<Transform>(e)) return;
  const Transform at = std::as_const(r).get<Transform>(e);
  const MapPoint here{at.x, at.y};
  std::optional<MapPoint> target;
  // The detour takes precedence over the route. The search moves the stored index itself, so nodes
  // equal to the robot's position are used up even when no target is found.
  if (DosDetour* detour = r.try_get<DosDetour>(e)) target = first_node_off(detour->nodes, detour->next, here);
  if (!target) {
    if (PathFollow* path = r.try_get<PathFollow>(e)) {
      target = first_node_off(path->nodes, path->next, here);
      // A route that has nodes but none left ends the call even when a point is given. The point
      // serves only when the route is empty or there is no PathFollow.
      if (!target && (!point || !path->nodes.empty())) return;
    }
  }
  if (!target) {
    if (!point || (point->x == at.x && point->y == at.y)) return;
    target = point;
  }
  walk_toward_node(world, e, *target, true);
}

void walk_toward_node(World& world, Entity e, MapPoint node, bool members_turn) {
  Registry& r = world.registry;
  if (!r.all_of<Waypoint, Heading, Transform>(e)) return;
  const Transform at = std::as_const(r).get<Transform>(e);
  Waypoint& wp = r.get<Waypoint>(e);
  wp.x = node.x;
  wp.y = node.y;
  wp.active = 1;
  if (!keeps_walk_mode(r, e)) wp.mode = 0;
  r.remove<DosWalkSegment>(e);
  if (DosInfantry* inf = r.try_get<DosInfantry>(e)) {
    inf->action_code = kWalking;
    inf->moving = 0;
  }
  r.get<Heading>(e).direction = heading_toward(at, node);
  // By now the member has its leg and facing; with members_turn false it leaves without the
  // stale-turn mark.
  if (!members_turn && r.all_of<Minion>(e)) return;
  turn_group_formation(world, e, MapPoint{at.x, at.y}, node);
  mark_stale_formation_turn(r, e);
}

void infantry_dodge_to(World& world, Entity e, std::int32_t x, std::int32_t y, std::uint8_t mode) {
  if (!is_infantry_walker(world.registry, e)) return;
  infantry_walk_to(world, e, x, y, mode, kWalking);
}

void face_formation_toward(World& world, Entity e, MapPoint from, MapPoint to) {
  Registry& r = world.registry;
  if (r.all_of<Minion>(e)) return;
  // The formation turned is that of world.turn_entity, which need not be e; e itself only gets the
  // mark. ShellDodging on e blocks the turn here, and on the leader inside turn_group_formation.
  const Entity leader = world.turn_entity;
  if (r.valid(leader) && !r.all_of<ShellDodging>(e)) turn_group_formation(world, leader, from, to);
  mark_stale_formation_turn(r, e);
}

void turn_group_formation(World& world, Entity leader, MapPoint from, MapPoint to) {
  Registry& r = world.registry;
  if (!r.valid(leader) || r.all_of<ShellDodging>(leader)) return;
  DosGroupFormation* f = r.try_get<DosGroupFormation>(leader);
  if (f == nullptr) return;
  // The DOS game turned formations on 16-bit coordinate differences.
  const MapPoint d{static_cast<std::int16_t>(to.x - from.x), static_cast<std::int16_t>(to.y - from.y)};
  // The narrowed difference decides the octant: a move of 40000 along one axis becomes -25536, so
  // the formation faces the opposite way on that axis.
  const std::uint16_t angle = formation_angle_of(octant_of(MapPoint{0, 0}, d));
  // Members lose their slots only when the angle changes, so repeated legs in the same octant
  // leave in_slot alone.
  if (f->angle != angle) {
    f->angle = angle;
    for (const Entity m : group_minions_sorted(r, leader)) {
      if (DosInfantry* inf = r.try_get<DosInfantry>(m)) inf->in_slot = 0;
    }
  }
  f = r.try_get<DosGroupFormation>(leader);
  // This also runs when the angle is unchanged. While the countdown is not 0, no re-form is
  // requested here.
  if (f->reform_countdown == 0) f->reform = 1;
}

}  // namespace vorn
