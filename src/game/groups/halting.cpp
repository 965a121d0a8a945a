// Halting infantry.
#include "game/groups/halting.hpp"

#include "ecs/registry.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/sighting.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/groups/squad_attack.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Halting puts a robot into idle state 1 and then lets it take up again what its group is doing. A
// group halt poses the robot it was called for and passes each minion of the leader in a haltable
// state through the single-robot halt. That halt restarts the idle state first, then either
// settles a pending attack or resumes a held walk. Stopping in a pose instead writes state 42,
// which the idle code turns into the stored next state once the robot faces its turn target.
constexpr std::uint32_t kHaltIdleFirst = 454310;
constexpr std::uint32_t kHaltIdleSecond = 454338;
constexpr std::uint8_t kIdle = 1;
constexpr std::uint8_t kTurnThenPose = 42;
constexpr std::int8_t kHeldAttack = -5;  // 251
constexpr std::int8_t kAttackOrder = 5;

// State 42 is written as a 16-bit value, so the frame byte goes with it.
void take_turn_then_pose(DosInfantry& inf) {
  inf.action_code = kTurnThenPose;
  inf.frame = 0;
}

}  // namespace

// States 33, 37 and 42 are absent, so a robot that was just posed here is not halted again before
// its pose ends.
bool is_haltable_state(std::uint8_t s) {
  return s <= 1 || s == 17 || (s >= 25 && s <= 32) || (s >= 34 && s <= 36) || s == 38 || s == 41 ||
         (s >= 43 && s <= 45) || s == 67 || s == 69 || (s >= 90 && s <= 93);
}

void group_halt(World& world, Entity e, std::uint8_t flag) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry>(e) || is_native_mode(world) || r.all_of<Dying>(e)) return;
  if ((flag & 1) == 0 && r.all_of<Minion>(e)) return;
  const Entity leader = group_leader_of(r, e);
  if (leader == kNullEntity) return;
  if (!is_haltable_state(r.get<DosInfantry>(e).action_code)) return;
  if (r.all_of<DosGroupOrder>(leader)) return;
  if (const SquadTimers* timers = r.try_get<SquadTimers>(leader); timers != nullptr && timers->alert > 0.0f) return;
  if (!blocks_pose(unit_terrain_class(world, e))) {
    DosInfantry& inf = r.get<DosInfantry>(e);
    take_turn_then_pose(inf);
    // State 37 steps on even passes: frames 0, 1, 2, then seven passes counting this timer down,
    // one to reach frame 3, and one more that halts.
    inf.pose_timer_b = 7;
    inf.pose_counter = 0;
    inf.next_state = 37;  // with turn target 4 (south): the 16-bit pair 1061
    inf.turn_target = 4;
  }
  // The members' state and slot are only read: the slot storage is one the sighting index watches.
  const Registry& seen = r;
  // A minion posed above is now in state 42 and is skipped; where the ground blocks poses it is
  // still haltable and is halted here.
  for (const Entity m : group_minions_sorted(r, leader)) {
    const DosInfantry* inf = seen.try_get<DosInfantry>(m);
    if (inf == nullptr || !is_haltable_state(inf->action_code)) continue;
    const std::int32_t saved = world.trace_actor;
    if (const DosActorSlot* slot = seen.try_get<DosActorSlot>(m)) world.trace_actor = slot->slot;
    infantry_halt(world, m);
    world.trace_actor = saved;
  }
}

void infantry_start_idle(World& world, Entity e, std::uint32_t first_site, std::uint32_t second_site) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry>(e)) return;
  {
    DosInfantry& inf = r.get<DosInfantry>(e);
    inf.action_code = kIdle;
    inf.frame = 1;
    inf.look_count = 8;
  }
  const std::uint16_t s1 = dos_rng_next(world, first_site);
  DosInfantry& inf = r.get<DosInfantry>(e);
  inf.substate = static_cast<std::uint8_t>(s1 & 3);
  const Heading* heading = r.try_get<Heading>(e);
  // Matching the look direction to the heading makes the idle step settle instead of turning:
  // heading 6 gives octant 0.
  inf.look_direction = octant_of_heading(heading != nullptr ? heading->direction : 0);
  inf.look_turn = 0;
  const std::uint32_t s2 = dos_rng_next(world, second_site);
  // A draw of 0 gives 12 and 65535 gives 12 + 52 = 64, so the timer never starts at 0, which would
  // mean no fidget.
  r.get<DosInfantry>(e).fidget_timer = static_cast<std::uint8_t>(12 + ((s2 * 13563u) >> 24));
}

void infantry_halt(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry>(e)) return;
  r.get<DosInfantry>(e).run_after_wait = 0;
  // A leader loses its squad target here, so the attack branch below finds none and clears its
  // flags; only a minion can rejoin through its leader's target.
  if (!r.all_of<Minion>(e)) {
    if (SquadCombat* squad = r.try_get<SquadCombat>(e)) squad->target = kNullEntity;
  }
  infantry_start_idle(world, e, kHaltIdleFirst, kHaltIdleSecond);
  if ((r.get<DosInfantry>(e).attack_flags & 1) != 0) {
    if (r.all_of<DosAttackOrder>(e)) return;
    const Entity leader = group_leader_of(r, e);
    const SquadCombat* squad = leader != kNullEntity ? r.try_get<SquadCombat>(leader) : nullptr;
    if (squad == nullptr || squad->target == kNullEntity) {
      r.get<DosInfantry>(e).attack_flags = 0;
      if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->order_code = 0;
      return;
    }
    const SightedEnemy sighted = scan_for_enemy(world, e, 0);
    // Reach is already doubled, hence the doubled distance: range 47 gives reach 10, which admits
    // distance 5 but not 6.
    if (sighted.enemy != kNullEntity && weapon_reach(r, e) >= 2 * static_cast<std::int32_t>(sighted.distance)) {
      start_attack(world, e, sighted.enemy);
      return;
    }
    if (r.all_of<CombatTarget>(e)) {
      set_attack_order(r, e, static_cast<std::int32_t>(to_integral(attack_target_of(r, e))));
      if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->order_code = kAttackOrder;
    }
    return;
  }
  const Waypoint* wp = r.try_get<Waypoint>(e);
  // Negative order codes resume the walk, except -5, which stays held.
  if (wp != nullptr && wp->order_code < 0 && wp->order_code != kHeldAttack && r.all_of<Transform, Heading>(e)) {
    infantry_walk_next_node(world, e, std::nullopt);
  }
}

void stop_group_in_pose(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry>(e) || blocks_pose(unit_terrain_class(world, e))) return;
  Entity posed = e;
  if (!r.all_of<Minion>(e)) {
    // The first idle minion poses in the leader's place; with none idle, the leader poses itself.
    for (const Entity m : group_minions_sorted(r, e)) {
      const DosInfantry* inf = r.try_get<DosInfantry>(m);
      if (inf != nullptr && inf->action_code < 2) {
        posed = m;
        break;
      }
    }
  }
  DosInfantry* inf = r.try_get<DosInfantry>(posed);
  if (inf == nullptr) return;
  take_turn_then_pose(*inf);
  // Seven repeats allow state 33 up to eight rounds of four frames.
  inf->pose_timer_a = 7;  // with pose timer B: the 16-bit pair 775
  inf->pose_timer_b = 3;
  inf->next_state = 33;  // with turn target 4: the 16-bit pair 1057
  inf->turn_target = 4;
  if (Waypoint* wp = r.try_get<Waypoint>(posed)) wp->active = 0;
  r.remove<DosWalkSegment>(posed);
}

}  // namespace vorn
