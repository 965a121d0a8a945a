/*
 * Turns an encounter into targets and orders. order_attack filters out refusals, then sends
 * vehicles and guns one way and infantry another, where the group leader takes the target.
 * CombatTarget is the shared state: its engaged field keeps a busy unit from being redirected or
 * reported again, and what a vehicle was doing must be saved before its target is overwritten.
 * engage_each_other sets up both sides and calls order_attack once each way.
 */
#include "game/combat/attack_orders.hpp"

#include <utility>

#include "audio/speech/speech_clock.hpp"
#include "audio/speech/unit_radio.hpp"
#include "core/config/settings_anim.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/approach_orders.hpp"
#include "game/combat/hostility.hpp"
#include "game/commands/selection_lead.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// The built-in turret track step; only exactly this value keeps the original turret pace.
constexpr float kDosTrackStep = 0.1143f;

// Vehicle kinds follow the robot kinds in the settings table, hence the added offset. The 0
// returned for a kind past the table equals the value uses_dos_turret_step takes as unchanged.
float turret_frame_seconds(const MatchSettings& settings, std::uint8_t vehicle_kind) {
  if (vehicle_kind >= kVehicleKindCount) return 0.0f;
  return settings.unit_anim.units[kRobotKindCount + vehicle_kind][kPartTurret].frame_s;
}

constexpr std::uint8_t kCraneKind = 6;

bool hold_timer_running(const Registry& r, Entity e) {
  const SquadTimers* timers = r.try_get<SquadTimers>(e);
  return timers != nullptr && timers->hold > 0.0f;
}

// The block holds for one target while its seconds last; any other target can still be taken.
bool chase_blocks(const Registry& r, Entity unit, Entity target) {
  const ChaseBlock* block = r.try_get<ChaseBlock>(unit);
  return block != nullptr && block->target == target && block->seconds > 0.0f;
}

// A unit without an owner record counts as team 0.
std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  return owner != nullptr ? owner->team : 0;
}

void notify_computer_player(World& world, Entity unit, Entity target) { ai_on_unit_attacked(world, unit, target); }

// The tests of a vehicle or gun U that strikes back on its own, in the order the original made them.
// Its one caller, the attack order, has found U a hostile target of T already; the records are
// only read.
bool vehicle_strikes_back(World& world, Entity t, Entity u) {
  const Registry& r = world.registry;
  if (!is_hostile_target(r, u, t)) return false;
  if (r.all_of<DosFactoryExit>(u)) return false;
  if (const Vehicle* v = r.try_get<Vehicle>(u); v != nullptr && v->kind == kCraneKind) return false;
  const Combat* combat = r.try_get<Combat>(u);
  const CombatTarget* ct = r.try_get<CombatTarget>(u);
  // Written as a negated comparison so that a range that is not a number is refused along with
  // zero and negative ones.
  if (combat == nullptr || ct == nullptr || !(combat->range > 0.0f)) return false;
  if (hold_timer_running(r, u) || chase_blocks(r, u, t)) return false;
  const Waypoint* wp = r.try_get<Waypoint>(u);
  // Busy means driving, holding a target with the held bit set, or already having a saved
  // retaliation order. A busy vehicle breaks off just for a target within range, while an idle one
  // may take a target farther away.
  const bool busy = (wp != nullptr && (wp->active & 1) != 0) || (ct->active == 1 && (ct->held & 1) != 0) ||
                    r.all_of<VehicleRetaliationOrder>(u);
  if (busy && !vehicle_target_in_range(r, u, t)) return false;
  if (is_jeep_or_apc(r, u) && !line_of_sight(world, u, t)) return false;
  // A gun that is no vehicle must have the target in range even when idle. The distance runs
  // between the two top-left corners, and the range is not cut to 8-pixel steps as it is for
  // vehicles.
  if (r.all_of<Cannon>(u) && !r.all_of<Vehicle>(u)) {
    const Transform* a = r.try_get<Transform>(u);
    const Transform* b = r.try_get<Transform>(t);
    if (a == nullptr || b == nullptr) return false;
    const float dx = static_cast<float>(a->x - b->x);
    const float dy = static_cast<float>(a->y - b->y);
    const float reach = combat->range * sim_settings().combat.range_scale;
    if (dx * dx + dy * dy > reach * reach) return false;
  }
  return true;
}

// Whether the unit took the target; the computer player hears of the attack either way.
bool order_vehicle_or_gun(World& world, Entity t, Entity u) {
  Registry& r = world.registry;
  bool took = false;
  // Guns and turrets at the DOS pace go through aim_at_target, which has its own tests and also
  // informs the target's squad. Other vehicles pass vehicle_strikes_back and save their task
  // first.
  if (r.all_of<DosGunState>(u) || uses_dos_turret_step(world, u)) {
    took = aim_at_target(world, t, u);
    // The gun turns toward its new target at once.
    if (DosGunState* gun = r.try_get<DosGunState>(u)) gun->turn_delay = 0;
  } else if (vehicle_strikes_back(world, t, u)) {
    took = true;
    // Read before the field is overwritten below, so the radio reports the first engagement and
    // not each new target.
    const std::uint8_t was_engaged = r.get<CombatTarget>(u).engaged;
    // Must come before the writes to CombatTarget: it saves the old target from there and returns
    // without saving once engaged is set. For a gun that is no vehicle it does nothing.
    order_vehicle_retaliation(r, u);
    CombatTarget& ct = r.get<CombatTarget>(u);
    ct.target = t;
    ct.active = 1;
    ct.held = 0;
    ct.engaged = 1;
    if (was_engaged == 0) radio_report_attacked_offscreen(r, u, kSpeechNow);
  }
  notify_computer_player(world, u, t);
  return took;
}

// A selected leader is left to its player: order_infantry refuses to give it a target of its own
// accord. Native mode looks at the Selected record, a DOS map at the selected lead of the leader's
// team.
bool lead_is_selected(const World& world, Entity leader) {
  const Registry& r = world.registry;
  if (is_native_mode(world)) return r.all_of<Selected>(leader);
  return leader == selected_lead_of_team(world, team_of(r, leader));
}

bool order_infantry(World& world, Entity t, Entity u) {
  Registry& r = world.registry;
  if (!r.all_of<Robot>(u)) return false;
  const Entity leader = group_leader_or_self(r, u);
  // Despite its name this is true in native mode and false on DOS maps.
  const bool legacy = is_native_mode(world);
  // The order's caller has found u a hostile target of t already: a leader that is u is not asked
  // again.
  if (!r.all_of<Robot>(leader) || (leader != u && !is_hostile_target(r, t, leader)) ||
      lead_is_selected(world, leader) || !is_hostile_target(r, leader, t)) {
    return false;
  }
  if (legacy && r.all_of<DosFactoryExit>(leader)) return false;
  const Combat* combat = std::as_const(r).try_get<Combat>(leader);
  if (combat == nullptr || !r.all_of<CombatTarget>(leader) || !(combat->range > 0.0f)) return false;
  DosInfantry* infantry = r.try_get<DosInfantry>(leader);
  {
    const CombatTarget& ct = r.get<CombatTarget>(leader);
    // In native mode, or without a DosInfantry record, an engagement blocks the order just while
    // its target is still hostile. On a DOS map the engaged bit alone blocks it, whatever became
    // of the target.
    if (legacy || infantry == nullptr) {
      if (ct.engaged == 1 && ct.active == 1 && is_hostile_target(r, leader, ct.target)) return false;
    } else if ((ct.engaged & 1) != 0) {
      return false;
    }
  }
  // The hold timer binds groups of human teams; a computer team's leader attacks in spite of it.
  if (!is_ai_team(r, team_of(r, leader)) && hold_timer_running(r, leader)) return false;
  if (chase_blocks(r, leader, t)) return false;
  // On a DOS map the attack lives in DosInfantry. The detour orders and the rest of the old path
  // go first, so the leader does not keep following them.
  if (!legacy && infantry != nullptr) {
    clear_detour_orders(r, leader);
    if (PathFollow* path = r.try_get<PathFollow>(leader)) {
      path->nodes.clear();
      path->next = 0;
    }
    infantry = &r.get<DosInfantry>(leader);
    infantry->moving = 1;
    infantry->approach_delay = 0;
    infantry->attack_flags = 1;
    // The target is kept twice, here as a plain number and in CombatTarget as an entity, and the
    // two must agree.
    infantry->attack_target = static_cast<std::int32_t>(to_integral(t));
    // The byte 251 as a signed value, -5.
    if (Waypoint* wp = r.try_get<Waypoint>(leader)) wp->order_code = static_cast<std::int8_t>(251 - 256);
    CombatTarget& ct = r.get<CombatTarget>(leader);
    ct.target = t;
    ct.held = 0;
    ct.engaged = 1;
    // The attack replaces a walk to an item: the robot forgets what it went to pick up.
    if (drop_item_order(r, leader)) r.get<DosInfantry>(leader).pickup_kind = 0;
    radio_report_attacked_offscreen(r, leader, kSpeechNow);
    // The computer player is told of u, the unit attacked, and not of the leader who took the
    // target. The path below sends no such notice.
    notify_computer_player(world, u, t);
    return true;
  }
  // Without DOS infantry state the attack lives in CombatTarget alone, so the move orders and the
  // waypoint are switched off and active is set, which the DOS path leaves untouched.
  cancel_move_orders(world, leader);
  if (Waypoint* wp = r.try_get<Waypoint>(leader)) wp->active = 0;
  CombatTarget& ct = r.get<CombatTarget>(leader);
  ct.target = t;
  ct.active = 1;
  ct.held = 0;
  ct.engaged = 1;
  radio_report_attacked_offscreen(r, leader, kSpeechNow);
  return true;
}

}  // namespace

bool uses_dos_turret_step(const World& world, Entity e) {
  const Registry& r = world.registry;
  if (is_native_mode(world) || !r.valid(e)) return false;
  // The vehicle first: most actors asked are infantry, and this answer only reads.
  const Vehicle* v = r.try_get<Vehicle>(e);
  // Kinds above 4 have no turret at this pace, whatever the settings say.
  if (v == nullptr || v->kind > 4) return false;
  if (!r.all_of<VehicleTurret, CombatTarget, Combat>(e)) return false;
  // The World's own settings, read without opening a settings scope: two vehicle steps ask this
  // of every vehicle each pass.
  const MatchSettings* own = r.ctx().find<MatchSettings>();
  const MatchSettings& settings = own != nullptr ? *own : builtin_match_settings();
  // Both comparisons are exact: a track step changed by the smallest amount ends the DOS pace.
  return turret_frame_seconds(settings, v->kind) == 0.0f && settings.turret.track_step == kDosTrackStep;
}

float vehicle_turret_frame_seconds(std::uint8_t vehicle_kind) { return turret_frame_seconds(sim_settings(), vehicle_kind); }

bool turret_track_step_is_dos() { return sim_settings().turret.track_step == kDosTrackStep; }

bool has_gun_or_dos_turret(const World& world, Entity e) {
  return (world.registry.valid(e) && world.registry.all_of<DosGunState>(e)) || uses_dos_turret_step(world, e);
}

// A shortcut that repeats one refusal of order_infantry ahead of the costlier tests. The two must
// stay in step, or this would turn down orders the full path accepts.
bool refuses_every_attack_order(const World& world, Entity u) {
  // Every test the order makes before it comes to the leader's engagement only reads (see
  // order_infantry): most orders of a fight end here.
  const Registry& r = world.registry;
  // In native mode the refusal depends on whether the current target is still hostile, so it
  // cannot be settled here.
  if (is_native_mode(world) || r.any_of<Vehicle, Cannon>(u)) return false;
  const Entity leader = group_leader_or_self(r, u);
  if (!r.all_of<DosInfantry>(leader)) return false;
  const CombatTarget* ct = r.try_get<CombatTarget>(leader);
  return ct != nullptr && (ct->engaged & 1) != 0;
}

bool order_attack(World& world, Entity t, Entity u) {
  Registry& r = world.registry;
  if (refuses_every_attack_order(world, u)) return false;
  // Stays open until the order is done, covering the sim_settings() reads in the range tests
  // below.
  const MatchSettingsScope match_settings(r);
  if (!is_hostile_target(r, t, u) || r.all_of<Dying>(t)) return false;
  // In native mode a unit still leaving its factory neither attacks nor is attacked through this
  // order.
  if (is_native_mode(world) && (r.all_of<DosFactoryExit>(t) || r.all_of<DosFactoryExit>(u))) return false;
  // A robot on its way to board a vehicle does not strike back.
  if (const DosInfantry* infantry = std::as_const(r).try_get<DosInfantry>(u);
      infantry != nullptr && (infantry->run_after_wait & 1)) {
    return false;
  }
  return r.any_of<Vehicle, Cannon>(u) ? order_vehicle_or_gun(world, t, u) : order_infantry(world, t, u);
}

bool aim_at_target(World& world, Entity t, Entity u) {
  Registry& r = world.registry;
  if (!is_hostile_target(r, t, u) || !is_hostile_target(r, u, t)) return false;
  const Entity leader = group_leader_or_self(r, u);
  // A group under an order of non-zero kind takes targets within range; without one, distance is
  // not tested here.
  if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(leader); order != nullptr && order->kind != 0) {
    if (!vehicle_target_in_range(r, u, t)) return false;
  }
  if (is_jeep_or_apc(r, u) && !line_of_sight(world, u, t)) return false;
  if (hold_timer_running(r, leader)) return false;
  const Entity their_leader = group_leader_or_self(r, t);
  // The target's squad now points at u even if it had another target. This happens before u's own
  // record is looked at, so true can be returned with u unchanged.
  if (!r.all_of<Dying>(their_leader)) {
    SquadCombat* squad = r.try_get<SquadCombat>(their_leader);
    if (squad == nullptr) squad = &r.emplace<SquadCombat>(their_leader);
    squad->target = u;
  }
  CombatTarget* ct = r.try_get<CombatTarget>(u);
  if (ct == nullptr) return true;  // the squad of the target has learnt who attacks it
  // Already engaged with a member of the same group: the current target stays, so the aim does not
  // jump between members of one squad.
  if (ct->engaged == 1 && ct->active == 1 && group_leader_or_self(r, ct->target) == their_leader) return true;
  const std::uint8_t was_engaged = ct->engaged;
  ct->target = t;
  ct->active = 1;
  ct->engaged = 1;
  if (r.all_of<DosGunState>(u)) r.remove<DosAttackPoint>(u);
  if (was_engaged == 0) radio_report_attacked_offscreen(r, u, kSpeechNow);
  return true;
}

// Saves either a held target or a destination. A vehicle doing neither ends with no record, since
// an older one is removed before that is known.
void order_vehicle_retaliation(Registry& r, Entity u) {
  if (!r.valid(u) || !r.all_of<Vehicle>(u)) return;
  const CombatTarget* ct = r.try_get<CombatTarget>(u);
  if (ct != nullptr && (ct->engaged & 1) != 0) return;
  r.remove<VehicleRetaliationOrder>(u);
  VehicleRetaliationOrder order;
  if (ct != nullptr && ct->active == 1 && ct->held == 1) {
    order.was_attacking = 1;
    order.previous_target = ct->target;
  } else {
    const Waypoint* wp = r.try_get<Waypoint>(u);
    if (wp == nullptr || wp->active != 1) return;
    // The waypoint is the fallback: a pending path request overrides it, and failing that the last
    // node of the current path. With a waypoint at (40, 40) and a path ending at (200, 80), the
    // vehicle resumes toward (200, 80).
    order.resume_x = wp->x;
    order.resume_y = wp->y;
    if (const PathPending* pending = r.try_get<PathPending>(u)) {
      order.resume_x = pending->x;
      order.resume_y = pending->y;
    } else if (const PathFollow* path = r.try_get<PathFollow>(u); path != nullptr && !path->nodes.empty()) {
      order.resume_x = path->nodes.back().x;
      order.resume_y = path->nodes.back().y;
    }
  }
  order.team = team_of(r, u);
  r.emplace<VehicleRetaliationOrder>(u, order);
}

void set_squad_target(Registry& r, Entity a, Entity target, bool force) {
  if (!r.valid(a)) return;
  const Robot* robot = r.try_get<Robot>(a);
  if (robot == nullptr) return;
  const Entity leader = group_leader_or_self(r, a);
  if (r.all_of<Dying>(leader)) return;
  SquadCombat* squad = r.try_get<SquadCombat>(leader);
  if (squad == nullptr) squad = &r.emplace<SquadCombat>(leader);
  // Without force the squad keeps a target that is still hostile to a, and its engage value with
  // it.
  if (!force && is_hostile_target(r, a, squad->target)) return;
  squad->target = target;
  // A forced target leaves engage at 0. Otherwise it comes from the robot kind's table record, and
  // stays 0 when the record number lies outside the table.
  squad->engage = 0;
  if (!force) {
    const std::int32_t record = robot_dat_record(robot->kind);
    const auto& robots = current_robots_dat.robots;
    if (record >= 0 && static_cast<std::size_t>(record) < robots.size()) {
      squad->engage = robots[static_cast<std::size_t>(record)].attr_36;
    }
  }
}

void engage_each_other(World& world, Entity a, Entity b) {
  Registry& r = world.registry;
  if (!is_hostile_target(r, a, b) || !r.any_of<Robot, Vehicle, Cannon>(b)) return;
  alert_group(r, a);
  alert_group(r, b);
  // The two sides differ: a's squad is turned to b in any case, while b's squad keeps a hostile
  // target it already has.
  set_squad_target(r, a, b, true);
  set_squad_target(r, b, a, false);
  // The target comes first in the call, so b is ordered to strike at a before a is ordered to
  // strike at b.
  order_attack(world, a, b);
  order_attack(world, b, a);
}

}  // namespace vorn
