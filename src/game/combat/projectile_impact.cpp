#include "game/combat/projectile_impact.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "core/config/settings_units.hpp"
#include "ecs/registry.hpp"
#include "game/combat/crew_damage.hpp"
#include "game/combat/units_near.hpp"
#include "game/death/death_system.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_death.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/mission/mission_statistics.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/units/unit_stats.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/sand_spurts.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kSnipeSite = 0x51dba;
constexpr std::uint32_t kChipSite = 0x51e38;
constexpr std::int32_t kBuiltinArmour = 5;

constexpr std::array<std::uint8_t, 67> make_stop_table() {
  std::array<std::uint8_t, 67> t{};
  for (int c : {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 18, 19, 24, 25, 28, 29, 32, 33, 34, 46, 48, 56, 57}) {
    t[static_cast<std::size_t>(c)] = 1;
  }
  return t;
}
constexpr auto kShotStopping = make_stop_table();

bool tile_stops_shots(const World& world, std::int32_t tx, std::int32_t ty) {
  if (tx < 0 || ty < 0 || static_cast<std::uint32_t>(tx) >= world.dos_map_width ||
      static_cast<std::uint32_t>(ty) >= world.dos_map_height) {
    return false;
  }
  const std::uint8_t cls =
      world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)] & 0x7F;
  return cls < kShotStopping.size() && kShotStopping[cls] != 0;
}

// Bucket offsets around the point's own bucket: itself, left and right, the row above, the row
// below. The first enemy found wins, so this order decides who a shot between two units hits.
constexpr std::array<std::int32_t, 9> kImpactOffsets = {0, -1, 1, -17, -16, -15, 15, 16, 17};
constexpr std::array<std::int32_t, 9> kBoxOffsets = {-17, -16, -15, -1, 0, 1, 15, 16, 17};

// The storages the candidate test reads, looked up once per impact: the test runs for every
// entity of nine buckets at every tested point of every projectile.
struct CandidateStores {
  explicit CandidateStores(const Registry& r)
      : transforms(r.find_storage<Transform>()), owners(r.find_storage<OwnerTeam>()) {}
  const Storage<Transform>* transforms;
  const Storage<OwnerTeam>* owners;
};

// The rest of the candidate test, for the few within the largest half size of the point.
bool hit_candidate_near(const World& world, const CandidateStores& stores, Entity e, std::int32_t dx, std::int32_t dy,
                        int team) {
  const Registry& r = world.registry;
  // Every test here only reads, so the cheapest goes first: on the DOS map only a vehicle is hit
  // from past the small half size, and most candidates that far out are not vehicles.
  const bool dos = !is_native_mode(world);
  if (dos && (dx > 8 || dy > 8) && !r.all_of<Vehicle>(e)) return false;
  if (r.any_of<Dying, Building, Flag, Projectile>(e)) return false;
  const OwnerTeam* owner = stores.owners->try_get(e);
  if (owner == nullptr) return false;
  const bool robot = r.all_of<Robot>(e);
  const bool vehicle = r.all_of<Vehicle>(e);
  const bool gun = r.all_of<Cannon>(e);
  if (!robot && !vehicle && !gun) return false;
  if (owner->team == 0 || owner->team == team) return false;
  std::int32_t half = 8;
  if (!dos) {
    if (robot || vehicle) half = 16;
  } else if (vehicle) {
    half = 16;
  }
  return dx <= half && dy <= half;
}

// Both stores must be there (without them nothing is a candidate). Inline, as the test runs for
// every entity near every tested point and most end at the distance.
[[gnu::always_inline]] inline bool is_hit_candidate(const World& world, const CandidateStores& stores, Entity e,
                                                    std::int32_t x, std::int32_t y, int team) {
  // A storage holds live entities only (a destroyed entity leaves every storage), so finding the
  // handle there also tells that it is a valid entity.
  const Transform* t = stores.transforms->try_get(e);
  if (t == nullptr) return false;
  // Nothing is hit from farther than the largest half size: most candidates end here, cheaply.
  const std::int32_t dx = std::abs(x - (t->x + 8));
  const std::int32_t dy = std::abs(y - (t->y + 8));
  if (dx > 16 || dy > 16) return false;
  return hit_candidate_near(world, stores, e, dx, dy, team);
}

// The first entry of the nine buckets around the point, in search order, that `pick` accepts.
template <typename Pick>
Entity first_in_buckets(const DosRobotBuckets& buckets, std::int32_t x, std::int32_t y, Pick&& pick) {
  const std::uint32_t ux = static_cast<std::uint32_t>(x);
  const std::uint32_t uy = static_cast<std::uint32_t>(y);
  const std::uint32_t b = 16u * (((uy & 0xFFF8u) - 8u) >> 7) + (((ux & 0xFFF8u) - 8u) >> 7);
  for (const std::int32_t offset : kImpactOffsets) {
    const std::uint32_t index = b + static_cast<std::uint32_t>(offset);
    if (index > 255) continue;
    for (const Entity e : buckets.buckets[index]) {
      if (pick(e)) return e;
    }
  }
  return kNullEntity;
}

Entity search_target(const World& world, const CandidateStores& stores, std::int32_t x, std::int32_t y, int team) {
  const Registry& r = world.registry;
  if (stores.transforms == nullptr || stores.owners == nullptr) return kNullEntity;
  const DosRobotBuckets* buckets = r.ctx().find<DosRobotBuckets>();
  if (!is_native_mode(world) && buckets != nullptr) {
    return first_in_buckets(*buckets, x, y, [&](Entity e) { return is_hit_candidate(world, stores, e, x, y, team); });
  }
  // The registry's view order: the smaller storage from its last element to its first.
  const Storage<Transform>& transforms = *stores.transforms;
  const Storage<OwnerTeam>& owners = *stores.owners;
  const StorageBase& lead = transforms.size() <= owners.size() ? static_cast<const StorageBase&>(transforms)
                                                                : static_cast<const StorageBase&>(owners);
  for (std::size_t i = lead.size(); i-- > 0;) {
    const Entity e = lead.entities()[i];
    if (is_hit_candidate(world, stores, e, x, y, team)) return e;
  }
  return kNullEntity;
}

// The units the grid finds in a hit's reach: every one that passes the candidate test (only units with a
// position can), a handful at most.
struct Reachable {
  static constexpr std::size_t kRoom = 8;
  // Only the first `count` are ever read.
  std::array<Entity, kRoom> units;
  std::size_t count = 0;
  bool overflow = false;
  bool contains(Entity e) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (units[i] == e) return true;
    }
    return false;
  }
};

// Most tested points have nobody within a hit's reach: the unit grid answers those without walking the
// buckets. When some unit is in reach, the buckets only decide which of those few comes first.
Entity find_target(const World& world, std::int32_t x, std::int32_t y, int team, UnitsNear* units) {
  const CandidateStores stores(world.registry);
  if (units == nullptr || stores.transforms == nullptr || stores.owners == nullptr) {
    return search_target(world, stores, x, y, team);
  }
  Reachable reach;
  units->any_in(x - 24, y - 24, x + 8, y + 8, [&](Entity e) {
    if (!is_hit_candidate(world, stores, e, x, y, team)) return false;
    if (reach.count == Reachable::kRoom) {
      reach.overflow = true;
      return true;
    }
    reach.units[reach.count++] = e;
    return false;
  });
  Entity found = kNullEntity;
  if (reach.count != 0 || reach.overflow) {
    const DosRobotBuckets* buckets = world.registry.ctx().find<DosRobotBuckets>();
    if (reach.overflow || is_native_mode(world) || buckets == nullptr) return search_target(world, stores, x, y, team);
    // Only those few pass the full search's test, so the first of them in the buckets is its answer.
    found = first_in_buckets(*buckets, x, y, [&](Entity e) { return reach.contains(e); });
  }
#ifndef NDEBUG
  if (search_target(world, stores, x, y, team) != found) {
    throw std::logic_error("projectile impact: the unit grid and the bucket search disagree");
  }
#endif
  return found;
}

bool exit_shielded(const Registry& r, Entity e) {
  const DosExitShield* shield = r.try_get<DosExitShield>(e);
  return shield != nullptr && (shield->shielded & 1) != 0;
}

std::uint8_t shooter_intelligence(Registry& r, Entity shooter) {
  if (!r.valid(shooter)) return 0;
  if (const DosInfantry* inf = std::as_const(r).try_get<DosInfantry>(shooter)) return inf->wander_chance;
  if (r.any_of<Vehicle, Cannon>(shooter)) return get_vehicle_tier(r, shooter).intelligence;
  return 0;
}

// The snipe shift of a target whose crew can be shot, -1 for any other.
int snipe_shift(const Registry& r, Entity e) {
  if (!r.all_of<Driver>(e)) return -1;
  if (r.all_of<Cannon>(e)) return 1;
  const Vehicle* v = r.try_get<Vehicle>(e);
  if (v == nullptr) return -1;
  if (v->kind == 0) return 0;
  if (v->kind >= 1 && v->kind <= 3) {
    const DosTankCrew* crew = r.try_get<DosTankCrew>(e);
    if (crew != nullptr && crew->crew_counter == 3) return 0;
  }
  return -1;
}

// The crew was shot dead: the hull is left on the field, neutral, for anyone to crew.
void abandon_hull(World& world, Entity e) {
  Registry& r = world.registry;
  const Transform t = r.all_of<Transform>(e) ? r.get<Transform>(e) : Transform{};
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  const std::uint8_t team = owner != nullptr ? owner->team : 0;
  if (Storage<DosParkedCrew>* parked = r.find_storage<DosParkedCrew>()) {
    for (std::size_t i = 0; i < parked->size(); ++i) {
      if (parked->components()[i].hull == e) parked->components()[i].hull = kNullEntity;
    }
  }
  statistics_note_death(r, e);
  group_member_died(world, e);
  r.remove<DosItemOrder>(e);
  hand_over_selection(world, e);
  if (!is_native_mode(world)) {
    const DosActorSlot* slot = r.try_get<DosActorSlot>(e);
    DosDeadActorRecords* dead = r.ctx().find<DosDeadActorRecords>();
    if (slot != nullptr && slot->slot >= 0 && slot->slot < static_cast<std::int32_t>(kDosActorSlotCount) &&
        dead != nullptr) {
      dead->records[static_cast<std::size_t>(slot->slot)] =
          DosDeadActorRecord{e, t.x, t.y, team, static_cast<std::uint8_t>(r.all_of<Vehicle>(e) ? 1 : 0)};
    }
  }
  if (OwnerTeam* o = r.try_get<OwnerTeam>(e)) o->team = 0;
  if (r.all_of<Cannon>(e)) r.emplace_or_replace<DosWreck>(e);
  if (CombatTarget* ct = r.try_get<CombatTarget>(e)) {
    ct->active = 0;
    ct->engaged = 0;
  }
  if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->active = 0;
  if (Velocity* v = r.try_get<Velocity>(e)) *v = Velocity{};
  if (r.all_of<Vehicle>(e)) r.emplace_or_replace<DosHullAbandoned>(e);
  register_abandoned_hulls(world);
  // The body of the killed crewman.
  spawn_fx_particles(world, t.x - 152, t.y - 84, team, 1652, 0, false);
}

enum class SnipeResult { kNone, kDone };

// The crew snipe of step 6; kNone when the target is no candidate or the snipe failed.
SnipeResult try_snipe(World& world, Entity e, Entity shooter, std::int32_t damage) {
  Registry& r = world.registry;
  const int shift = snipe_shift(r, e);
  if (shift < 0) return SnipeResult::kNone;
  const std::uint32_t n = dos_rng_next(world, kSnipeSite) & 0x7Fu;
  const std::uint32_t i = shooter_intelligence(r, shooter);
  if ((i >> shift) <= n) return SnipeResult::kNone;
  alert_group(r, e);
  if (exit_shielded(r, e)) return SnipeResult::kDone;
  Driver& crew = r.get<Driver>(e);
  crew.state -= damage;
  const auto left = static_cast<std::uint8_t>(crew.crew_hp - damage);
  if ((left & 0x80) == 0) {
    crew.crew_hp = left;
    return SnipeResult::kDone;
  }
  crew.crew_hp = 0;
  abandon_hull(world, e);
  return SnipeResult::kDone;
}

void ordinary_hit(World& world, Entity e, std::int32_t damage) {
  Registry& r = world.registry;
  std::int32_t d = damage;
  const bool hull = r.any_of<Vehicle, Cannon>(e);
  if (hull) {
    const UnitStatRow* row = unit_stat_row_of(r, e);
    const std::int32_t armour = row != nullptr && row->armor_flat >= 0 ? row->armor_flat : kBuiltinArmour;
    d -= armour;
    // A fully absorbed hit still chips off a point half of the time.
    if (d <= 0) d = (dos_rng_next(world, kChipSite) >> 9) & 1;
  }
  // Read only: a writable look-up would count the struck unit's position as written.
  const Transform& t = std::as_const(r).get<Transform>(e);
  if (in_sound_viewport(r, t.x, t.y)) simulation_sounds().play_dos_sample("RICOCH1", 95, 11025);
  spawn_impact_sparks(world, e);
  alert_group(r, e);
  if (exit_shielded(r, e)) return;
  if (!r.all_of<Health>(e)) return;
  if (hull) apply_damage_slowdown(r, e, d);
  apply_health_damage(r, e, r.get<Health>(e).current, d);
}

}  // namespace

bool projectile_impact(World& world, Projectile& projectile, UnitsNear* units) {
  Registry& r = world.registry;
  const std::int32_t x = projectile.walk_x;
  const std::int32_t y = projectile.walk_y;
  const Entity shooter = projectile.shooter;
  const bool dos = !is_native_mode(world);
  if (dos) {
    const std::int32_t tx = x >> 4;
    const std::int32_t ty = y >> 4;
    // The lower half of a tile only stops a shot when the tile below stops it too.
    const bool stopped = (y & 8) == 0 ? tile_stops_shots(world, tx, ty)
                                      : tile_stops_shots(world, tx, ty + 1) && tile_stops_shots(world, tx, ty);
    if (stopped) {
      spawn_fx_particles(world, x - 160, y - 92, 1, 250, kFxSparks, false);
      if (r.valid(shooter)) ++get_or_add<DosTerrainMisses>(r, shooter).count;
      return true;
    }
  }
  const Entity e = find_target(world, x, y, projectile.team, units);
  if (e == kNullEntity) return false;
  if (!dos) {
    spawn_impact_sparks(world, e);
    damage_vehicle_crew(world, e, projectile);
  } else {
    if (r.valid(shooter)) {
      if (DosTerrainMisses* misses = r.try_get<DosTerrainMisses>(shooter)) misses->count = 0;
    }
    if (try_snipe(world, e, shooter, projectile.damage) == SnipeResult::kNone) {
      ordinary_hit(world, e, projectile.damage);
    }
  }
  if (const Health* h = std::as_const(r).try_get<Health>(e); h != nullptr && h->current <= 0) {
    destroy_with_fx(world, e, true);
    if (r.valid(e) && !r.all_of<Dying>(e)) run_death_system(world, e);
  }
  return true;
}

void apply_health_damage(Registry& registry, Entity entity, std::int32_t& hit_points, std::int32_t damage) {
  const std::int32_t v = registry.all_of<DosHealthZero>(entity) ? 0 : hit_points;
  if (v == damage) {
    hit_points = 1;
    registry.emplace_or_replace<DosHealthZero>(entity);
    return;
  }
  hit_points = v - damage;
  registry.remove<DosHealthZero>(entity);
}

void apply_damage_slowdown(Registry& registry, Entity entity, std::int32_t damage) {
  const Health* h = registry.try_get<Health>(entity);
  if (h == nullptr) return;
  const std::int32_t cur = h->current;
  const std::int32_t max = h->max;
  DosVehicleTier& tier = get_vehicle_tier(registry, entity);
  const std::int32_t next = cur - damage;
  const std::int32_t q1 = max >> 2;
  const std::int32_t q2 = max >> 1;
  const std::int32_t q3 = q2 + q1;
  const std::int32_t mark = next <= q1 ? q1 : next <= q2 ? q2 : q3;
  const std::int32_t kept = next <= q1 ? 80 : next <= q2 ? 85 : 90;
  // One cut per hit, and only for the hit that carries the points from above a mark to it.
  const bool cut = damage > 0 && next >= 0 && next <= mark && mark < cur;
  if (cut) {
    tier.intelligence = static_cast<std::uint8_t>(kept * tier.intelligence / 100);
    const Vehicle* v = registry.try_get<Vehicle>(entity);
    const Cannon* c = registry.try_get<Cannon>(entity);
    const bool keeps_rate = (v != nullptr && v->kind == 0) || (c != nullptr && c->kind == 1);
    if (!keeps_rate) tier.fire_rate = static_cast<std::uint8_t>(kept * tier.fire_rate / 100);
  }
  if (registry.all_of<Vehicle>(entity)) {
    if (MoveSpeed* move = registry.try_get<MoveSpeed>(entity); move != nullptr && move->dos_speed != 0) {
      const std::int32_t s = move->dos_speed;
      if (!registry.all_of<DosOriginalMoveSpeed>(entity)) registry.emplace<DosOriginalMoveSpeed>(entity, s);
      if (cut) move->dos_speed = static_cast<std::uint8_t>(kept * s / 100);
    }
  }
}

void destroy_with_fx(World& world, Entity entity, bool with_sound) {
  Registry& r = world.registry;
  if (!r.valid(entity) || r.all_of<DosDestroyedFx>(entity)) return;
  r.emplace<DosDestroyedFx>(entity);
  const Transform* t = r.try_get<Transform>(entity);
  if (t == nullptr) return;
  const Transform at = *t;
  if (with_sound && in_sound_viewport(r, at.x, at.y) && claim_dos_sound_gate(world, 0, true)) {
    play_dos_fx_sound(r, 6);
  }
  const Vehicle* v = r.try_get<Vehicle>(entity);
  const std::int32_t turret = v == nullptr ? -1 : v->kind == 1 ? 3592 : v->kind == 2 ? 1373 : -1;
  const OwnerTeam* owner = r.try_get<OwnerTeam>(entity);
  const int team = owner != nullptr ? owner->team : 0;
  spawn_destroyed_fx(world, ScreenPoint{at.x, at.y}, team, turret, 2 << std::clamp(world.fx_detail, 0, 3));
  run_death_system(world, entity);
}

std::vector<Entity> robots_in_box(const Registry& registry, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                  std::int32_t y1) {
  std::vector<Entity> out;
  const DosRobotBuckets* buckets = registry.ctx().find<DosRobotBuckets>();
  if (buckets == nullptr) return out;
  const std::uint32_t b0 =
      (((((static_cast<std::uint32_t>(y0) >> 7) & 15u) << 4) + (static_cast<std::uint32_t>(x0) >> 7)) & 0xFFu);
  const auto s16 = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::int16_t>(v)); };
  const std::int32_t lx = s16(x0), ly = s16(y0), hx = s16(x1), hy = s16(y1);
  for (const std::int32_t offset : kBoxOffsets) {
    const std::uint32_t index = b0 + static_cast<std::uint32_t>(offset);
    if (index > 255) continue;
    for (const Entity e : buckets->buckets[index]) {
      if (!registry.valid(e)) continue;
      const Transform* t = registry.try_get<Transform>(e);
      if (t == nullptr) continue;
      const std::int32_t c = registry.all_of<Vehicle>(e) ? 16 : 8;
      const std::int32_t cx = s16(t->x + c);
      const std::int32_t cy = s16(t->y + c);
      if (lx <= cx && cx <= hx && ly <= cy && cy <= hy) out.push_back(e);
    }
  }
  return out;
}

bool leave_sand_spurt(World& world, std::int32_t x, std::int32_t y) {
  DosSandSpurts& spurts = world.registry.ctx().emplace<DosSandSpurts>();
  if (is_native_mode(world) || x - 4 < 0 || y - 4 < 0) return false;
  const std::uint32_t tx = static_cast<std::uint32_t>(x - 4) >> 4;
  const std::uint32_t ty = static_cast<std::uint32_t>(y - 4) >> 4;
  if (tx >= world.dos_map_width || ty >= world.dos_map_height) return false;
  const int cls = world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + tx] & 0x7F;
  const bool dark = cls == 9 || cls == 38 || cls == 39 || cls == 40 || cls == 42;
  if (!(cls <= 6 || cls == 22 || dark)) return false;
  for (DosSandSpurt& slot : spurts.slots) {
    if (slot.x != -1) continue;
    slot = DosSandSpurt{static_cast<std::int16_t>(x - 4), static_cast<std::int16_t>(y - 4), 0,
                        static_cast<std::uint8_t>(dark ? 1 : 0)};
    return true;
  }
  return false;
}

}  // namespace vorn
