// A unit whose walk the terrain blocked looks at what blocks it. On a DOS map with rock terrain a gun
// vehicle fires at the tile and a robot may throw at it; otherwise the rock in the way is looked up,
// and on a map without DOS data a unit carrying grenades attacks it and resumes its walk afterwards.
// Whatever is left goes on to the blocked-move handling with the rock found.
#include <cmath>

#include "ecs/registry.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {


std::int32_t axis_sign(float d) { return d > 0.5f ? 1 : (d < -0.5f ? -1 : 0); }

// On a map with rock terrain: fire at the blocked tile. True when the unit took a fire order.
bool fire_at_blocked_tile(ActorTurn& turn, std::int32_t tile, std::int32_t terrain_class) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  if (is_gun_vehicle(r, e) && gun_vehicle_fires_at(terrain_class) && !r.any_of<Minion, ShellDodging>(e)) {
    order_vehicle_point_fire(world, e, static_cast<std::uint32_t>(tile));
    if (DosWalkSegment* segment = r.try_get<DosWalkSegment>(e)) {
      // The steps of this tick are given back: the vehicle stays where it was.
      const Transform& at = r.get<Transform>(e);
      segment->current_x = at.x;
      segment->current_y = at.y;
      segment->steps_left += turn.walk.steps_taken;
    }
    if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->bumps = 0;
    return true;
  }
  if (order_robot_point_fire(world, e, static_cast<std::uint32_t>(tile), terrain_class)) {
    r.remove<DosWalkSegment>(e);
    if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->bumps = 0;
    if (Velocity* velocity = r.try_get<Velocity>(e)) *velocity = Velocity{};
    return true;
  }
  return false;
}

// A map without DOS data: the rock at the new tiles, then beside a diagonal step, then one tile
// ahead along the motion.
Entity legacy_rock_in_the_way(const ActorTurn& turn) {
  const World& world = turn.world;
  const std::int32_t n = turn_vehicle(turn) != nullptr ? 2 : 1;
  const std::int32_t ox = (static_cast<std::int32_t>(turn.fine->x) + 8) / 16;
  const std::int32_t oy = (static_cast<std::int32_t>(turn.fine->y) + 8) / 16;
  const std::int32_t nx = (static_cast<std::int32_t>(turn.walk.proposed_x) + 8) / 16;
  const std::int32_t ny = (static_cast<std::int32_t>(turn.walk.proposed_y) + 8) / 16;
  Entity rock = rock_in_box(world, nx, ny, n);
  if (rock == kNullEntity && nx != ox && ny != oy) {
    rock = rock_in_box(world, nx, oy, n);
    if (rock == kNullEntity) rock = rock_in_box(world, ox, ny, n);
  }
  if (rock == kNullEntity && (std::fabs(turn.walk.dx) > 0.5f || std::fabs(turn.walk.dy) > 0.5f)) {
    rock = rock_in_box(world, ox + axis_sign(turn.walk.dx), oy + axis_sign(turn.walk.dy), n);
  }
  return rock;
}

// A grenade carrier attacks the rock and keeps its destination to come back to.
void attack_rock(ActorTurn& turn, Entity rock) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  CombatTarget& target = combat_target_of(r, e);
  target.target = rock;
  target.active = 1;
  target.held = 0;
  target.engaged = 0;
  Waypoint& wp = r.get<Waypoint>(e);
  MapPoint resume{wp.x, wp.y};
  if (const PathFollow* path = r.try_get<PathFollow>(e); path != nullptr && !path->nodes.empty()) {
    resume = MapPoint{path->nodes.back().x, path->nodes.back().y};
  }
  set_resume_order(r, e, resume.x, resume.y);
  Waypoint& waypoint = r.get<Waypoint>(e);
  waypoint.active = 0;
  waypoint.bumps = 0;
  r.remove<DosWalkSegment>(e);
  if (Velocity* velocity = r.try_get<Velocity>(e)) *velocity = Velocity{};
}

}  // namespace

TurnFlow rocks_in_the_way(ActorTurn& turn) {
  if (turn.walk.skip || !turn.walk.walked || !turn.walk.blocked) return TurnFlow::kContinue;
  World& world = turn.world;
  Registry& r = turn.registry;
  turn.walk.rock = kNullEntity;
  if (turn.dos_pass) {
    const std::int32_t tile = turn.walk.blocked_x ? turn.walk.x_tile : turn.walk.y_tile;
    const TileCoord at{tile & 127, tile >> 7};
    const std::int32_t terrain_class = dos_tile_class(world, at.column, at.row);
    const bool rock_terrain = r.ctx().find<DosRockTerrain>() != nullptr;
    if (rock_terrain && fire_at_blocked_tile(turn, tile, terrain_class)) return TurnFlow::kEnd;
    if (is_rock_column_class(terrain_class)) {
      if (rock_terrain) {
        const TileCoord anchor = rock_anchor_tile(at, terrain_class, world);
        turn.walk.rock = first_live_rock(world, [&anchor](const Rock& rock) {
          return rock.tile_x == anchor.column && rock.tile_y == anchor.row;
        });
      } else {
        turn.walk.rock = rock_in_box(world, at.column, at.row, 1);
      }
    }
    return TurnFlow::kContinue;
  }
  if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
  const Entity rock = legacy_rock_in_the_way(turn);
  turn.walk.rock = rock;
  if (rock != kNullEntity && has_grenades(world, turn.actor)) {
    attack_rock(turn, rock);
    return TurnFlow::kEnd;
  }
  return TurnFlow::kContinue;
}

}  // namespace vorn
