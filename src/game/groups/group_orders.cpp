/*
 * Builds a group's member list and carries out the shared steps of dropping movement, stopping
 * fire and raising the alarm. Followers point to their leader through Minion, so a group is found
 * by scanning that storage, and squad-wide timers and orders are written to the leader. Movement
 * is cancelled for the one entity given, whereas stopping fire runs over the whole member list. An
 * alarm goes to the leader's timers or, for the leader of a dissolved group, to the countdown kept
 * in DosGroupRest.
 */
#include "game/groups/group_orders.hpp"

#include <algorithm>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

// Overwrites out, so a caller can reuse one vector. Any member gives the same list as its leader.
// An entity that is neither a robot nor led by or leading anyone gives an empty list, and a
// vehicle leader is missing from its own group's list.
void group_members(std::vector<Entity>& out, const Registry& registry, Entity entity) {
  const Minion* own = registry.try_get<Minion>(entity);
  const Entity leader = own != nullptr ? own->leader : entity;
  out.clear();
  const Storage<Minion>* minions = registry.find_storage<Minion>();
  const Storage<Dying>* dying = registry.find_storage<Dying>();
  if (minions != nullptr) {
    for (std::size_t i = minions->size(); i-- > 0;) {
      const Entity e = minions->entities()[i];
      if (dying != nullptr && dying->contains(e)) continue;
      if (minions->components()[i].leader == leader) out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [&](Entity a, Entity b) {
      const Minion& ma = minions->get(a);
      const Minion& mb = minions->get(b);
      if (ma.dy != mb.dy) return ma.dy < mb.dy;
      if (ma.dx != mb.dx) return ma.dx < mb.dx;
      return to_integral(a) < to_integral(b);
    });
  }
  // Inserted after the sort, because the leader has no Minion offsets to compare.
  if (registry.valid(leader) && registry.all_of<Robot>(leader) && !registry.all_of<Dying>(leader)) {
    out.insert(out.begin(), leader);
  }
}

void cancel_move_orders(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e)) return;
  r.remove<DosWalkSegment>(e);
  r.remove<DosFactoryExit>(e);
  r.remove<DosItemOrder>(e);
  r.remove<DosFortAssault>(e);
  // The path record stays but is emptied, and next returns to 0 so that it cannot index into nodes
  // that are gone.
  if (PathFollow* path = r.try_get<PathFollow>(e)) {
    path->nodes.clear();
    path->next = 0;
  }
  r.remove<DosDetour>(e);
  r.remove<PathPending>(e);
  r.remove<DosRoadOrder>(e);
  r.remove<DosPointWalk>(e);
  r.remove<DosVehicleRouteWait>(e);
  if (DosPathBump* bump = r.try_get<DosPathBump>(e)) bump->detour = 0;
  const bool legacy = is_native_mode(world);
  if (legacy) r.remove<ShellDodging>(e);
  if (DosInfantry* infantry = r.try_get<DosInfantry>(e)) {
    infantry->moving = 0;
    infantry->resume_to_fire = 0;
  }
  // Outside native mode the Waypoint mode survives the cancel, so a caller that wants it at 0 has
  // to reset it.
  if (legacy) {
    if (Waypoint* w = r.try_get<Waypoint>(e)) {
      w->bumps = 0;
      w->mode = 0;
    }
  }
}

void cancel_fire_orders(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e)) return;
  const bool legacy = is_native_mode(world);
  // The return value of remove tells whether such fire was running; without it, a firing flag
  // raised for another reason stays up.
  if (r.remove<DosTerrainFire>(e) != 0) {
    if (Combat* combat = r.try_get<Combat>(e)) combat->firing = 0;
  }
  std::vector<Entity> members;
  group_members(members, r, e);
  for (const Entity m : members) {
    // Tested before the records are removed below, since they show whose shot is being broken off
    // and whose animation must return to its first frame.
    if (r.any_of<DosWildlifeShot, DosInfantryTerrainFire>(m)) {
      if (Combat* combat = r.try_get<Combat>(m)) combat->firing = 0;
      if (Animation* a = r.try_get<Animation>(m)) {
        *a = Animation{.sequence = 0, .frame = 0, .frame_count = 1, .timer = 0.0f, .frame_time = 1.0f / 17.5f};
      }
    }
    r.remove<DosWildlifeShot>(m);
    r.remove<DosTerrainFire>(m);
    r.remove<DosInfantryTerrainFire>(m);
    r.remove<DosPointFireOrder>(m);
  }
  r.remove<VehicleRetaliationOrder>(e);
  const Entity leader = group_leader_or_self(r, e);
  if (legacy) {
    if (CombatTarget* target = r.try_get<CombatTarget>(leader)) target->engaged = 0;
  }
  // Other entities, such as cannons, stop firing but get no fresh order and no squad hold.
  if (!r.any_of<Robot, Vehicle>(e)) return;
  r.emplace_or_replace<DosFreshOrder>(e);
  r.emplace_or_replace<DosPendingDispatch>(leader, DosPendingDispatch{});
  SquadTimers* timers = r.try_get<SquadTimers>(leader);
  if (timers == nullptr) timers = &r.emplace<SquadTimers>(leader);
  // A squad whose alert timer is still running is held for 120 ticks, a calm one for 30.
  if (legacy) timers->hold = timers->alert > 0.0f ? kSquadHoldAlerted : kSquadHoldCalm;
  r.remove<SquadCombat>(leader);
}

namespace {

// Whether one of n records (n a multiple of four) names the leader. Two records fill 16 bytes, the
// leader in the upper four of each eight: the leaders of four records are gathered into one register,
// so one compare tests four.
bool block_names(const DosGroupLast* records, std::size_t n, Entity leader) {
#if defined(__SSE2__)
  static_assert(sizeof(DosGroupLast) == 8 && offsetof(DosGroupLast, leader) == 4);
  const __m128i want = _mm_set1_epi32(static_cast<int>(to_integral(leader)));
  __m128i any = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; i += 4) {
    const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(records + i));
    const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(records + i + 2));
    // Each load holds two records as four 32-bit values with the leaders at places 1 and 3. The
    // shuffle picks those places from both loads; the casts change the type and not the bits.
    const __m128i leaders = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    any = _mm_or_si128(any, _mm_cmpeq_epi32(leaders, want));
  }
  return _mm_movemask_epi8(any) != 0;
#else
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) any |= records[i].leader == leader;
  return any;
#endif
}

void set_leader_alert(Registry& r, Entity u) {
  const Entity leader = group_leader_or_self(r, u);
  SquadTimers* timers = r.try_get<SquadTimers>(leader);
  if (timers == nullptr) timers = &r.emplace<SquadTimers>(leader);
  timers->alert = kSquadAlert;
}

}  // namespace

// A unit with a group number alerts its leader directly. One without is first looked up as the
// leader of a dissolved group, and the ordinary timers serve when no record names it.
void alert_group(Registry& r, Entity u) {
  if (!r.valid(u) || !r.any_of<Robot, Vehicle, Cannon>(u)) return;
  if (r.all_of<DosGroupIndex>(u)) {
    set_leader_alert(r, u);
    return;
  }
  if (DosGroupRest* rest = r.ctx().find<DosGroupRest>()) {
    // Most callers lead no dissolved group: whole blocks are tested at once, and only a block that
    // names the leader is searched for the first record.
    constexpr std::size_t kBlock = 48;
    static_assert(kDosGroupCount % kBlock == 0);
    for (std::size_t from = 0; from < kDosGroupCount; from += kBlock) {
      if (!block_names(rest->last.data() + from, kBlock, u)) continue;
      // Needs no upper bound, because block_names has just found the leader in this block. Any
      // change to the comparison must be made in both places.
      for (std::size_t i = from;; ++i) {
        if (rest->last[i].leader == u) {
          rest->last[i].countdown = 75;
          return;
        }
      }
    }
  }
  set_leader_alert(r, u);
}

}  // namespace vorn
