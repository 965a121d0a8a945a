// The idle life of a DOS robot.
#include "game/groups/infantry_idle.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ecs/registry.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/wildlife_fire.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/halting.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/groups/route_legs.hpp"
#include "game/groups/squad_attack.hpp"
#include "game/mission/mission_start.hpp"
#include "game/pickups/infantry_pickups.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kArrived = 0;
constexpr std::uint8_t kIdle = 1;
constexpr std::uint8_t kWalking = 2;
constexpr std::uint8_t kInSlot = 7;
constexpr std::uint8_t kTurnThenPose = 42;
constexpr std::uint8_t kFlinch = 43;
constexpr std::uint8_t kLookAround = 70;
constexpr std::uint8_t kGuardState = 31;
constexpr std::uint8_t kGuardReaction = 41;
constexpr std::uint8_t kFaceSouth = 4;
constexpr std::uint8_t kNoTurnTarget = 255;
constexpr std::uint8_t kWanderMode = 2;

// Trace ids of the draws, by where the original program made them.
constexpr std::uint32_t kPose26Site = 364316;
constexpr std::uint32_t kPose27Site = 364395;
constexpr std::uint32_t kPose28Site = 364479;
constexpr std::uint32_t kPose29Site = 365177;
constexpr std::uint32_t kPose45Site = 367306;
constexpr std::uint32_t kFidgetRepeatSite = 357481;
constexpr std::uint32_t kFidgetSpareSite = 357503;
constexpr std::uint32_t kFidgetKindSite = 357596;
constexpr std::uint32_t kFidget1ASite = 368940;
constexpr std::uint32_t kFidget1BSite = 368952;
constexpr std::uint32_t kFidget4BSite = 369162;
constexpr std::uint32_t kFidget5ASite = 368990;
constexpr std::uint32_t kFidget7SpareSite = 368239;
constexpr std::uint32_t kFidget7ASite = 368284;
constexpr std::uint32_t kFidget7BSite = 368296;
constexpr std::uint32_t kFidget8ASite = 368213;
constexpr std::uint32_t kFidget9ASite = 368141;
constexpr std::uint32_t kFidget9BSite = 368153;
constexpr std::uint32_t kLookChanceSite = 372545;
constexpr std::uint32_t kWanderChanceSite = 372488;
constexpr std::uint32_t kRandomLookSite = 452905;
constexpr std::uint32_t kLookDirectionSite = 452914;
constexpr std::uint32_t kLookTurnSite = 452933;
constexpr std::uint32_t kLookFrameSite = 452945;

// Fidget kinds by the formation's fidget set (row) and a draw's low two bits.
constexpr std::array<std::array<std::uint8_t, 4>, 5> kFidgetTable = {{
    {0, 0, 1, 1},
    {2, 2, 2, 2},
    {3, 4, 3, 4},
    {5, 6, 7, 5},
    {8, 9, 8, 9},
}};

// The step of an idle wander, by octant.
constexpr std::array<MapPoint, 8> kWanderOffsets = {
    {{0, -4}, {4, -4}, {4, 0}, {4, 4}, {0, 4}, {-4, 4}, {-4, 0}, {-4, -4}}};

// The octant a guard turns to, by the low three bits of the map byte under it.
constexpr std::array<std::uint8_t, 8> kGuardTargets = {6, 3, 4, 5, 6, 3, 4, 5};

bool odd_pass(const World& world) { return (world.dos_pass & 1u) != 0; }

std::uint8_t low_byte(std::int32_t v) { return static_cast<std::uint8_t>(v); }

bool hold_timer_running(const Registry& r, Entity leader) {
  if (leader == kNullEntity) return false;
  const SquadTimers* timers = r.try_get<SquadTimers>(leader);
  return timers != nullptr && timers->hold > 0.0f;
}

bool engaged(const Registry& r, Entity e) {
  const CombatTarget* ct = r.try_get<CombatTarget>(e);
  return ct != nullptr && (ct->engaged & 1) != 0;
}

std::uint8_t heading_value(const Registry& r, Entity e) {
  const Heading* h = r.try_get<Heading>(e);
  return h != nullptr ? h->direction : 0;
}

void set_heading(Registry& r, Entity e, std::int32_t value) {
  if (Heading* h = r.try_get<Heading>(e)) h->direction = static_cast<std::uint8_t>(value & 7);
}

// State 42 is written as 16 bits, so the frame goes to 0 with it.
void turn_then_pose(DosInfantry& inf, std::uint8_t next, std::uint8_t target) {
  inf.action_code = kTurnThenPose;
  inf.frame = 0;
  inf.next_state = next;
  inf.turn_target = target;
}

// "Pose n": turn to face south first, with the pose counter cleared.
void start_pose(DosInfantry& inf, std::uint8_t next) {
  turn_then_pose(inf, next, kFaceSouth);
  inf.pose_counter = 0;
}

// "Pose n" with a drawn repeat count of 5, 6 or 7 (A's low three bits).
void start_repeated_pose(World& world, Entity e, std::uint8_t next, std::uint32_t site) {
  start_pose(world.registry.get<DosInfantry>(e), next);
  const std::uint16_t s = dos_rng_next(world, site);
  world.registry.get<DosInfantry>(e).pose_timer_a = static_cast<std::uint8_t>(s / 21846 + 5);
}

// Pose timer B afresh for another round: base + 0..15.
void redraw_pose_timer_b(World& world, Entity e, std::uint32_t site, std::uint8_t base) {
  const std::uint16_t s = dos_rng_next(world, site);
  world.registry.get<DosInfantry>(e).pose_timer_b = static_cast<std::uint8_t>((s & 15) + base);
}

// Pose timer B from a draw.
void draw_pose_timer_b(World& world, Entity e, std::uint32_t site, std::uint16_t mask, std::uint8_t bits) {
  const std::uint16_t s = dos_rng_next(world, site);
  world.registry.get<DosInfantry>(e).pose_timer_b = static_cast<std::uint8_t>((s & mask) | bits);
}

bool halt(World& world, Entity e) {
  infantry_halt(world, e);
  return true;
}

// One more round of the pose while repeats are left (the reset then applies), else the halt.
template <typename Reset>
bool repeat_pose(World& world, Entity e, Reset&& reset) {
  DosInfantry& inf = world.registry.get<DosInfantry>(e);
  const auto left = static_cast<std::uint8_t>(inf.pose_timer_a & 7);
  if (left == 0) return halt(world, e);
  inf.pose_timer_a = static_cast<std::uint8_t>((inf.pose_timer_a & ~7) | (left - 1));
  reset(inf);
  return true;
}

bool repeat_pose(World& world, Entity e) {
  return repeat_pose(world, e, [](DosInfantry&) {});
}


// The 16-bit pose counter of state 26 counts on from 1 and wraps from 8 to 0.
void count_pose_26(DosInfantry& inf) {
  std::uint16_t c = static_cast<std::uint16_t>(inf.pose_counter | (inf.pose_counter_high << 8));
  if (c == 0) return;
  c = static_cast<std::uint16_t>(c + 1);
  if (c == 8) c = 0;
  inf.pose_counter = static_cast<std::uint8_t>(c);
  inf.pose_counter_high = static_cast<std::uint8_t>(c >> 8);
}

void turn_toward_target(World& world, Entity e) {
  Registry& r = world.registry;
  DosInfantry& inf = r.get<DosInfantry>(e);
  const std::int32_t c = inf.turn_target;
  const std::int32_t h = heading_value(r, e);
  if (c == kNoTurnTarget || c == ((h + 2) & 7)) {
    inf.action_code = inf.next_state;
    return;
  }
  set_heading(r, e, h + (((c - h - 2) & 4) != 0 ? 6 : 0) + 1);
}

// The guard of state 31 watches with a sweeping scan; an enemy within reach turns it to the guard
// target of the ground it stands on. True when it reacted (or stands where it cannot pose).
bool guard_watch(World& world, Entity e) {
  Registry& r = world.registry;
  DosInfantry* inf = &r.get<DosInfantry>(e);
  const std::uint8_t saved = inf->scan_toggle;
  inf->scan_toggle = 1;
  const std::int32_t turn = inf->pose_counter == 3 ? 0 : inf->pose_counter - 1;
  const SightedEnemy t = scan_for_enemy(world, e, turn);
  inf = &r.get<DosInfantry>(e);
  inf->scan_toggle = saved;
  if (t.enemy == kNullEntity || weapon_reach(r, e) < static_cast<std::int32_t>(t.distance)) return false;
  const std::int32_t terrain = unit_terrain_class(world, e);
  if (blocks_pose(terrain)) return true;
  const auto u = static_cast<std::uint8_t>(terrain < 0 ? 0 : terrain & 7);
  inf->pose_counter = u;
  turn_then_pose(*inf, kGuardReaction, kGuardTargets[u]);
  inf->pose_timer_b = 20;
  return true;
}

bool guard_step(World& world, Entity e) {
  Registry& r = world.registry;
  if (r.get<DosInfantry>(e).pose_timer_b <= 10 && guard_watch(world, e)) return true;
  if (!may_keep_idling(world, e, 0)) return halt(world, e);
  DosInfantry& inf = r.get<DosInfantry>(e);
  if (inf.pose_timer_b != 0) {
    --inf.pose_timer_b;
    return true;
  }
  const std::uint8_t o = heading_value(r, e);
  set_heading(r, e, o & 6);
  const std::uint8_t old_counter = inf.pose_counter;
  const auto u = static_cast<std::uint8_t>((old_counter + 1) & 3);
  inf.pose_counter = u;
  if ((old_counter & 1) != 0) inf.pose_timer_b = 20;
  inf.frame = static_cast<std::uint8_t>(3 * (((o + 2) >> 1) & 3) + (u == 3 ? 1 : u));
  if (u == 0) return repeat_pose(world, e);
  return true;
}

// State 33 ends in a halt; a member then goes back to its slot, a leader on a move order walks on.
bool end_order_pose(World& world, Entity e) {
  Registry& r = world.registry;
  infantry_halt(world, e);
  if (!r.valid(e)) return true;
  if (is_minion(r, e)) {
    infantry_next_leg(world, e, 1);
    return true;
  }
  const DosGroupOrder* order = std::as_const(r).try_get<DosGroupOrder>(e);
  if (order == nullptr || order->kind != 1 || engaged(r, e) || !r.all_of<Waypoint, Transform, Heading>(e)) return true;
  infantry_walk_next_node(world, e, MapPoint{order->x, order->y});
  return true;
}

bool pose_step_on_even_pass(World& world, Entity e, std::uint8_t state) {
  Registry& r = world.registry;
  switch (state) {
    case 31:
      return guard_step(world, e);
    case 33: {
      if (!may_keep_idling(world, e, 1)) return end_order_pose(world, e);
      DosInfantry& inf = r.get<DosInfantry>(e);
      inf.frame = static_cast<std::uint8_t>((inf.frame + 1) & 3);
      if (inf.frame != 0) return true;
      if ((inf.pose_timer_a & 7) == 0) return end_order_pose(world, e);
      return repeat_pose(world, e, [](DosInfantry& i) { i.frame = 0; });
    }
    case 37: {
      DosInfantry& inf = r.get<DosInfantry>(e);
      if (inf.frame == 2) {
        if (inf.pose_timer_b != 0) {
          --inf.pose_timer_b;
        } else {
          inf.frame = 3;
        }
        return true;
      }
      const std::uint8_t old = inf.frame;
      inf.frame = static_cast<std::uint8_t>((old + 1) & 3);
      if ((old & 3) == 3) return halt(world, e);
      return true;
    }
    case 70: {
      DosInfantry& inf = r.get<DosInfantry>(e);
      if (inf.look_done == 1) return halt(world, e);
      ++inf.frame;
      if (inf.pose_counter == inf.frame) {
        inf.frame = static_cast<std::uint8_t>((heading_value(r, e) + 2) & 7);
        inf.look_done = 1;
      }
      return true;
    }
    default:
      break;
  }
  if (!may_keep_idling(world, e, 0)) return halt(world, e);
  DosInfantry& inf = r.get<DosInfantry>(e);
  switch (state) {
    case 26: {
      if (inf.frame != 10) {
        if (inf.frame == 6 && inf.pose_counter == 0 && inf.pose_counter_high == 0) inf.pose_counter = 1;
        ++inf.frame;
        return true;
      }
      if (inf.pose_timer_b-- != 1) return true;
      redraw_pose_timer_b(world, e, kPose26Site, 25);
      return repeat_pose(world, e, [](DosInfantry& i) { i.frame = 0; });
    }
    case 27: {
      if (inf.pose_timer_b == 0) {
        if (inf.frame++ != 8) return true;
        redraw_pose_timer_b(world, e, kPose27Site, 20);
      }
      DosInfantry& now = r.get<DosInfantry>(e);
      if (now.pose_timer_b-- != 1) return true;
      return repeat_pose(world, e, [](DosInfantry& i) { i.frame = 6; });
    }
    case 28: {
      if (inf.frame < 2) {
        if (inf.pose_timer_b-- != 1) return true;
        redraw_pose_timer_b(world, e, kPose28Site, 10);
      }
      DosInfantry& now = r.get<DosInfantry>(e);
      const std::uint8_t old = now.frame++;
      if (old <= 3 || old == 255) return true;
      return repeat_pose(world, e, [](DosInfantry& i) {
        i.frame = 0;
        i.pose_timer_b = 10;
      });
    }
    case 29: {
      if (inf.frame != 3) {
        ++inf.frame;
        return true;
      }
      if (inf.pose_timer_b-- != 1) return true;
      redraw_pose_timer_b(world, e, kPose29Site, 10);
      return repeat_pose(world, e, [](DosInfantry& i) { i.frame = 2; });
    }
    case 34: {
      const std::uint8_t old = inf.frame;
      inf.frame = static_cast<std::uint8_t>(1 - (old & 1));
      if ((old & 1) == 0) return true;
      return repeat_pose(world, e, [](DosInfantry& i) { i.frame = 0; });
    }
    case 38:
      if (inf.frame != 3) {
        ++inf.frame;
      } else if (inf.pose_timer_b != 0) {
        --inf.pose_timer_b;
      } else {
        return halt(world, e);
      }
      return true;
    case 41:
      inf.frame = inf.pose_counter;
      if (inf.pose_timer_b-- == 1) return halt(world, e);
      return true;
    case kFlinch: {
      const auto target = static_cast<std::uint8_t>(3 * (((heading_value(r, e) >> 1) + 1) & 3) + 2);
      if (inf.frame != target) {
        ++inf.frame;
      } else if (inf.pose_timer_b != 0) {
        --inf.pose_timer_b;
      } else {
        return halt(world, e);
      }
      return true;
    }
    case 45: {
      inf.frame = static_cast<std::uint8_t>(1 - (inf.frame & 1));
      if ((dos_rng_next(world, kPose45Site) & 0xFF) <= 16) return halt(world, e);
      return true;
    }
    default:
      return true;
  }
}

// No records held. The steps hand records on by reference: a copy for every idle robot, every turn,
// costs.
constexpr HeldRobot kNoneHeld{};

// The held records while nothing was added or removed since `layout`, else none.
const HeldRobot& held_since(const Registry& r, const HeldRobot& held, std::uint64_t layout) {
  return r.layout_changes() == layout ? held : kNoneHeld;
}

// idle_look_tick with the robot's records as the caller holds them.
void look_tick(World& world, Entity e, std::int32_t b, const HeldRobot& held) {
  Registry& r = world.registry;
  const std::uint64_t layout = r.layout_changes();
  if (seek_pickup_now(world, e, b, held) || engage_sighted_enemy(world, e, b)) return;
  if (world.fx_detail == 3) start_bird_flock(world, e);
  infantry_next_leg(world, e, 0, held_since(r, held, layout));
}

// The idle robot stands facing its look direction: now and then it picks a new one.
void idle_settle(World& world, Entity e, std::uint8_t v, const HeldRobot& held) {
  Registry& r = world.registry;
  const std::uint64_t layout = r.layout_changes();
  DosInfantry* inf = &r.get<DosInfantry>(e);
  const std::uint8_t old = inf->substate;
  inf->substate = static_cast<std::uint8_t>(old - 1);
  if (old != 1 && static_cast<std::int8_t>(inf->substate) >= 0) return;
  inf->substate = 7;
  inf->look_count = static_cast<std::uint8_t>(inf->look_count - 1);
  if (static_cast<std::int8_t>(inf->look_count) < 0) {
    inf->look_count = 7;
    if (CombatTarget* ct = r.try_get<CombatTarget>(e)) ct->engaged = 0;
    const std::uint16_t chance = dos_rng_next(world, kLookChanceSite);
    if (r.get<DosInfantry>(e).look_chance >= (chance & 0x7F)) {
      bool random = false;
      const std::uint16_t wander = dos_rng_next(world, kWanderChanceSite);
      if (r.get<DosInfantry>(e).wander_chance < (wander & 0x7F)) {
        random = (dos_rng_next(world, kRandomLookSite) & 1) != 0;
      }
      const std::uint8_t next =
          random ? static_cast<std::uint8_t>(dos_rng_next(world, kLookDirectionSite) & 7) : static_cast<std::uint8_t>((v + 7) & 7);
      const std::uint16_t turn = dos_rng_next(world, kLookTurnSite);
      inf = &r.get<DosInfantry>(e);
      inf->look_direction = next;
      inf->look_turn = static_cast<std::uint8_t>((turn & 2) - 1);
    }
  }
  const std::uint16_t d = dos_rng_next(world, kLookFrameSite);
  const auto frame = static_cast<std::uint8_t>((d & 1) + ((d >> 8) & 1));
  r.get<DosInfantry>(e).frame = frame;
  look_tick(world, e, frame, held_since(r, held, layout));
}

// The idle robot turns one step on odd passes; once round it looks for something to do there, or
// takes a short wander that way.
void idle_turn(World& world, Entity e, std::uint8_t v, std::uint8_t w, const HeldRobot& held) {
  Registry& r = world.registry;
  const std::uint64_t layout = r.layout_changes();
  DosInfantry& inf = r.get<DosInfantry>(e);
  const std::int32_t b = ((v + 2) & 7) + static_cast<std::int8_t>(inf.look_turn);
  set_heading(r, e, b + 6);
  inf.frame = 0;
  if ((b & 7) != w) {
    look_tick(world, e, 0, held_since(r, held, layout));
    return;
  }
  if (seek_pickup_now(world, e, 0, held_since(r, held, layout)) || acquire_wildlife_target(world, e, w)) return;
  drop_item_order(r, e);
  if (const Transform* t = std::as_const(r).try_get<Transform>(e); t != nullptr && r.all_of<Waypoint, DosInfantry, Heading>(e)) {
    const MapPoint step = kWanderOffsets[w & 7];
    infantry_walk_to(world, e, t->x + step.x, t->y + step.y, kWanderMode, kWalking);
  }
  if (!is_minion(r, e)) {
    if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) f->reform = 0;
  }
}

// A leader or lone robot standing idle picks up its group order again.
void resume_group_order(World& world, Entity e) {
  Registry& r = world.registry;
  const DosGroupOrder* order = std::as_const(r).try_get<DosGroupOrder>(e);
  if (order == nullptr || (order->kind != 1 && order->kind != 2) || engaged(r, e)) return;
  if (order->kind == 1) {
    reissue_group_move(r, e, kResumeWalk, *order);
  } else if (order->target != kNullEntity) {
    set_attack_order(r, e, static_cast<std::int32_t>(to_integral(order->target)));
    if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->order_code = kResumeAttack;
  }
}

}  // namespace

bool is_pose_state(std::uint8_t s) {
  switch (s) {
    case 26: case 27: case 28: case 29: case 31: case 33: case 34: case 37: case 38: case 41: case 42: case 43:
    case 45: case 70:
      return true;
    default:
      return false;
  }
}

bool may_keep_idling(World& world, Entity e, std::uint8_t ignore_order) {
  const Registry& r = world.registry;
  const Minion* minion = r.try_get<Minion>(e);
  if (minion == nullptr || minion->member == 0) return false;
  const Entity leader = group_leader_of(r, e);
  if (leader == kNullEntity) return false;
  if (const DosGroupFormation* f = r.try_get<DosGroupFormation>(leader); f != nullptr && (f->reform & 1) != 0) {
    return false;
  }
  if (const SquadTimers* timers = r.try_get<SquadTimers>(leader);
      timers != nullptr && (timers->hold > 0.0f || timers->alert > 0.0f)) {
    return false;
  }
  if ((ignore_order & 1) == 0 && r.all_of<DosGroupOrder>(leader)) return false;
  const SightedEnemy t = scan_for_enemy(world, e, 0);
  if (t.enemy == kNullEntity) return true;
  const auto a = static_cast<std::int32_t>(low_byte(2 * static_cast<std::int32_t>(t.distance)));
  return weapon_reach(r, e) < a;
}

bool infantry_pose_step(World& world, Entity e) {
  Registry& r = world.registry;
  // Idle robots ask this every turn and are in no pose: the look stays read-only for them.
  const DosInfantry* seen = std::as_const(r).try_get<DosInfantry>(e);
  if (seen == nullptr || !is_pose_state(seen->action_code)) return false;
  DosInfantry* inf = r.try_get<DosInfantry>(e);
  const std::uint8_t state = inf->action_code;
  if (state == 26) count_pose_26(*inf);
  if (state == kTurnThenPose) {
    turn_toward_target(world, e);
    return true;
  }
  if (odd_pass(world)) return true;
  return pose_step_on_even_pass(world, e, state);
}

void idle_fidget_tick(World& world, Entity e) {
  // Six passes in eight the timer rests: nothing to look up then.
  if (!fidget_timer_counts(world.dos_pass)) return;
  if (const DosInfantry* seen = std::as_const(world.registry).try_get<DosInfantry>(e)) idle_fidget_tick(world, e, *seen);
}

void idle_fidget_tick(World& world, Entity e, const DosInfantry& seen) {
  if (!fidget_timer_counts(world.dos_pass)) return;
  if (seen.action_code != kIdle || (seen.boarding & 1) != 0 || (seen.stowed & 1) != 0 || seen.fidget_timer == 0) return;
  Registry& r = world.registry;
  DosInfantry* inf = r.try_get<DosInfantry>(e);
  if (--inf->fidget_timer != 0) return;
  const Minion* minion = std::as_const(r).try_get<Minion>(e);
  if (minion == nullptr) return;
  const std::uint16_t s = dos_rng_next(world, kFidgetRepeatSite);
  r.get<DosInfantry>(e).pose_timer_a = static_cast<std::uint8_t>((s & 7) | 2);
  if (minion->member == 0) return;
  dos_rng_next(world, kFidgetSpareSite);
  const Entity leader = group_leader_of(r, e);
  const DosGroupFormation* f = leader != kNullEntity ? std::as_const(r).try_get<DosGroupFormation>(leader) : nullptr;
  if (f == nullptr) return;
  const std::size_t set = f->fidget_set < kFidgetTable.size() ? f->fidget_set : 0;
  const std::uint8_t kind = kFidgetTable[set][dos_rng_next(world, kFidgetKindSite) & 3];
  infantry_start_fidget(world, e, kind);
}

void infantry_start_fidget(World& world, Entity e, std::uint8_t kind) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry>(e) || blocks_pose(unit_terrain_class(world, e))) return;
  switch (kind) {
    case 0: {
      DosInfantry& inf = r.get<DosInfantry>(e);
      turn_then_pose(inf, 45, kFaceSouth);
      inf.pose_timer_a = 7;
      inf.pose_timer_b = 3;
      return;
    }
    case 1:
      start_repeated_pose(world, e, 29, kFidget1ASite);
      draw_pose_timer_b(world, e, kFidget1BSite, 7, 2);
      return;
    case 3:
      turn_then_pose(r.get<DosInfantry>(e), 34, kFaceSouth);
      return;
    case 4: {
      start_pose(r.get<DosInfantry>(e), 38);
      const std::uint16_t b = dos_rng_next(world, kFidget4BSite);
      r.get<DosInfantry>(e).pose_timer_b = static_cast<std::uint8_t>((b >> 1) / 643 + 100);
      return;
    }
    case 5: {
      DosInfantry& inf = r.get<DosInfantry>(e);
      inf.action_code = kGuardState;
      inf.pose_counter = 0;
      const std::uint16_t a = dos_rng_next(world, kFidget5ASite);
      DosInfantry& now = r.get<DosInfantry>(e);
      now.pose_timer_a = static_cast<std::uint8_t>((a & 4) | 3);
      now.pose_timer_b = 20;
      const std::uint8_t o = heading_value(r, e);
      set_heading(r, e, o & 6);
      now.frame = static_cast<std::uint8_t>(3 * (((o + 2) >> 1) & 3));
      return;
    }
    case 6:
      infantry_flinch(world, e);
      return;
    case 7:
      dos_rng_next(world, kFidget7SpareSite);
      start_repeated_pose(world, e, 28, kFidget7ASite);
      draw_pose_timer_b(world, e, kFidget7BSite, 15, 2);
      return;
    case 8:
      start_repeated_pose(world, e, 27, kFidget8ASite);
      r.get<DosInfantry>(e).pose_timer_b = 0;
      return;
    case 9:
      start_repeated_pose(world, e, 26, kFidget9ASite);
      draw_pose_timer_b(world, e, kFidget9BSite, 7, 8);
      return;
    default:  // kind 2 and anything unknown: no fidget
      return;
  }
}

bool infantry_flinch(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.all_of<DosInfantry>(e) || blocks_pose(unit_terrain_class(world, e)) || !may_keep_idling(world, e, 0)) {
    return false;
  }
  DosInfantry& inf = r.get<DosInfantry>(e);
  inf.action_code = kFlinch;
  inf.frame = static_cast<std::uint8_t>(3 * (((heading_value(r, e) >> 1) + 1) & 3));
  inf.pose_counter = 255;
  inf.pose_timer_a = 3;
  inf.pose_timer_b = 4;
  return true;
}

void infantry_start_look(World& world, Entity e) {
  Registry& r = world.registry;
  DosInfantry* inf = r.try_get<DosInfantry>(e);
  Heading* heading = r.try_get<Heading>(e);
  if (inf == nullptr || heading == nullptr || inf->action_code > kIdle) return;
  const std::uint8_t h = heading->direction;
  heading->direction = static_cast<std::uint8_t>(h & 6);
  inf->frame = static_cast<std::uint8_t>((h + 2) & 6);
  inf->pose_counter = static_cast<std::uint8_t>(inf->frame + 2);
  inf->look_done = 0;
  inf->action_code = kLookAround;
}

bool infantry_idle_step(World& world, Entity e) { return infantry_idle_step(world, e, HeldRobot{}); }

bool infantry_idle_step(World& world, Entity e, const HeldRobot& held) {
  Registry& r = world.registry;
  // The held records are good while nothing was added or removed since the step began.
  const std::uint64_t entry_layout = r.layout_changes();
  // Read only: the steps below take their own writable look-ups where they write.
  const DosInfantry* inf = held_or_find(held.infantry, r, e);
  if (inf == nullptr) return false;
  if (inf->action_code == kArrived) {
    infantry_start_idle(world, e, kIdleStartFirstSite, kIdleStartSecondSite);
    return true;
  }
  // A state the pose step does not take leaves it without a change, so the record still reads;
  // the idle robots (most of them) are in no pose and skip its look-up.
  if (is_pose_state(inf->action_code) && infantry_pose_step(world, e)) return true;
  if (inf->action_code != kIdle) return halt(world, e);
  // One look at the Minion record answers both whether the robot follows and whom.
  const Minion* link = held.minion_held && r.layout_changes() == entry_layout ? held.minion
                                                                              : std::as_const(r).try_get<Minion>(e);
  if (link == nullptr) resume_group_order(world, e);
  if (link != nullptr && hold_timer_running(r, r.valid(link->leader) ? link->leader : kNullEntity)) {
    infantry_next_leg(world, e, 0);
    return true;
  }
  if (join_group_attack(world, e)) return true;
  const std::uint8_t v = held.heading != nullptr && r.layout_changes() == entry_layout ? held.heading->direction
                                                                                      : heading_value(r, e);
  // The record read first still holds while nothing was added or removed since.
  const std::uint8_t w =
      (r.layout_changes() == entry_layout ? *inf : std::as_const(r).get<DosInfantry>(e)).look_direction;
  if (((v + 2) & 7) == w) {
    idle_settle(world, e, v, held_since(r, held, entry_layout));
  } else if (odd_pass(world)) {
    idle_turn(world, e, v, w, held_since(r, held, entry_layout));
  }
  return true;
}

void idle_look_tick(World& world, Entity e, std::int32_t b) { look_tick(world, e, b, HeldRobot{}); }

void infantry_formation_idle_step(World& world, Entity e, std::uint32_t direction) {
  infantry_formation_idle_step(world, e, direction, HeldRobot{});
}

void infantry_formation_idle_step(World& world, Entity e, std::uint32_t direction, const HeldRobot& held) {
  Registry& r = world.registry;
  // Read-only until something is written: most robots in their slots change nothing here. The
  // records found here stay good while no component is added or removed anywhere.
  const Registry& cr = r;
  const DosInfantry* inf = held_or_find(held.infantry, cr, e);
  const Heading* heading = held_or_find(held.heading, cr, e);
  const Waypoint* wp = held_or_find(held.waypoint, cr, e);
  if (inf == nullptr || heading == nullptr || wp == nullptr) return;
  const Minion* minion = held.minion_held ? held.minion : cr.try_get<Minion>(e);
  const std::uint64_t layout = r.layout_changes();
  // What the pickup search and the next leg would look up again.
  const HeldRobot records{held.transform, heading, wp, inf, held.team, minion, true};
  // The leader and its formation are found once: the next leg and the slot test below read them.
  const auto formation_of = [&cr](Entity leader) {
    return leader != kNullEntity ? cr.try_get<DosGroupFormation>(leader) : nullptr;
  };
  const Entity leader = group_leader_of(r, e, minion);
  const HeldLeader found{leader, minion != nullptr ? minion->leader : kNullEntity, formation_of(leader)};
  if (odd_pass(world)) {
    if (seek_pickup_now(world, e, 0, records)) return;
  } else if (!hold_timer_running(r, leader)) {
    if (follow_group_attack(world, e)) return;
    if (engage_sighted_enemy(world, e, 0) && r.all_of<DosItemOrder>(e)) return;
  }
  // The records and the leader were found before the steps above, which may add or remove.
  const bool still = r.layout_changes() == layout;
  infantry_next_leg(world, e, 0, still ? records : kNoneHeld, still ? &found : nullptr);
  if (r.layout_changes() != layout) {
    inf = cr.try_get<DosInfantry>(e);
    heading = cr.try_get<Heading>(e);
    wp = cr.try_get<Waypoint>(e);
    minion = cr.try_get<Minion>(e);
    if (inf == nullptr || heading == nullptr || wp == nullptr) return;
  }
  // The heading is written only where it changes: a robot in its slot mostly faces the way it should.
  const std::uint32_t gap = (direction - heading->direction) & 7;
  if ((gap == 2 || gap == 3) && heading->direction != ((direction - 2) & 7)) {
    set_heading(r, e, static_cast<std::int32_t>(direction) - 2);
  }
  if (inf->action_code != kInSlot) return;
  // Found again only when something was added or removed, or the Minion record names another leader.
  const bool same_leader = r.layout_changes() == layout && (minion != nullptr ? minion->leader : kNullEntity) == found.named;
  const Entity now_leader = same_leader ? leader : group_leader_of(r, e, minion);
  const DosGroupFormation* f = same_leader ? found.formation : formation_of(now_leader);
#ifndef NDEBUG
  if (same_leader && (now_leader != group_leader_of(r, e, minion) || f != formation_of(now_leader))) {
    throw std::logic_error("formation idle step: kept answer went stale");
  }
#endif
  if (wp->active != 0 || (f != nullptr && (f->reform & 1) != 0)) {
    if (inf->in_slot == 1 && f != nullptr && heading->direction != ((f->facing + 6) & 7)) {
      set_heading(r, e, f->facing + 6);
    }
    return;
  }
  r.get<DosInfantry>(e).moving = 0;
  infantry_halt(world, e);
}

}  // namespace vorn
