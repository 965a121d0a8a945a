/*
 * Answers questions about a map point or a pair of positions for the combat code, and places,
 * starts or stops attacks on points. Points are in pixels; tile_class_at turns one into a terrain
 * class, and the class tables decide which weapons may fire there. classify_fire_target looks for
 * a hostile unit first, then for ground, and otherwise falls back to a point attack;
 * classify_gun_target translates its answer for guns. The functions that change units write
 * several records that must agree, so start_point_grenade_fire and stop_infantry_attack should be
 * kept in step.
 */
#include "game/combat/target_tests.hpp"

#include <array>
#include <cmath>
#include <cstdlib>

#include "core/config/settings_anim.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/approach_orders.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/groups/halting.hpp"
#include "game/movement/walk_seams.hpp"
#include "world/commands/attack_point.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A masked map byte can reach 127, so classes from 67 on have no table entry and in_table has to
// turn them away before it indexes.
constexpr std::size_t kClasses = 67;
using ClassTable = std::array<std::uint8_t, kClasses>;

// Both ends of a range are included: {18, 18} marks one class and {1, 6} marks six. The tables are
// built at compile time, where a class past the end stops the build instead of writing outside the
// array.
constexpr ClassTable make_table(std::initializer_list<std::pair<int, int>> ranges) {
  ClassTable t{};
  for (const auto& [lo, hi] : ranges) {
    for (int c = lo; c <= hi; ++c) t[static_cast<std::size_t>(c)] = 1;
  }
  return t;
}

// Vehicles and every robot weapon but the flamer.
constexpr ClassTable kGroundTable =
    make_table({{1, 6}, {11, 16}, {18, 18}, {24, 28}, {31, 34}, {37, 37}, {43, 44}, {46, 46}});
// Against the ground table this one adds 8, 51 and 59 and lacks 24 and 25. Without grenades the
// classes 1 to 6, 11 to 15, 18 and 46 drop out as well, while 16 stays.
constexpr ClassTable kFlamerWithGrenades = make_table(
    {{1, 6}, {8, 8}, {11, 16}, {18, 18}, {26, 28}, {31, 34}, {37, 37}, {43, 44}, {46, 46}, {51, 51}, {59, 59}});
constexpr ClassTable kFlamerWithoutGrenades =
    make_table({{8, 8}, {16, 16}, {26, 28}, {31, 34}, {37, 37}, {43, 44}, {51, 51}, {59, 59}});

// Pixel offsets from the building's corner. The far pair is stored 8 too large on both axes, which
// attack_building_point takes off again.
struct AttackOffsets {
  std::int32_t near_x, near_y, far_x, far_y;
};
// Indexed by building kind, 0 to 5; a kind past the end gets zero offsets in
// attack_building_point.
constexpr std::array<AttackOffsets, 6> kAttackOffsets = {{
    {1, 1, 80, 80},
    {1, 1, 80, 80},
    {23, 9, 32, 24},
    {31, 28, 40, 32},
    {40, 48, 32, 40},
    {32, 60, 32, 40},
}};

// Point-attack boxes of building kinds 2..5.
constexpr std::array<std::int32_t, 4> kBoxWidth = {64, 80, 64, 64};
// Both box arrays are indexed by kind - 2, so kind 3 is 80 wide and 64 high.
constexpr std::array<std::int32_t, 4> kBoxHeight = {48, 64, 80, 80};

// Side in pixels of the square that a fort covers, used for standing forts and for pseudo forts
// alike.
constexpr std::int32_t kFortArea = 160;

// The terrain class of the tile under a pixel point; -1 off the map or without map data.
int tile_class_at(const World& world, std::int32_t x, std::int32_t y) {
  // Negative points are refused before the casts below, which would turn them into huge tile
  // numbers.
  if (is_native_mode(world) || x < 0 || y < 0) return -1;
  const std::uint32_t tx = static_cast<std::uint32_t>(x) >> 4;
  const std::uint32_t ty = static_cast<std::uint32_t>(y) >> 4;
  if (tx >= world.dos_map_width || ty >= world.dos_map_height) return -1;
  // Tiles are 16 pixels wide and stored row by row: the point (37, 20) is tile (2, 1), at index
  // width + 2. The top bit is not part of the class, so the bytes 0x12 and 0x92 both give 18.
  return world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + tx] & 0x7F;
}

// Accepts the -1 of tile_class_at, so callers can pass its result on unchecked; such a point is in
// no table.
bool in_table(const ClassTable& table, int cls) {
  return cls >= 0 && cls < static_cast<int>(kClasses) && table[static_cast<std::size_t>(cls)] != 0;
}

// A unit without an owner counts as team 0, which hostile_unit_at never takes for an enemy.
int team_of(const Registry& r, Entity e) {
  const OwnerTeam* t = r.try_get<OwnerTeam>(e);
  return t != nullptr ? t->team : 0;
}

// Keeps the low 16 bits before squaring, so distances wrap: 65540 becomes 4 and gives 16.
std::int32_t sq16(std::int32_t v) {
  const auto w = static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(w) * w;
}

// The point-attack answer of classify_fire_target.
std::uint8_t point_attack_answer(const Registry& r, Entity shooter, std::int32_t x, std::int32_t y) {
  const CombatTarget* ct = r.try_get<CombatTarget>(shooter);
  // Only a shooter that holds its target may attack the point; others are told to move there even
  // when it is already in range.
  if (ct == nullptr || ct->held != 1) return 1;
  return in_weapon_range(r, shooter, x, y, 0) ? 2 : 1;
}

// A standing fort of team T whose 160-pixel area holds the point (team 2's lies 16 px higher).
bool own_fort_covers(Registry& r, int team, std::int32_t x, std::int32_t y) {
  for (const Entity e : r.view<Building, Transform, Health, OwnerTeam>(exclude<Dying>)) {
    const Building& b = r.get<Building>(e);
    if (b.kind > 1 || r.get<OwnerTeam>(e).team != team || r.get<Health>(e).current <= 0) continue;
    const Transform& t = r.get<Transform>(e);
    // The shift moves the whole square: a team 2 fort at y 100 covers 84 to 244, that of another
    // team 100 to 260. Both edges count as inside.
    const std::int32_t o = team == 2 ? -16 : 0;
    if (t.x <= x && x <= t.x + kFortArea && t.y + o <= y && y <= t.y + o + kFortArea) return true;
  }
  return false;
}

// One walk serves both questions: kBroken picks whether intact or broken bridges count. A bridge
// is broken in state 2 or when its health is used up; without a Health record the state alone
// decides.
template <bool kBroken>
bool bridge_covers(const Registry& r, std::int32_t x, std::int32_t y) {
  const Storage<BridgeState>* bridges = r.find_storage<BridgeState>();
  const Storage<TileFootprint>* prints = r.find_storage<TileFootprint>();
  if (bridges == nullptr || prints == nullptr) return false;
  // Counts down from the end; the test before the decrement keeps the unsigned index from wrapping
  // on an empty storage.
  for (std::size_t i = bridges->size(); i-- > 0;) {
    const Entity e = bridges->entities()[i];
    if (!prints->contains(e)) continue;
    const Health* h = r.try_get<Health>(e);
    const bool broken = bridges->components()[i].state == 2 || (h != nullptr && h->current <= 0);
    if (broken != kBroken) continue;
    const TileFootprint& f = prints->get(e);
    // The far edge is included: a footprint at tile 3 that is 2 wide covers x 48 to 80, although
    // 80 is the first pixel of tile 5.
    if (16 * f.tile_x <= x && x <= 16 * (f.tile_x + f.w) && 16 * f.tile_y <= y && y <= 16 * (f.tile_y + f.h)) {
      return true;
    }
  }
  return false;
}


}  // namespace

// Compares the smaller delta with half of the larger one: below half the answer is a straight
// direction, otherwise a diagonal. From (0, 0), (10, -30) gives 0 because 10 is under 15, and (20,
// -30) gives 1. Equal points give 5.
std::uint8_t dos_direction8(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
  const std::int32_t adx = std::abs(static_cast<std::int16_t>(x1 - x0));
  const bool right = x1 > x0;
  const auto dy = static_cast<std::int16_t>(y1 - y0);
  const std::int32_t ady = std::abs(static_cast<std::int32_t>(dy));
  // The shift rounds down, so up and down differ for odd deltas: dy -5 gives -3 and dy 5 gives 2.
  // With a dx of 2 the first is straight north, the second already a diagonal.
  const std::int32_t h = dy >> 1;
  if (adx < ady) {
    if (adx < std::abs(h)) return h < 0 ? 0 : 4;
    if (right) return h < 0 ? 1 : 3;
    return h < 0 ? 7 : 5;
  }
  const std::int32_t half = adx / 2;
  // The exact half is treated differently on the two sides: dx 10 with dy 5 is east (2), but dx
  // -10 with dy 5 is the diagonal 5.
  if (right) {
    if (ady <= half) return 2;
    return dy < 0 ? 1 : 3;
  }
  if (ady < half) return 6;
  return dy < 0 ? 7 : 5;
}

std::uint8_t dos_tile_distance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const auto dx = static_cast<std::int8_t>((x0 - x1) >> 4);
  const auto dy = static_cast<std::int8_t>((y0 - y1) >> 4);
  // The sum fits 16 bits except when both deltas are -128: 32768 then wraps to a negative number,
  // which is answered with 1.
  const auto s = static_cast<std::int16_t>(dx * dx + dy * dy);
  if (s >= 1024) return 255;
  if (s < 0) return 1;
  // Climbs the ladder 2, 6, 12, 20: a squared distance of 9 passes 2 and 6 and stops at 3. The
  // highest value here is 32, for 992 to 1023, so 255 stands apart as too far.
  std::int32_t n = 1;
  while (n * (n + 1) <= s) ++n;
  return static_cast<std::uint8_t>(n);
}

// Gives the same total whether asked for the leader or for a minion, because it starts from the
// leader in both cases. Stocks of zero or less add nothing.
std::int32_t group_grenade_total(const Registry& registry, Entity unit) {
  const Minion* m = registry.try_get<Minion>(unit);
  const Entity leader = m != nullptr ? m->leader : unit;
  std::int32_t total = 0;
  // A leader that is gone only loses its own share; minions that still name it are counted below.
  if (registry.valid(leader)) {
    if (const Grenades* g = registry.try_get<Grenades>(leader); g != nullptr && g->stock > 0) total += g->stock;
  }
  const Storage<Minion>* minions = registry.find_storage<Minion>();
  const Storage<Grenades>* stocks = registry.find_storage<Grenades>();
  const Storage<Dying>* dying = registry.find_storage<Dying>();
  if (minions == nullptr || stocks == nullptr) return total;
  for (std::size_t i = 0; i < minions->size(); ++i) {
    const Entity e = minions->entities()[i];
    if (minions->components()[i].leader != leader || !stocks->contains(e)) continue;
    if (dying != nullptr && dying->contains(e)) continue;
    const std::int32_t stock = stocks->get(e).stock;
    if (stock > 0) total += stock;
  }
  return total;
}

bool ground_tile_at(const World& world, std::int32_t x, std::int32_t y) {
  return in_table(kGroundTable, tile_class_at(world, x, y));
}

// Vehicles are judged by the ground table alone. Infantry first needs its weapon class, from the
// loaded weapon records or from the robot kind, and then a table that fits that class and the
// group's grenades.
bool can_fire_at_tile(World& world, Entity unit, std::int32_t x, std::int32_t y) {
  if (is_native_mode(world)) return false;
  Registry& r = world.registry;
  if (r.all_of<Vehicle>(unit) && !r.all_of<Robot>(unit)) {
    if (!uses_dos_turret_step(world, unit) || r.get<Vehicle>(unit).kind == 4) return false;
    return in_table(kGroundTable, tile_class_at(world, x, y));
  }
  if (!r.all_of<DosInfantry>(unit)) return false;
  const std::int32_t m = group_grenade_total(r, unit);
  const Robot* robot = r.try_get<Robot>(unit);
  const int kind = robot != nullptr ? robot->kind : 0;
  // Maps robot kinds 0 to 5 to their records in the robot data; higher kinds use record 2.
  static constexpr std::array<int, 6> kRecord = {2, 6, 4, 3, 17, 18};
  const int record = kind <= 5 ? kRecord[static_cast<std::size_t>(kind)] : 2;
  int weapon_class = 0;
  const RobotsDat& dat = current_robots_dat;
  const DosWeaponRecord* weapon = nullptr;
  if (record < static_cast<int>(dat.robots.size())) {
    const std::size_t w = dat.robots[static_cast<std::size_t>(record)].weapon;
    if (w < dat.weapons.size()) weapon = &dat.weapons[w];
  }
  // Without a defined weapon record the class follows from the robot kind. On both paths class 0
  // and the laser class need at least one grenade in the group.
  if (weapon != nullptr && weapon->defined == 1) {
    weapon_class = weapon->weapon_class;
    if ((weapon_class == 0 || weapon_class == kLaserClass) && m == 0) return false;
  } else if (kind == 3) {
    weapon_class = kRocketClass;
  } else if (kind == 4) {
    weapon_class = kFlamerClass;
  } else {
    if (m == 0) return false;
    weapon_class = kind == 5 ? kLaserClass : 0;
  }
  const int cls = tile_class_at(world, x, y);
  if (weapon_class == kFlamerClass) return in_table(m != 0 ? kFlamerWithGrenades : kFlamerWithoutGrenades, cls);
  return in_table(kGroundTable, cls);
}

Entity hostile_unit_at(World& world, Entity self, std::int32_t x, std::int32_t y) {
  const Registry& r = world.registry;
  const Entity u = actor_at_point(r, x, y, selection_hit_boxes);
  // Only the actor that the hit test returns is judged, so a friend found at the point means no
  // enemy, even if one stands beneath it.
  if (u == kNullEntity || u == self || !r.all_of<Health>(u)) return kNullEntity;
  const int team = team_of(r, u);
  if (!r.all_of<OwnerTeam>(u) || team == 0 || team == team_of(r, self)) return kNullEntity;
  return u;
}

bool in_weapon_range(const Registry& registry, Entity shooter, std::int32_t x, std::int32_t y, std::uint8_t margin) {
  const Combat* c = registry.try_get<Combat>(shooter);
  const Transform* t = registry.try_get<Transform>(shooter);
  if (c == nullptr || t == nullptr) return false;
  // The reach is cut to a multiple of 8, and each margin step takes 8 off: range 100 gives 108,
  // cut to 104, and with margin 2 it gives 92, cut to 88. The distance starts 12 pixels right of
  // and 8 below the unit's position.
  const std::int32_t m = (static_cast<std::int32_t>(std::floor(c->range)) - 8 * margin + 8) & 0x7F8;
  return m * m >= sq16(t->x - x + 12) + sq16(t->y - y + 8);
}

bool bridge_at(const Registry& registry, std::int32_t x, std::int32_t y) {
  return bridge_covers<false>(registry, x, y);
}

bool bridge_target_at(const Registry& registry, std::int32_t x, std::int32_t y) {
  return bridge_covers<true>(registry, x, y);
}

std::uint8_t classify_fire_target(World& world, Entity shooter, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  if (const Entity u = hostile_unit_at(world, shooter, x, y); u != kNullEntity) {
    const Combat* c = r.try_get<Combat>(shooter);
    const Transform* st = r.try_get<Transform>(shooter);
    const Transform* ut = r.try_get<Transform>(u);
    if (c != nullptr && st != nullptr && ut != nullptr) {
      // Stricter than in_weapon_range: nothing is added before the cut, so range 100 reaches 96,
      // and the distance runs between the two units' positions, not to the clicked point.
      const std::int32_t range = static_cast<std::int32_t>(std::floor(c->range)) & 0x7F8;
      if (range * range >= sq16(ut->x - st->x) + sq16(ut->y - st->y)) return 0;
    }
    return point_attack_answer(r, shooter, x, y);
  }
  if (in_table(kGroundTable, tile_class_at(world, x, y)) && !bridge_target_at(r, x, y)) {
    // Ground inside a standing fort of the shooter's own team is never fired at directly; it needs
    // the held point attack.
    if (own_fort_covers(r, team_of(r, shooter), x, y)) return point_attack_answer(r, shooter, x, y);
    return in_weapon_range(r, shooter, x, y, 0) ? 0 : 1;
  }
  return point_attack_answer(r, shooter, x, y);
}

std::uint8_t classify_gun_target(World& world, Entity gun, std::int32_t x, std::int32_t y) {
  const Registry& r = world.registry;
  if (is_native_mode(world) || !r.all_of<Cannon, DosGunState, Combat, Transform, OwnerTeam>(gun)) return 0;
  const std::uint8_t c = classify_fire_target(world, gun, x, y);
  // The move answer means nothing for a gun. After this line the answer is 0 or 2, so a unit found
  // next is either in range itself or at a point in range.
  if (c == 1) return 0;
  if (hostile_unit_at(world, gun, x, y) != kNullEntity) return 1;
  if (c == 2 || r.get<Cannon>(gun).kind == 1) return 3;
  if (!in_weapon_range(r, gun, x, y, 0)) return 0;
  return in_table(kGroundTable, tile_class_at(world, x, y)) ? 2 : 3;
}

bool point_in_building_box(World& world, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  for (const Entity e : r.view<Building, Transform, Health>(exclude<Dying>)) {
    const Building& b = r.get<Building>(e);
    if (r.get<Health>(e).current <= 0 || b.record > 34 || r.all_of<BridgeState>(e)) continue;
    // Pseudo forts are measured from their producer's corner, and the continue keeps them from
    // being tested again by building kind.
    if (const DosPseudoFort* pf = r.try_get<DosPseudoFort>(e)) {
      const DosProducer* p = r.try_get<DosProducer>(e);
      if (p == nullptr || (pf->flags & 1) != 0 || pf->health == 0) continue;
      if (p->x <= x && x <= p->x + kFortArea && p->y <= y && y <= p->y + kFortArea) return true;
      continue;
    }
    if (b.kind < 2 || b.kind > 5) continue;
    const Transform& t = r.get<Transform>(e);
    const std::size_t k = b.kind - 2u;
    if (t.x <= x && x <= t.x + kBoxWidth[k] && t.y <= y && y <= t.y + kBoxHeight[k]) return true;
  }
  return false;
}

void attack_building_point(World& world, Entity attacker, Entity building, bool near) {
  Registry& r = world.registry;
  if (!r.valid(building) || !r.all_of<Building, Transform>(building)) return;
  const Transform& t = r.get<Transform>(building);
  std::int32_t bx = t.x;
  std::int32_t by = t.y;
  // Must use the same corner as point_in_building_box, so that the attack point lies where the
  // building is hit.
  if (r.all_of<DosPseudoFort>(building)) {
    if (const DosProducer* p = r.try_get<DosProducer>(building)) {
      bx = p->x;
      by = p->y;
    }
  }
  const std::uint8_t kind = r.get<Building>(building).kind;
  const AttackOffsets o = kind < kAttackOffsets.size() ? kAttackOffsets[kind] : AttackOffsets{0, 0, 0, 0};
  // For kind 3 the near point is (31, 28) from the corner and the far point (32, 24).
  const std::int32_t x = near ? bx + o.near_x : bx + o.far_x - 8;
  const std::int32_t y = near ? by + o.near_y : by + o.far_y - 8;
  place_attack_point(r, attacker, building, x, y);
}

void face_target(Registry& registry, const DosAttackPoint& point, Entity unit) {
  const Transform* t = registry.try_get<Transform>(unit);
  Heading* h = registry.try_get<Heading>(unit);
  if (t == nullptr || h == nullptr) return;
  const std::uint8_t d = dos_direction8(static_cast<std::int16_t>(t->x), static_cast<std::int16_t>(t->y),
                                        static_cast<std::int16_t>(point.x), static_cast<std::int16_t>(point.y));
  // Headings count from east, DOS directions from north: north (0) becomes 6 and east (2) becomes
  // 0.
  h->direction = static_cast<std::uint8_t>((d + 6) & 7);
}

void start_point_grenade_fire(const DosAttackPoint& point, Registry& registry, Entity unit) {
  DosInfantryFire fire;
  fire.weapon_state = 49;
  fire.phase = 0;
  fire.countdown = 3;
  fire.target = kNullEntity;
  fire.aim_x = point.x;
  fire.aim_y = point.y;
  // Marks an attack on the ground: there is no target entity, and drop_dead_target leaves such a
  // record alone.
  fire.point_fire = 1;
  set_infantry_fire(registry, unit, fire);
  if (DosInfantry* inf = registry.try_get<DosInfantry>(unit)) inf->action_code = 49;
  face_target(registry, point, unit);
  if (Combat* c = registry.try_get<Combat>(unit)) c->firing = 1;
}

void stop_infantry_attack(World& world, Entity unit) {
  Registry& r = world.registry;
  const DosAttackPoint* ap = r.try_get<DosAttackPoint>(unit);
  // Read before the attack point is removed below; the group order can be matched only with this
  // value.
  const std::uint32_t target = ap != nullptr ? ap->kind : to_integral(kNullEntity);
  r.remove<DosInfantryFire>(unit);
  r.remove<DosAttackPoint>(unit);
  if (Combat* c = r.try_get<Combat>(unit)) c->firing = 0;
  if (CombatTarget* ct = r.try_get<CombatTarget>(unit)) {
    ct->active = 0;
    ct->held = 0;
  }
  if (Waypoint* wp = r.try_get<Waypoint>(unit)) wp->order_code = 0;
  const Entity leader = group_leader_or_self(r, unit);
  // The group order goes only if it is the attack on this same target; an order for something else
  // stays with the leader.
  if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(leader);
      order != nullptr && order->kind == 2 && to_integral(order->target) == target) {
    r.remove<DosGroupOrder>(leader);
  }
  clear_detour_orders(r, unit);
  if (PathFollow* pf = r.try_get<PathFollow>(unit)) {
    pf->nodes.clear();
    pf->next = 0;
  }
  // Leaves a single still frame at 17.5 frames per second, so no attack picture keeps playing.
  if (Animation* a = r.try_get<Animation>(unit)) {
    a->sequence = 0;
    a->frame = 0;
    a->frame_count = 1;
    a->timer = 0.0f;
    a->frame_time = 1.0f / 17.5f;
  }
  infantry_halt(world, unit);
  // These last writes come after infantry_halt, so the unit ends without an active waypoint or
  // walk segment whatever the halt left behind.
  if (Waypoint* wp = r.try_get<Waypoint>(unit)) wp->active = 0;
  r.remove<DosWalkSegment>(unit);
  if (DosInfantry* inf = r.try_get<DosInfantry>(unit)) inf->moving = 0;
}

// A running block rules out just the one target it names; a null or expired block rules out
// nobody.
bool is_unblocked_hostile(const Registry& registry, Entity shooter, const ChaseBlock* block, Entity candidate) {
  if (!is_hostile_target(registry, shooter, candidate)) return false;
  return !(block != nullptr && block->seconds > 0.0f && block->target == candidate);
}

}  // namespace vorn
