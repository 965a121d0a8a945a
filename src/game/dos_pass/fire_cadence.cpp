// The weapon cadence of an infantry unit in its DOS fire sequence: each weapon state counts its
// phases down tick by tick, fires when the weapon is ready, and at the end of a burst either fires
// on at the squad's target or stops and halts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "ecs/registry.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/vehicle_shots.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "game/groups/route_legs.hpp"
#include "game/groups/squad_attack.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// From a DOS fire rate of 95 a rifleman fires single fast shots: round(100 - 17.5 x cooldown).
constexpr long kFastRifleRate = 95;



bool weapon_ready(const Combat& c) {
  return std::lround(static_cast<double>(c.cooldown - c.elapsed) * 17.5) < 1;
}

// Every shot restarts the weapon clocks, whether or not anything flew.
void shot_fired(Registry& r, Entity e) {
  if (Combat* c = r.try_get<Combat>(e)) {
    c->elapsed = 0.0f;
    c->second_timer = 0.0f;
    c->firing = 1;
  }
}

void show_phase(Registry& r, Entity e, std::uint8_t phase) {
  if (Animation* a = r.try_get<Animation>(e)) a->frame = phase;
}

bool engaged(const Registry& r, Entity e) {
  const CombatTarget* ct = r.try_get<CombatTarget>(e);
  return ct != nullptr && ct->engaged != 0;
}

std::int8_t order_code_of(const Registry& r, Entity e) {
  const Waypoint* wp = r.try_get<Waypoint>(e);
  return wp != nullptr ? wp->order_code : 0;
}

void reissue_attack(Registry& r, Entity e) {
  set_attack_order(r, e, static_cast<std::int32_t>(to_integral(attack_target_of(r, e))));
  if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->order_code = kResumeAttack;
}

bool structure_at(World& world, std::int32_t x, std::int32_t y) {
  return bridge_at(world.registry, x, y) || point_in_building_box(world, x, y);
}

void flamer_shot(World& world, Entity e, DosInfantryFire& fire) {
  Registry& r = world.registry;
  const Transform at = r.get<Transform>(e);
  const Heading* h = r.try_get<Heading>(e);
  const MuzzleOffset o = kRifleMuzzle[octant_of_heading(h != nullptr ? h->direction : 0)];
  const std::int32_t nx = at.x + o.dx - 8;
  const std::int32_t ny = at.y + o.dy - 8;
  const Combat& c = r.get<Combat>(e);
  const auto flight =
      static_cast<std::uint8_t>(std::clamp<long>(std::lround(static_cast<double>(c.shot_speed) / 17.5), 0, 255));
  std::int32_t ax = fire.aim_x;
  std::int32_t ay = fire.aim_y;
  if (fire.point_fire == 0) {
    if (fire.dead_on != 0) {
      const AimPoint a = infantry_shot_at(world, e, fire, engaged(r, e));
      fire.aim_x = a.x;
      fire.aim_y = a.y;
      ax = a.x;
      ay = a.y;
    }
    ay += 12;
  } else {
    if (!structure_at(world, ax, ay)) return;
    std::int32_t aim = r.get<DosInfantry>(e).wander_chance;
    if (!engaged(r, e)) {
      aim = static_cast<std::uint8_t>(aim + aim / 4);
      if ((aim & 0x80) != 0) aim = 127;
    }
    const std::int32_t spread = (((128 - aim) & 0xFFFF) >> 1);
    const SpreadPoint p = scatter_point(world, spread <= 1 ? 1 : spread, nx, ny, ax, ay);
    ax = p.x;
    ay = p.y;
  }
  spawn_shot(world, e, nx, ny, ax, ay, flight);
}

// The shot of a weapon state; the clocks restart after it.
void fire_weapon(World& world, Entity e, DosInfantryFire& fire) {
  Registry& r = world.registry;
  switch (fire.weapon_state) {
    case kMissileState: fire_missile(world, e, fire); break;
    case kGrenadeState: throw_grenade(world, e, fire); break;
    case kLaserState: fire_projectile_weapon(world, e, fire); break;
    case kFlamerState: flamer_shot(world, e, fire); break;
    default: fire_rifle(world, e, fire, r.get<Combat>(e)); break;
  }
  if (r.valid(e)) shot_fired(r, e);
}

enum class Beat : std::uint8_t { kGoOn, kEndOfBurst, kStageEnds };

// The flamer after its third phase: every fourth burst a pause, then on at the point or the target.
Beat flamer_rules(World& world, Entity e, DosInfantryFire& fire) {
  Registry& r = world.registry;
  DosInfantry& inf = r.get<DosInfantry>(e);
  inf.burst_counter = static_cast<std::uint8_t>((inf.burst_counter & ~3) | ((inf.burst_counter + 1) & 3));
  if ((inf.burst_counter & 3) == 0) {
    const long t = dos_fire_rate(r.get<Combat>(e).cooldown);
    const auto w = static_cast<std::uint8_t>((32 - 8 * t) & 0xFF);
    fire.countdown = static_cast<std::int8_t>(w < 128 ? w : 127);
  }
  fire.phase = 0;
  const bool pending = order_code_of(r, e) == kResumeAttackEnded;
  if (fire.point_fire != 0 && pending) {
    if (!structure_at(world, fire.aim_x, fire.aim_y)) {
      stop_infantry_attack(world, e);
    } else if ((inf.burst_counter & 3) != 0) {
      fire.phase = 1;
    }
    return Beat::kStageEnds;
  }
  if (pending) {
    reissue_attack(r, e);
    return Beat::kGoOn;
  }
  fire.phase = 1;
  return Beat::kEndOfBurst;
}

// One tick of the weapon state; the record may be gone afterwards only through kStageEnds. The
// unit's combat record is read only before the first shot, which may move it.
Beat weapon_tick(World& world, Entity e, DosInfantryFire& fire, const Combat& combat) {
  Registry& r = world.registry;
  --fire.countdown;
  const std::uint8_t state = fire.weapon_state;
  const bool late = state == kMissileState || state == kFlamerState;
  const bool run_out = late ? fire.countdown < 0 : fire.countdown == 0;
  const bool shows_phase = state != kMissileState && state != kFastRifleState && state != kFlamerState &&
                           state != kLaserState;
  if (!run_out) {
    if (shows_phase) show_phase(r, e, fire.phase);
    return Beat::kGoOn;
  }
  const bool ready = weapon_ready(combat);
  const std::uint8_t from = fire.phase;
  switch (state) {
    case kMissileState:
      fire.phase = static_cast<std::uint8_t>(from + 1);
      if (from == 0) {
        if (!ready) {
          fire.phase = 0;
          break;
        }
        fire.countdown = 0;
        fire_weapon(world, e, fire);
        show_phase(r, e, 1);
      } else if (from == 1) {
        fire.countdown = 2;
      } else {
        return Beat::kEndOfBurst;
      }
      break;
    case kGrenadeState:
      fire.countdown = 3;
      fire.phase = static_cast<std::uint8_t>(from + 1);
      if (fire.phase <= 2) {
        show_phase(r, e, fire.phase);
      } else if (fire.phase == 3) {
        fire_weapon(world, e, fire);
        if (Combat* c = r.try_get<Combat>(e)) c->second_timer = 2.0f * c->cooldown;
      } else {
        return Beat::kEndOfBurst;
      }
      break;
    case kFastRifleState:
      fire.countdown = 1;
      if (from != 0) {
        fire.phase = 0;
        return Beat::kEndOfBurst;
      }
      if (ready) {
        fire.phase = 1;
        fire_weapon(world, e, fire);
      }
      break;
    case kFlamerState:
      fire.countdown = 1;
      fire.phase = static_cast<std::uint8_t>(from + 1);
      if (from == 1) {
        if (ready) {
          fire_weapon(world, e, fire);
        } else {
          fire.phase = 1;
        }
      } else if (from >= 2) {
        return flamer_rules(world, e, fire);
      }
      break;
    case kLaserState:
      fire.countdown = 3;
      if (from == 2) return Beat::kEndOfBurst;
      if (!ready) {
        fire.countdown = 1;
        break;
      }
      fire.phase = static_cast<std::uint8_t>(from + 1);
      if (from == 1) fire_weapon(world, e, fire);
      break;
    default:
      fire.countdown = 3;
      fire.phase = static_cast<std::uint8_t>(from + 1);
      if (fire.phase <= 3) {
        show_phase(r, e, fire.phase);
      } else if (fire.phase == 4) {
        if (ready) {
          fire_weapon(world, e, fire);
          if (dos_fire_rate(r.get<Combat>(e).cooldown) >= kFastRifleRate) fire.weapon_state = kFastRifleState;
        } else {
          fire.phase = 3;
          fire.countdown = 1;
        }
      } else {
        return Beat::kEndOfBurst;
      }
      break;
  }
  return Beat::kGoOn;
}

// Whether the squad's fight is still on: a live enemy of another team, and no hold on the squad.
Entity squad_fight_target(const Registry& r, Entity e) {
  const Entity leader = group_leader_or_self(r, e);
  const SquadCombat* squad = r.try_get<SquadCombat>(leader);
  if (squad == nullptr || squad->target == kNullEntity) return kNullEntity;
  if (const SquadTimers* timers = r.try_get<SquadTimers>(leader); timers != nullptr && timers->hold > 0.0f) {
    return kNullEntity;
  }
  const Entity t = squad->target;
  if (!is_team_member_at(r, t)) return kNullEntity;
  const OwnerTeam* own = r.try_get<OwnerTeam>(e);
  if (own != nullptr && r.get<OwnerTeam>(t).team == own->team) return kNullEntity;
  return t;
}

TurnFlow end_of_burst(World& world, Entity e, bool flamer) {
  Registry& r = world.registry;
  const DosInfantryFire saved = r.get<DosInfantryFire>(e);
  stop_infantry_fire(r, e);
  if (Combat* c = r.try_get<Combat>(e)) c->firing = 0;

  if (const Entity t = squad_fight_target(r, e); t != kNullEntity) {
    const Entity next = nearest_target_group_member(r, e, t);
    if (next == kNullEntity) {
      gain_group_experience(world, e);
    } else if (target_in_fire_range(r, e, next)) {
      if (infantry_terrain_miss(world, e, next)) return TurnFlow::kEnd;
      if (is_hostile_target(r, e, t)) {
        const std::uint8_t state = r.get<DosInfantry>(e).action_code;
        spread_attack_over_group(world, e, t);
        if (!r.valid(e)) return TurnFlow::kEnd;
        DosInfantryFire* fresh = r.try_get<DosInfantryFire>(e);
        if (fresh == nullptr && r.get<DosInfantry>(e).action_code == state && saved.weapon_state == state) {
          r.emplace<DosInfantryFire>(e, saved);
          if (Combat* c = r.try_get<Combat>(e)) c->firing = 1;
          return TurnFlow::kEnd;
        }
        if (fresh != nullptr && flamer) fresh->countdown = saved.countdown;
      }
      const Waypoint* wp = r.try_get<Waypoint>(e);
      if (r.all_of<DosInfantryFire>(e) || (wp != nullptr && wp->active != 0)) return TurnFlow::kEnd;
    }
  }

  if (CombatTarget* ct = r.try_get<CombatTarget>(e)) ct->active = 0;
  rest_pose(r, e);
  infantry_halt(world, e);
  if (!r.valid(e)) return TurnFlow::kEnd;
  if (route_finished(r, e)) {
    if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->active = 0;
    r.remove<DosWalkSegment>(e);
    if (DosInfantry* inf = r.try_get<DosInfantry>(e)) inf->moving = 0;
  } else if (r.all_of<Minion>(e)) {
    infantry_next_leg(world, e, 0);
    if (!r.valid(e)) return TurnFlow::kEnd;
  }
  const bool lobbed = saved.weapon_state == kMissileState || saved.weapon_state == kGrenadeState;
  if (lobbed && order_code_of(r, e) == kResumeAttackEnded) reissue_attack(r, e);
  if (saved.weapon_state == kMissileState && saved.point_fire == 0) {
    const SightedEnemy seen = scan_for_enemy(world, e, 0);
    const Combat* c = r.try_get<Combat>(e);
    const std::int32_t reach = c != nullptr ? static_cast<std::int32_t>(c->range) / 8 : 0;
    if (seen.enemy != kNullEntity && seen.distance <= reach && is_hostile_target(r, e, seen.enemy)) {
      infantry_open_fire(world, e, seen.enemy);
      return TurnFlow::kEnd;
    }
  }
  return TurnFlow::kContinue;
}

// The unit's fire record after the weapon tick: the one it started from while no component was added
// or removed anywhere since (no storage moved its values), else looked up again. Nothing keeps an
// answer worked out from fire records, so the write needs no new count.
DosInfantryFire* live_fire_record(Registry& r, Entity e, DosInfantryFire& held, std::uint64_t layout) {
  DosInfantryFire* live = r.layout_changes() == layout ? &held : r.try_get<DosInfantryFire>(e);
#ifndef NDEBUG
  if (live != std::as_const(r).try_get<DosInfantryFire>(e)) {
    throw std::logic_error("fire cadence: the held fire record is not the unit's own");
  }
#endif
  return live;
}

}  // namespace

TurnFlow infantry_fire_cadence(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // The infantry record and the position are asked of the turn, which holds them while no component
  // was added or removed.
  Storage<DosInfantryFire>* fires = r.find_storage<DosInfantryFire>();
  const bool placed = turn_components_current(turn) ? turn.transform != nullptr : r.all_of<Transform>(e);
  const Combat* combat = nullptr;
  const bool firing = fires != nullptr && fires->contains(e) && turn_infantry(turn) != nullptr && placed &&
                      (combat = std::as_const(r).try_get<Combat>(e)) != nullptr;
#ifndef NDEBUG
  if (firing != r.all_of<DosInfantryFire, DosInfantry, Combat, Transform>(e)) {
    throw std::logic_error("fire cadence: the turn's records disagree with the unit's components");
  }
#endif
  if (!firing) return TurnFlow::kContinue;
  DosInfantryFire& fire = fires->get(e);
  // The target's position is only read: a writable look-up would name it in the write ring.
  if (r.valid(fire.target)) {
    if (const Transform* t = std::as_const(r).try_get<Transform>(fire.target)) {
      fire.last_seen_x = t->x;
      fire.last_seen_y = t->y;
    }
  }
  // The shot routines may add entities and components; the record is worked on through a copy.
  DosInfantryFire work = fire;
  const std::uint64_t layout = r.layout_changes();
  const Beat beat = weapon_tick(world, e, work, *combat);
  if (!r.valid(e)) return TurnFlow::kEnd;
  DosInfantryFire* live = live_fire_record(r, e, fire, layout);
  if (beat == Beat::kStageEnds) {
    if (live != nullptr) *live = work;
    return TurnFlow::kEnd;
  }
  if (live == nullptr) return TurnFlow::kContinue;
  *live = work;
  if (beat == Beat::kGoOn) return TurnFlow::kContinue;
  return end_of_burst(world, e, work.weapon_state == kFlamerState);
}

}  // namespace vorn
