/*
 * Periodically pairs idle robots of teams 1 and 2 with things worth walking to. A pass first
 * gathers neutral hulls, flags and grenade boxes into one candidate list, along with the tiles
 * that active waypoints already lead to. It then goes through the robots in entity index order,
 * and each takes the nearest candidate it may have. A chosen tile is claimed at once, so earlier
 * robots limit what later ones can pick. Sending a robot rewrites its waypoint and, for a hull
 * with an item record, gives an item order as well.
 */
#include "game/pickups/auto_grab.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/pickup_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {

namespace {

constexpr std::uint8_t kPersonnelCarrier = 4;
constexpr std::uint8_t kWalkModeFetch = 3;

// The centre serves distance tests, the tile serves claims, and the approach point is where the
// robot is sent. An owner of 0 matches neither team, so hulls and boxes pass the ownership test
// for both.
struct Candidate {
  float centre_x = 0.0f;
  float centre_y = 0.0f;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  std::uint8_t owner = 0;
  std::uint8_t crate = 0;
  std::int32_t approach_x = 0;
  std::int32_t approach_y = 0;
  Entity hull = kNullEntity;
};

// A hull or a box at (x, y): the point a robot walks to is beside its DOS item when it has one (the
// offset by item type), else the top-left of its rounded tile.
Candidate candidate_at(const Registry& r, Entity e, std::int32_t x, std::int32_t y) {
  Candidate c;
  c.centre_x = static_cast<float>(x + 8);
  c.centre_y = static_cast<float>(y + 8);
  // Adding 8 before dividing picks the nearest tile: x = 23 gives 31 / 16 = 1, while x = 24 gives
  // 32 / 16 = 2.
  c.tile_x = (x + 8) / 16;
  c.tile_y = (y + 8) / 16;
  if (const DosItem* item = r.try_get<DosItem>(e)) {
    // An item at (100, 60) is approached at (108, 56) by default, at (112, 72) for kind 22, and at
    // (100, 60) itself for kinds 9, 10 and 28.
    std::int32_t dx = 8;
    std::int32_t dy = -4;
    if (item->kind == 9 || item->kind == 10 || item->kind == 28) {
      dx = 0;
      dy = 0;
    } else if (item->kind == 22) {
      dx = 12;
      dy = 12;
    }
    c.approach_x = item->x + dx;
    c.approach_y = item->y + dy;
  } else {
    c.approach_x = 16 * c.tile_x;
    c.approach_y = 16 * c.tile_y;
  }
  return c;
}

std::vector<Candidate> collect_candidates(Registry& r) {
  std::vector<Candidate> out;
  for (const Entity e : r.view<Transform, OwnerTeam>(exclude<Dying, Building, Flag, Robot, Projectile>)) {
    if (r.get<OwnerTeam>(e).team != 0) continue;
    const Vehicle* vehicle = r.try_get<Vehicle>(e);
    // Anything with a Vehicle record is judged by its kind alone; the Cannon test applies only to
    // entities without one.
    if (vehicle != nullptr ? vehicle->kind == kPersonnelCarrier : !r.all_of<Cannon>(e)) continue;
    const Transform& at = r.get<Transform>(e);
    Candidate c = candidate_at(r, e, at.x, at.y);
    c.hull = e;
    out.push_back(c);
  }
  // Flags of every owner are listed, since the list is shared by both teams; a robot skips its own
  // team's flags when choosing.
  for (const Entity e : r.view<Flag, OwnerTeam, TileFootprint>(exclude<Dying>)) {
    const TileFootprint& fp = r.get<TileFootprint>(e);
    Candidate c;
    c.tile_x = fp.tile_x;
    c.tile_y = fp.tile_y;
    c.centre_x = static_cast<float>(16 * c.tile_x + 8);
    c.centre_y = static_cast<float>(16 * c.tile_y + 8);
    c.owner = r.get<OwnerTeam>(e).team;
    c.approach_x = 16 * c.tile_x;
    c.approach_y = 16 * c.tile_y;
    out.push_back(c);
  }
  for (const Entity e : r.view<GrenadeBox, Transform>()) {
    const Transform& at = r.get<Transform>(e);
    Candidate c = candidate_at(r, e, at.x, at.y);
    c.crate = 1;
    out.push_back(c);
  }
  return out;
}

// Tiles some unit is already walking to; membership only.
std::unordered_set<std::uint32_t> walked_to_tiles(Registry& r) {
  std::unordered_set<std::uint32_t> claimed;
  if (const Storage<Waypoint>* waypoints = r.find_storage<Waypoint>()) {
    for (const Waypoint& w : std::as_const(*waypoints).components()) {
      if (w.active == 1) claimed.insert(grab_tile_key(w.x / 16, w.y / 16));
    }
  }
  return claimed;
}

std::vector<Entity> idle_leader_candidates(Registry& r) {
  std::vector<Entity> robots;
  for (const Entity e : r.view<Robot, Transform, OwnerTeam, Waypoint, CombatTarget>(exclude<Dying, Minion>)) {
    robots.push_back(e);
  }
  // Robots claim tiles in this order, so sorting by index keeps the outcome independent of storage
  // order.
  std::sort(robots.begin(), robots.end(), [](Entity a, Entity b) { return entity_index(a) < entity_index(b); });
  return robots;
}

// Reads its records with unchecked gets, so the caller must first make sure the robot still has
// them.
bool is_idle(const Registry& r, Entity robot) {
  const std::uint8_t team = r.get<OwnerTeam>(robot).team;
  if (team != 1 && team != 2) return false;
  if ((r.get<Waypoint>(robot).active & 1) != 0 || (r.get<CombatTarget>(robot).active & 1) != 0) return false;
  if (r.all_of<DosInfantry>(robot)) return false;
  const PathBlock* block = r.try_get<PathBlock>(robot);
  return block == nullptr || block->seconds <= 0.0f;
}

// The vision byte of the robot's ROBOTS.DAT record when the robot moves the DOS way; -1 when it
// measures its reach in pixels instead.
std::int32_t vision_of(const Registry& r, Entity robot) {
  const MoveSpeed* speed = r.try_get<MoveSpeed>(robot);
  if (speed == nullptr || speed->dos_speed == 0) return -1;
  const std::int32_t k = robot_dat_record(r.get<Robot>(robot).kind);
  const auto& records = current_robots_dat.robots;
  // A kind without a record also falls back to the pixel range.
  if (k < 0 || static_cast<std::size_t>(k) >= records.size()) return -1;
  return records[static_cast<std::size_t>(k)].stat_vis;
}

void send_robot(World& world, Entity robot, const Candidate& c) {
  Registry& r = world.registry;
  // Cancelling comes before the waypoint is looked up and written, so the new target is not
  // exposed to the cancel.
  cancel_move_orders(world, robot);
  if (Waypoint* w = r.try_get<Waypoint>(robot)) {
    w->x = c.approach_x;
    w->y = c.approach_y;
    w->active = 1;
    w->mode = kWalkModeFetch;
  }
  if (c.hull != kNullEntity && r.valid(c.hull) && r.all_of<DosItem>(c.hull)) set_item_order(r, robot, c.hull);
}

}  // namespace

// Returns the smallest n from 1 up with n * (n + 1) > q, which is the square root of q rounded to
// nearest. For dx = 50, dy = -20 the units are 6 and -3, q is 45, and since 42 <= 45 < 56 the
// result is 7. Below the cutoff the result never exceeds 32, then it jumps to 48.
std::int32_t grab_vision_distance(float dx, float dy) {
  // Whole pixels, then 8-pixel units rounded toward minus infinity.
  const std::int32_t ux = static_cast<std::int32_t>(dx) >> 3;
  const std::int32_t uy = static_cast<std::int32_t>(dy) >> 3;
  const std::int64_t q = static_cast<std::int64_t>(ux) * ux + static_cast<std::int64_t>(uy) * uy;
  if (q >= 1024) return 48;
  std::int32_t n = 1;
  while (static_cast<std::int64_t>(n) * (n + 1) <= q) ++n;
  return n;
}

void run_auto_grab_pass(World& world, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  Registry& r = world.registry;
  AutoGrabCadence& cadence = r.ctx().emplace<AutoGrabCadence>();
  cadence.elapsed += dt;
  if (cadence.elapsed < sim_settings().gameplay.auto_grab_tick) return;
  // Overshoot is dropped, not carried over: with a tick of 1.0 and steps of 0.4, a scan comes
  // every third step.
  cadence.elapsed = 0.0f;
  const float range = sim_settings().gameplay.auto_grab_range;

  register_abandoned_hulls(world);
  const std::vector<Candidate> candidates = collect_candidates(r);
  if (candidates.empty()) return;
  std::unordered_set<std::uint32_t> claimed = walked_to_tiles(r);

  for (const Entity robot : idle_leader_candidates(r)) {
    // The robot list was copied before anyone was sent, so each entry is checked again.
    if (!r.valid(robot) || !r.all_of<Robot, Transform, OwnerTeam, Waypoint, CombatTarget>(robot)) continue;
    if (!is_idle(r, robot)) continue;
    const Transform at = r.get<Transform>(robot);
    const std::uint8_t team = r.get<OwnerTeam>(robot).team;
    const bool can_take = unit_can_take_grenades(r, robot);
    const bool boxes_allowed = can_take && group_grenade_count(world, robot) <= 0;
    const std::int32_t vision = vision_of(r, robot);
    // Half the vision is a reach in 8-pixel units: vision 15 gives 7.5, so distance 7 passes and 8
    // does not. The pixel range is squared to compare without a square root.
    float limit = vision >= 0 ? static_cast<float>(vision) / 2.0f : range * range;
    const Candidate* choice = nullptr;
    for (const Candidate& c : candidates) {
      if (c.owner == team || (c.crate != 0 && !boxes_allowed)) continue;
      if (claimed.contains(grab_tile_key(c.tile_x, c.tile_y))) continue;
      const float dx = c.centre_x - static_cast<float>(at.x + 8);
      const float dy = c.centre_y - static_cast<float>(at.y + 8);
      if (vision < 0) {
        const float s = dx * dx + dy * dy;
        // Strict, so the first of equally near candidates wins and one exactly at the range is
        // left out.
        if (s < limit) {
          choice = &c;
          limit = s;
        }
      } else {
        const std::int32_t n = grab_vision_distance(dx, dy);
        // Here ties go to the later candidate, so at equal distance a box beats a flag and a flag
        // beats a hull. As the distance is at least 1, a vision below 2 reaches nothing.
        if (static_cast<float>(n) <= limit) {
          choice = &c;
          limit = static_cast<float>(n);
        }
      }
    }
    if (choice == nullptr) continue;
    claimed.insert(grab_tile_key(choice->tile_x, choice->tile_y));
    send_robot(world, robot, *choice);
  }
}

}  // namespace vorn
