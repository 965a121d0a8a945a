#include "game/groups/duck_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/units_near.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kDuckSequence = 5;
constexpr std::uint8_t kDeepestDuck = 2;
constexpr float kTicksPerSecond = 17.5f;
constexpr std::int32_t kDistanceCap = 1023;

// The smallest k >= 1 with k (k + 1) > d2: the rounded distance in 8-pixel steps.
std::int32_t rounded_steps(std::int32_t d2) {
  std::int32_t k = 1;
  while (k * (k + 1) <= d2) ++k;
  return k;
}

void stand_up(Registry& r, Entity e) {
  r.remove<DuckState>(e);
  if (Animation* anim = r.try_get<Animation>(e); anim != nullptr && anim->sequence == kDuckSequence) {
    anim->sequence = 0;
    anim->frame = 0;
    anim->frame_count = 1;
    anim->timer = 0.0f;
  }
}

bool must_stand_now(const Registry& r, Entity e, const Animation& anim) {
  if (is_dying_or_blast_dead(r, e)) return true;
  if (const Waypoint* w = r.try_get<Waypoint>(e); w != nullptr && (w->active & 1) != 0) return true;
  if (const CombatTarget* ct = r.try_get<CombatTarget>(e); ct != nullptr && (ct->active & 1) != 0) return true;
  return anim.sequence != kDuckSequence;
}

}  // namespace

bool is_dying_or_blast_dead(const Registry& registry, Entity entity) {
  return registry.any_of<Dying, BlastDeath>(entity);
}

bool duck_hold_allowed(World& world, Entity e, UnitsNear* units) {
  Registry& r = world.registry;
  // Everything here is only read: a writable look-up would be counted as a write the sighting index
  // and the kept lists then compare.
  const Registry& cr = r;
  const Entity leader = group_leader_or_self(cr, e);
  if (!cr.valid(leader) || leader == e) return false;
  if (const Waypoint* w = cr.try_get<Waypoint>(leader); w != nullptr && (w->active & 1) != 0) return false;
  if (const SquadTimers* t = cr.try_get<SquadTimers>(leader); t != nullptr && t->hold > 0.0f) return false;
  if (!cr.all_of<Transform>(e)) return true;

  const Combat* combat = cr.try_get<Combat>(e);
  const std::int32_t q = combat != nullptr ? (static_cast<std::int32_t>(combat->range) >> 2) & ~1 : 0;
  const OwnerTeam* own = cr.try_get<OwnerTeam>(e);
  const std::uint8_t team = own != nullptr ? own->team : 0;
  const Transform at = cr.get<Transform>(e);

  // The rounded distance only grows with the squared one, so the nearest is rounded once, at the end,
  // and an enemy close enough to forbid the hold ends the walk: none found later can allow it again.
  const std::int32_t half = q / 2;
  const std::int32_t forbidding = half >= 1 ? half * (half + 1) : 0;
  // The view, which makes its storages as before, tells who counts; the squared distance in 8-pixel
  // steps (capped) of an enemy that counts, or -1.
  const auto counted = r.view<Transform, OwnerTeam>(exclude<Dying, BlastDeath, Building, Projectile, Flag>);
  // Every test only reads, so the team goes first: most units near a unit are of its own squad.
  const auto enemy_d2 = [&](Entity o) -> std::int32_t {
    if (o == e) return -1;
    const OwnerTeam* owner = cr.try_get<OwnerTeam>(o);
    if (owner == nullptr || owner->team == 0 || owner->team == team) return -1;
    if (!counted.contains(o) || !cr.any_of<Robot, Vehicle, Cannon>(o)) return -1;
    const Transform p = cr.get<Transform>(o);
    const std::int64_t dx = (p.x - at.x) >> 3;
    const std::int64_t dy = (p.y - at.y) >> 3;
    return static_cast<std::int32_t>(std::min<std::int64_t>(dx * dx + dy * dy, kDistanceCap));
  };
  // Only the nearest distance matters, not the order met, so the units are taken from the storages of
  // their three kinds (one in two kinds is met twice, harmlessly) rather than from every positioned
  // entity with a team.
  const auto walk = [&] {
    std::int32_t nearest_d2 = -1;
    for (const StorageBase* kind : {static_cast<const StorageBase*>(cr.find_storage<Robot>()),
                                    static_cast<const StorageBase*>(cr.find_storage<Vehicle>()),
                                    static_cast<const StorageBase*>(cr.find_storage<Cannon>())}) {
      if (kind == nullptr) continue;
      for (const Entity o : kind->entities()) {
        const std::int32_t d2 = enemy_d2(o);
        if (d2 < 0) continue;
        if (d2 < forbidding) return false;
        if (nearest_d2 < 0 || d2 < nearest_d2) nearest_d2 = d2;
      }
    }
    const std::int32_t nearest = nearest_d2 < 0 ? -1 : rounded_steps(nearest_d2);
    return nearest < 0 || q < 2 * nearest;
  };
  if (units == nullptr || forbidding == 0) return walk();
  // Any enemy nearer than the forbidding distance is, which way the 8-pixel steps round, within
  // 8 * half pixels below and 8 * half + 7 above on each axis: the grid asks only those cells.
  const bool forbidden = units->any_in(at.x - 8 * half, at.y - 8 * half, at.x + 8 * half + 7, at.y + 8 * half + 7,
                                       [&](Entity o) {
                                         const std::int32_t d2 = enemy_d2(o);
                                         return d2 >= 0 && d2 < forbidding;
                                       });
#ifndef NDEBUG
  if (forbidden == walk()) throw std::logic_error("duck hold: the unit grid and the walk disagree");
#endif
  return !forbidden;
}

bool duck_hold_allowed(World& world, Entity e) { return duck_hold_allowed(world, e, nullptr); }

void run_duck_pass(World& world, float dt) {
  Registry& r = world.registry;
  // Standing up removes the DuckState, so it waits until the walk is over.
  std::vector<Entity> rising;
  for (const Entity e : r.view<DuckState, Animation>()) {
    DuckState& duck = r.get<DuckState>(e);
    Animation& anim = r.get<Animation>(e);
    if (must_stand_now(r, e, anim)) {
      rising.push_back(e);
      continue;
    }
    duck.ticks += dt * kTicksPerSecond;
    while (duck.ticks >= 1.0f) {
      duck.ticks -= 1.0f;
      if (!duck_hold_allowed(world, e)) {
        rising.push_back(e);
        break;
      }
      if (duck.level < kDeepestDuck) {
        ++duck.level;
        anim.frame = duck.level;
        continue;
      }
      const std::uint8_t h = duck.hold;
      duck.hold = h > 0 ? static_cast<std::uint8_t>(h - 1) : 0;
      anim.frame = duck.level;
      if (h == 0) {
        rising.push_back(e);
        break;
      }
    }
  }
  for (const Entity e : rising) stand_up(r, e);
}

}  // namespace vorn
