// An infantry robot's attack on a building at the DOS pace: it keeps its attack point, checks that
// its weapon can reach the ground there, and then fires (its squad joining in), hands the attack to
// a member with a grenade, walks to the point, or gives up.
#include "game/combat/building_attack.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/approach_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/tile_line.hpp"
#include "game/combat/vehicle_weapons.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/tile_helpers.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Tables that list fewer classes than this are filled up with 0. In a ground table that means the
// weapon can do nothing there, but in a blocker table it means the flame passes.
constexpr std::size_t kClasses = 67;
using GroundTable = std::array<std::uint8_t, kClasses>;

// A flamer on ground it can only reach with a grenade.
constexpr std::uint8_t kGrenadeGround = 2;
constexpr std::uint8_t kPointAttackCode = 251;  // -5: an attack order pending
// Counted down once per call of acquire_infantry_target, so the robot sits out ten calls before it
// tries again.
constexpr std::uint8_t kHandOverWait = 10;

// What the weapon can do at the attack point's cell, by terrain class: 0 nothing; for a flamer 1
// flame, 2 only a grenade, 3 either.
constexpr GroundTable kFlamerGround = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0,
                                       0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr GroundTable kFlamerGrenadeGround = {0, 2, 2, 2, 2, 2, 2, 0, 1, 0, 0, 2, 2, 2, 2, 2, 3, 0, 2, 0,
                                              0, 0, 0, 0, 0, 0, 3, 3, 3, 0, 0, 3, 3, 3, 3, 0, 0, 1, 0, 0,
                                              0, 0, 0, 3, 3, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr GroundTable kWeaponGround = {0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0,
                                       1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 1};
// What stops a flame inside a building's hit box; elsewhere the terrain heights do.
constexpr GroundTable kBuildingFlameBlockers = {0, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 1, 0, 0, 0,
                                                0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1};


// The table is picked once, by where the target point lies, and then used for the whole line.
// Adding 8 before the shift takes the tile under the middle of a 16-pixel cell: 30 gives tile 2,
// not 1. A terrain class outside the table stops the flame.
bool flame_line_clear(World& world, std::int32_t ax, std::int32_t ay, std::int32_t px, std::int32_t py) {
  const GroundTable& blockers = point_in_building_box(world, px, py) ? kBuildingFlameBlockers : kTerrainHeight;
  return tile_line_clear((ax + 8) >> 4, (ay + 8) >> 4, (px + 8) >> 4, (py + 8) >> 4,
                         [&](std::int32_t x, std::int32_t y) {
                           const int c = dos_tile_class(world, x, y);
                           return c >= 0 && c < static_cast<int>(kClasses) && blockers[static_cast<std::size_t>(c)] == 0;
                         });
}

void empty_path(Registry& r, Entity e) {
  if (PathFollow* path = r.try_get<PathFollow>(e)) {
    path->nodes.clear();
    path->next = 0;
  }
}

void hold_fire_pose(Registry& r, Entity a, const DosAttackPoint& point) {
  face_target(r, point, a);
  if (Combat* c = r.try_get<Combat>(a)) c->firing = 1;
}

// Stops the robot's walk, loads the fire record and, for a leader, points the squad at the same
// building. A minion returns before the squad part, so orders do not spread from member to member.
void open_fire(World& world, Entity a, Entity building, const DosAttackPoint& point, bool flamer) {
  Registry& r = world.registry;
  clear_detour_orders(r, a);
  empty_path(r, a);
  DosInfantryFire fire;
  fire.weapon_state = flamer ? kFlamerState : kMissileState;
  fire.countdown = static_cast<std::int8_t>(flamer ? 1 : 20);
  fire.aim_x = point.x;
  fire.aim_y = point.y;
  fire.point_fire = 1;
  set_infantry_fire(r, a, fire);
  r.get<DosInfantry>(a).action_code = fire.weapon_state;
  if (Waypoint* wp = r.try_get<Waypoint>(a)) wp->order_code = static_cast<std::int8_t>(kPointAttackCode);
  hold_fire_pose(r, a, point);
  if (r.all_of<Minion>(a)) return;
  const Storage<Minion>* minions = r.find_storage<Minion>();
  if (minions == nullptr) return;
  // The squad joins in, in the Minion pool's order; their own attack points give way to the leader's.
  std::vector<Entity> squad;
  // The members are gathered first and given orders afterwards, so that no component is removed
  // while this loop walks the Minion storage. Counting down with i-- > 0 also copes with an empty
  // storage.
  for (std::size_t i = minions->size(); i-- > 0;) {
    if (minions->components()[i].leader == a) squad.push_back(minions->entities()[i]);
  }
  for (const Entity m : squad) {
    if (!r.valid(m) || r.all_of<Dying>(m) || !r.all_of<CombatTarget, DosInfantry>(m)) continue;
    const DosInfantry& inf = r.get<DosInfantry>(m);
    if (inf.boarding != 0 || inf.stowed != 0) continue;
    CombatTarget& ct = r.get<CombatTarget>(m);
    ct.target = building;
    ct.active = 1;
    ct.held = 1;
    clear_attack_point(r, m, point);
  }
}

void throw_at_point(Registry& r, Entity a, const DosAttackPoint& point) {
  DosInfantryFire fire;
  fire.weapon_state = kGrenadeState;
  fire.countdown = 3;
  fire.aim_x = point.x;
  fire.aim_y = point.y;
  fire.point_fire = 1;
  set_infantry_fire(r, a, fire);
  r.get<DosInfantry>(a).action_code = kGrenadeState;
  hold_fire_pose(r, a, point);
}

// The first member in range with a grenade takes the attack; the robot waits while it throws.
void hand_to_grenadier(World& world, Entity a, Entity building, const DosAttackPoint& point) {
  Registry& r = world.registry;
  std::vector<Entity> members;
  group_members(members, r, a);
  for (const Entity m : members) {
    const Grenades* g = r.try_get<Grenades>(m);
    if (g == nullptr || g->stock < 1 || !infantry_target_in_range(r, m)) continue;
    clear_attack_point(r, m, point);
    CombatTarget& ct = combat_target_of(r, m);
    ct.target = building;
    ct.active = 1;
    ct.held = 1;
    infantry_can_engage(world, m);
    // The robot waits just when somebody else throws, and its path is dropped so that it does not
    // walk on meanwhile. If no member qualifies, nothing is changed and the next call tries again.
    if (m != a && r.valid(a)) {
      DosInfantry& inf = r.get<DosInfantry>(a);
      inf.approach_delay = kHandOverWait;
      inf.attack_delay_flag = 1;
      empty_path(r, a);
    }
    return;
  }
}

void walk_to_point(Registry& r, Entity a, const DosAttackPoint& point) {
  if (Combat* c = r.try_get<Combat>(a)) c->firing = 0;
  Waypoint* wp = r.try_get<Waypoint>(a);
  if (wp == nullptr) return;
  const PathFollow* path = r.try_get<PathFollow>(a);
  // A walk that already has a path, or waits for one, is left alone. An active waypoint with
  // neither is written again, so a robot left without a path gets its goal back.
  if (wp->active != 0 && ((path != nullptr && !path->nodes.empty()) || r.all_of<PathPending>(a))) return;
  wp->x = point.x;
  wp->y = point.y;
  wp->active = 1;
  wp->mode = 2;
}

}  // namespace

void clear_attack_point(Registry& registry, Entity entity, const DosAttackPoint& /*point*/) {
  registry.remove<DosAttackPoint>(entity);
}

// Works down a list of tests, which end in a stop, a wait or a walk, until the robot may fire. The
// weapon is judged by the ground at the attack point, then by distance, and last by who has
// grenades.
void acquire_infantry_target(World& world, Entity a, Entity b) {
  Registry& r = world.registry;
  if (!r.valid(a) || !r.valid(b) || !r.all_of<DosInfantry, Transform>(a)) return;
  const bool bridge = r.all_of<BridgeState>(b);
  const DosAttackPoint* held = r.try_get<DosAttackPoint>(a);
  // kind holds the entity number of the building the point belongs to. A point kept for another
  // building counts as none and a new one is sought, except at a bridge, where the robot gives up.
  if (held == nullptr || held->kind != static_cast<std::uint32_t>(to_integral(b))) {
    if (bridge) {
      stop_infantry_attack(world, a);
      return;
    }
    attack_building_point(world, a, b, false);
  }
  const DosAttackPoint* placed = r.try_get<DosAttackPoint>(a);
  if (placed == nullptr) {
    stop_infantry_attack(world, a);
    return;
  }
  // A copy, because the orders given further down remove attack points from the storage while this
  // one is still in use.
  const DosAttackPoint point = *placed;

  const OwnerTeam* own = r.try_get<OwnerTeam>(a);
  const OwnerTeam* theirs = r.try_get<OwnerTeam>(b);
  // Robots of a computer team do not attack their own team's buildings; for other teams, and for
  // bridges, the attack goes on.
  if (own != nullptr && theirs != nullptr && own->team == theirs->team && !bridge && is_ai_team(r, own->team)) {
    stop_infantry_attack(world, a);
    return;
  }

  DosInfantry& inf = r.get<DosInfantry>(a);
  if (inf.approach_delay != 0 && inf.attack_delay_flag == 1) {
    --inf.approach_delay;
    return;
  }
  inf.attack_delay_flag = 0;

  const Robot* robot = r.try_get<Robot>(a);
  const std::uint8_t weapon = robot_weapon_class(robot != nullptr ? robot->kind : 0);
  const bool flamer = weapon == kFlamerClass;
  const std::int32_t grenades = group_grenade_total(r, a);

  // A bridge at the point overrides the terrain beneath it, so the ground table is not asked.
  std::uint8_t ground = 1;
  if (!bridge_at(r, point.x, point.y)) {
    const int c = is_native_mode(world) || point.x < 0 || point.y < 0 ? -1 : dos_tile_class(world, point.x >> 4, point.y >> 4);
    if (c < 0 || c >= static_cast<int>(kClasses)) {
      stop_infantry_attack(world, a);
      return;
    }
    const GroundTable& table = !flamer ? kWeaponGround : (grenades != 0 ? kFlamerGrenadeGround : kFlamerGround);
    ground = table[static_cast<std::size_t>(c)];
  }
  if (ground == 0) {
    stop_infantry_attack(world, a);
    return;
  }

  const Transform at = r.get<Transform>(a);
  const auto dx = static_cast<std::int8_t>((at.x - point.x) >> 4);
  const auto dy = static_cast<std::int8_t>((at.y - point.y) >> 4);
  const std::int32_t q = dx * dx + dy * dy;
  bool fire = false;
  if (q <= 1023) {
    // Distance in tiles, at least 1, with w the first number whose w * (w + 1) exceeds q: q 5
    // gives 2, q 6 gives 3. The range test then needs 2w below range >> 3, so range 64 allows w 3
    // and refuses 4.
    std::int32_t w = 1;
    while (w * (w + 1) <= q) ++w;
    const Combat* combat = r.try_get<Combat>(a);
    const std::int32_t range = combat != nullptr ? static_cast<std::int32_t>(combat->range) : 0;
    const bool in_reach = 4 * w < 2 * (range >> 3);
    // The line of flame is traced last, and just for a flamer in reach on ground that takes flame;
    // a grenade needs no free line.
    fire = in_reach && (!flamer || ground == kGrenadeGround || flame_line_clear(world, at.x, at.y, point.x, point.y));
  }
  if (!fire) {
    walk_to_point(r, a, point);
    return;
  }

  // Weapon 0, the laser class and a flamer on grenade ground do not open fire here and go on to
  // the grenades: the robot's own first, then the group's.
  if (weapon != 0 && weapon != kLaserClass && !(flamer && ground == kGrenadeGround)) {
    open_fire(world, a, b, point, flamer);
    return;
  }
  if (const Grenades* own_stock = r.try_get<Grenades>(a); own_stock != nullptr && own_stock->stock > 0) {
    throw_at_point(r, a, point);
    return;
  }
  if (grenades == 0) {
    stop_infantry_attack(world, a);
    return;
  }
  hand_to_grenadier(world, a, b, point);
}

}  // namespace vorn
