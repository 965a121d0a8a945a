/*
 * Turns abandoned hull items into crewed units and moves a robot's identity, group and turn
 * between entities. enter_hull gives the hull the robot's team, actor slot and crew values and
 * removes its item record; board_apc builds on it for a whole group, then hands over the group
 * with transfer_group and parks the leader. The order matters: enter_hull wipes old group state
 * from the hull, so the transfer must follow it, and park_crew_robot strips the robot's group
 * records, so it must come last. The remaining functions free a robot from its formation or
 * selection list, kill a unit and correct the running turn list.
 */
#include "game/hulls/crewing.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/speech/speech_records.hpp"
#include "core/log.hpp"
#include "ecs/registry.hpp"
#include "game/ai/squad_orders.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/death/death_system.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_death.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/succession.hpp"
#include "game/mission/mission_groups.hpp"
#include "game/mission/zone_capture.hpp"
#include "game/spawn/spawners.hpp"
#include "game/units/unit_stats.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/commands/lead_slots.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

namespace {

// Moves a valued component from one entity to another: the target loses its own when the source has none.
template <typename T>
void move_record(Registry& r, Entity from, Entity to) {
  if (const T* value = r.try_get<T>(from)) {
    // The value is copied first, because adding to the same storage may move the component the
    // pointer refers to. The two entities must differ, or the removal below would delete the
    // record just written.
    const T copy = *value;
    r.emplace_or_replace<T>(to, copy);
    r.remove<T>(from);
  } else {
    // Without this the target would keep a stale record of its own and mix it with the group it
    // takes over.
    r.remove<T>(to);
  }
}

// The same for components without data, where being present is the whole information.
template <typename Tag>
void move_tag(Registry& r, Entity from, Entity to) {
  if (r.all_of<Tag>(from)) {
    r.remove<Tag>(from);
    r.emplace_or_replace<Tag>(to);
  } else {
    r.remove<Tag>(to);
  }
}

// The crew health a vehicle or gun takes over from the robot that crews it.
void take_crew(const World& world, const Registry& r, Entity robot, Driver& driver) {
  if (const Robot* kind = r.try_get<Robot>(robot)) driver.crew_kind = kind->kind;
  const Health* health = r.try_get<Health>(robot);
  if (!is_native_mode(world) && health != nullptr) {
    // A robot whose DOS hit points are exactly 0 is kept alive at 1; the hull learns the real 0.
    const std::int32_t v = r.all_of<DosHealthZero>(robot) ? 0 : health->current;
    driver.crew_hp = v;
    // The maximum can rise but not fall: with 100 stored, a robot at 120 lifts it to 120 and one
    // at 60 leaves it.
    driver.crew_hp_max = std::max(driver.crew_hp_max, v);
  } else {
    // Native mode, or a robot without Health, takes the clamped value, and the maximum stays as it
    // was.
    driver.crew_hp = crew_health_of(r, robot, driver.crew_hp_max);
  }
  driver.crew_flag = 1;
  // Holds the robot's stored health, not the corrected value: a robot marked DosHealthZero gives
  // crew_hp 0 but its kept-alive 1 here.
  driver.state = health != nullptr ? health->current : driver.crew_hp_max;
  const Grenades* grenades = r.try_get<Grenades>(robot);
  // The timer field carries the robot's grenade stock while it crews the hull.
  driver.timer = grenades != nullptr ? grenades->stock : 0;
}

}  // namespace

// Needs a Transform. The fractional position is set along with it, so that the two do not disagree
// after a jump.
void place_at(Registry& r, Entity e, std::int32_t x, std::int32_t y) {
  r.get<Transform>(e) = Transform{x, y};
  if (FineLocation* fine = r.try_get<FineLocation>(e)) *fine = FineLocation{static_cast<float>(x), static_cast<float>(y)};
}

// With a ceiling of 80, health 120 gives 80, 35 stays 35, and 0 or less gives 1. A robot without
// Health counts as full.
std::int32_t crew_health_of(const Registry& registry, Entity robot, std::int32_t ceiling) {
  const Health* health = registry.try_get<Health>(robot);
  if (health == nullptr) return ceiling;
  return health->current > 0 ? std::min(health->current, ceiling) : 1;
}

// Pixels from the item's position to the unit's position once crewed: a kind 31 item at (320, 160)
// becomes a unit at (326, 166). Kinds not listed stay where they are.
HullOffset hull_entry_offset(std::uint8_t type_code) {
  switch (type_code) {
    case 5: return {4, 0};
    case 8: return {8, 6};
    case 22: return {4, 1};
    case 23: return {1, 6};
    case 24: return {6, 3};
    case 26: return {6, 4};
    case 29: return {11, 7};
    case 31: return {6, 6};
    case 33: return {4, 7};
    case 35: return {6, 6};
    default: return {0, 0};
  }
}

// Does nothing unless the hull still has its DosItem. That record is removed at the end, so a
// second call for the same hull has no effect. The robot itself stays on the map with its
// components; the caller must park or destroy it.
void enter_hull(World& world, Entity robot, std::uint8_t team, Entity hull) {
  Registry& r = world.registry;
  if (!r.valid(robot) || !r.valid(hull) || !r.all_of<DosItem, OwnerTeam, Transform>(hull)) return;
  const bool dos = !is_native_mode(world);
  // A copy, since the position, kind and hull health are needed throughout while records are being
  // added.
  const DosItem item = r.get<DosItem>(hull);
  r.get<OwnerTeam>(hull).team = team;
  // For now robot and hull both hold the slot; the robot loses its own when it is parked or
  // destroyed.
  if (const DosActorSlot* slot = r.try_get<DosActorSlot>(robot)) {
    r.emplace_or_replace<DosActorSlot>(hull, *slot);
  }
  create_mission_group(r, hull, 0);
  unlink_selection_group(world, robot);
  log(kLogInfo, "crewed: robot {} entered hull {} (kind {}) for team {}", to_integral(robot), to_integral(hull),
      item.kind, team);

  if (Driver* driver = r.try_get<Driver>(hull)) take_crew(world, r, robot, *driver);
  if (Health* health = r.try_get<Health>(hull); dos && health != nullptr) {
    // One step of item hull health is worth 25 points, so 8 becomes 200.
    health->current = static_cast<std::int32_t>(item.hull_health) * 25;
    const auto m = static_cast<std::uint16_t>(health->max);
    // Rounds the maximum down to a multiple of 25, in line with the steps above: 180 becomes 175.
    health->max = m - m % 25;
  }
  const HullOffset offset = hull_entry_offset(item.kind);
  place_at(r, hull, item.x + offset.dx, item.y + offset.dy);
  // A fixed starting direction; board_apc replaces the heading afterwards with one taken from the
  // item's picture.
  if (Heading* heading = r.try_get<Heading>(hull)) heading->direction = 4;
  if (VehicleTurret* turret = r.try_get<VehicleTurret>(hull)) turret->direction = 4;
  if (r.all_of<DosTurretScan>(hull)) r.replace<DosTurretScan>(hull, DosTurretScan{});

  const DosInfantry* infantry = r.try_get<DosInfantry>(robot);
  if (dos && r.all_of<Cannon>(hull)) {
    // Starts the gun afresh, not ready to fire, and takes its look-around values from the robot.
    // can_let_crew_out accepts a gun only with this record.
    DosGunState& gun = r.emplace_or_replace<DosGunState>(hull, DosGunState{});
    gun.ready = 0;
    if (infantry != nullptr) {
      gun.intelligence = infantry->look_chance;
      gun.look_direction = infantry->sweep_direction;
    }
  }
  if (infantry != nullptr) {
    const DosInfantry bytes = *infantry;  // the hull's own records may move storages below
    if (CombatTarget* target = r.try_get<CombatTarget>(hull)) target->sweep_facing = bytes.sweep_direction;
    get_vehicle_tier(r, hull).intelligence = bytes.wander_chance;
    if (r.all_of<Vehicle>(hull)) {
      // The robot's look-around state carries over to the vehicle.
      r.emplace_or_replace<DosVehicleStand>(
          hull, DosVehicleStand{bytes.look_direction, bytes.look_count, bytes.look_chance, bytes.look_turn});
    }
  }
  if (dos) {
    // Orders and targets left from an earlier crew must not drive the new one. This also removes
    // SquadCombat, so a group's own record may be moved in only after this call.
    cancel_move_orders(world, hull);
    r.remove<DosGroupOrder, DosPendingDispatch, DosRouteBonus, SquadCombat>(hull);
    if (Waypoint* waypoint = r.try_get<Waypoint>(hull)) {
      waypoint->active = 0;
      waypoint->order_code = 0;
    }
    if (CombatTarget* target = r.try_get<CombatTarget>(hull)) {
      target->target = kNullEntity;
      target->active = 0;
      target->held = 0;
      target->engaged = 0;
    }
  }
  if (r.all_of<Waypoint>(robot) && r.all_of<Waypoint>(hull)) {
    r.get<Waypoint>(hull).mode = r.get<Waypoint>(robot).mode;
  }
  // Comes last and ends the hull's life as an item, so from here it no longer counts as boardable.
  r.remove<DosItem, DosWreck>(hull);
}

// Takes pairs of robot and hull after boarding. The robot leaves its group while its group records
// still exist; then the crew of a gun outside native mode is parked so that unload_gun can bring
// it back, and other robots are destroyed.
void dissolve_crew(World& world, const std::vector<std::pair<Entity, Entity>>& boarded) {
  Registry& r = world.registry;
  for (const auto& [robot, hull] : boarded) {
    if (!r.valid(robot)) continue;
    group_member_leaves(world, robot);
    if (!is_native_mode(world) && r.valid(hull) && r.all_of<Cannon>(hull) &&
        r.all_of<Robot, OwnerTeam, Transform>(robot)) {
      park_crew_robot(world, robot, hull);
    } else if (r.valid(robot)) {
      // Validity is tested again, because leaving the group may already have removed the robot.
      r.destroy(robot);
    }
    if (r.valid(hull)) register_dos_group(world, hull);
  }
}

void park_crew_robot(World& world, Entity robot, Entity hull) {
  Registry& r = world.registry;
  if (!r.valid(robot) || !r.all_of<Robot, OwnerTeam, Transform>(robot)) return;
  // Kind and team are read before the removal below, because the parked record must hold them for
  // crew_takes_over_hull.
  const std::uint8_t kind = r.get<Robot>(robot).kind;
  const std::uint8_t team = r.get<OwnerTeam>(robot).team;
  // The entity stays alive but stops being a unit: without Robot, owner, slot and group records it
  // can no longer be selected, take a slot's turn or lead. Records of the group that are still
  // needed must have been moved by now.
  r.remove<Robot, OwnerTeam, DosActorSlot, Selectable, Selected, SelectedLead, DosItemOrder, Minion, SquadTimers,
           SquadCombat, SquadRadioReport, DosGroupFormation, DosGroupIndex, DosGroupExperience, DosGroupRoute,
           DosGroupHidden, DosGroupOrder, AiSquad, DosPendingDispatch, DosDeadGroup, MissionGroup>(robot);
  // Only x changes; y keeps its old value until place_at sets both on the way out.
  r.get<Transform>(robot).x = kParkedX;
  if (FineLocation* fine = r.try_get<FineLocation>(robot)) fine->x = static_cast<float>(kParkedX);
  if (Sprite* sprite = r.try_get<Sprite>(robot)) sprite->texture = nullptr;
  ai_drop_dispatch_entries(world, robot);
  r.emplace_or_replace<DosParkedCrew>(robot, DosParkedCrew{kind, team, hull, 1});
}

// The leader stands for the group. It is moved to the hull, collects what lies there, crews the
// carrier, hands over its group and is then parked. Nothing happens if either side lacks the
// required components.
void board_apc(World& world, Entity leader, Entity apc) {
  Registry& r = world.registry;
  if (!r.valid(leader) || !r.valid(apc) || !r.all_of<OwnerTeam, Transform, Robot>(leader) ||
      !r.all_of<DosItem, OwnerTeam, Transform>(apc)) {
    return;
  }
  const std::uint8_t team = r.get<OwnerTeam>(leader).team;
  const DosItem item = r.get<DosItem>(apc);
  const HullOffset offset = hull_entry_offset(item.kind);
  place_at(r, leader, item.x + offset.dx, item.y + offset.dy);
  // The leader takes a crate or a flag lying where it climbs in.
  pick_up_grenade_crate(world, leader);
  // Picking up or capturing may end the leader or the hull, so both are tested after each of the
  // two calls before they are used again.
  if (!r.valid(leader) || !r.valid(apc)) return;
  dos_capture_zone(world, leader);
  if (!r.valid(leader) || !r.valid(apc)) return;
  // Must come before transfer_group, since it clears SquadCombat and other group state on the
  // carrier.
  enter_hull(world, leader, team, apc);
  if (r.all_of<Combat>(leader) && r.all_of<Combat>(apc)) {
    const Combat weapon = r.get<Combat>(leader);
    Combat& combat = r.get<Combat>(apc);
    combat.range = weapon.range;
    combat.sight_range = weapon.sight_range;
    combat.damage = weapon.damage;
    combat.shot_speed = weapon.shot_speed;
    combat.cooldown = weapon.cooldown;
    combat.flags = weapon.flags;
    // The cooldown is turned into a whole number of passes and the rate is 100 minus that: a
    // cooldown of 2.0 gives 35 passes and rate 65. Above 99 passes the rate is fixed at 80, so
    // 6.0, or 105 passes, gives 80; negative values count as 0.
    const long passes = std::lround(weapon.cooldown * 17.5f);
    get_vehicle_tier(r, apc).fire_rate =
        static_cast<std::uint8_t>(passes > 99 ? 80 : 100 - std::max(passes, 0L));
  }
  transfer_group(world, leader, apc);
  r.remove<DosGroupOrder>(apc);
  if (Heading* heading = r.try_get<Heading>(apc)) {
    // Five picture frames make one direction, shifted by 6 and wrapped: frame 0 gives 6, frame 10
    // gives 0 and frame 20 gives 2.
    heading->direction = static_cast<std::uint8_t>((item.facing_frame / 5 + 6) & 7);
  }
  // The leader has not lost its slot yet, so both have the same key. If the leader's turn is
  // running, the carrier gets no second one; if it is still to come, the carrier takes it over.
  requeue_actor_turn(world, leader, apc);
  log(kLogInfo, "crewed: group of robot {} boarded A.P.C. {} for team {}", to_integral(leader), to_integral(apc),
      team);
  // Last, because it deletes the group records that transfer_group had to move and the slot that
  // enter_hull had to copy.
  park_crew_robot(world, leader, apc);
}

// Makes one entity the leader in place of another. Records that the old leader lacks are also
// removed from the new one, so nothing of its earlier group survives. The old leader keeps its
// actor slot, selection and MissionGroup, which the callers deal with.
void transfer_group(World& world, Entity from, Entity to) {
  Registry& r = world.registry;
  if (!r.valid(from) || !r.valid(to)) return;
  ai_copy_orders(world, from, to);
  move_record<SquadTimers>(r, from, to);
  move_record<SquadCombat>(r, from, to);
  move_record<SquadRadioReport>(r, from, to);
  move_record<DosGroupFormation>(r, from, to);
  move_record<DosGroupIndex>(r, from, to);
  move_record<DosGroupExperience>(r, from, to);
  move_tag<DosGroupRoute>(r, from, to);
  move_tag<DosGroupHidden>(r, from, to);
  if (const MissionGroup* group = r.try_get<MissionGroup>(from)) {
    attach_mission_group(r, to, group->state);
  }
  if (Storage<Minion>* minions = r.find_storage<Minion>()) {
    for (const Entity e : minions->entities()) {
      Minion& minion = minions->get(e);
      // Each follower of the old leader is pointed at the new one, or it would follow an entity
      // that no longer leads.
      if (minion.leader == from) minion.leader = to;
    }
  }
  hand_over_lead_slot(world, from, static_cast<std::int32_t>(stable_id_of(r, to)));
  if (UnitRadio* radio = r.ctx().find<UnitRadio>(); radio != nullptr && radio->caller == from) radio->caller = to;
  if (r.ctx().find<DosLeaderSuccessions>() == nullptr) r.ctx().insert_or_assign(DosLeaderSuccessions{});
  // Handovers are kept in the order they happen, as raw entity values, so a reader can follow a
  // chain from one leader to the next.
  r.ctx().get<DosLeaderSuccessions>().pairs.emplace_back(to_integral(from), to_integral(to));
}

// Keeps the turn list of the running pass correct after an actor slot has changed hands. Entries
// up to the current one are left alone; later entries of both entities are dropped, and the new
// owner is put in by slot order if its turn has not passed. The insertion may reallocate the
// vector, so references into it do not survive this call.
void requeue_actor_turn(World& world, Entity old, Entity now) {
  Registry& r = world.registry;
  const DosActorTurns* handle = r.ctx().find<DosActorTurns>();
  if (handle == nullptr || handle->turns == nullptr) return;
  std::vector<Entity>& turns = *handle->turns;
  const std::uint64_t current = handle->index;
  for (std::uint64_t i = current + 1; i < turns.size(); ++i) {
    // Blanked rather than erased, so the positions of the other entries do not shift.
    if (turns[i] == old || turns[i] == now) turns[i] = kNullEntity;
  }
  // Actors are ordered by slot number; one without a slot is ordered by its raw entity value.
  const auto key = [&r](Entity e) -> std::uint32_t {
    if (r.valid(e)) {
      if (const DosActorSlot* slot = r.try_get<DosActorSlot>(e)) return static_cast<std::uint32_t>(slot->slot);
    }
    return to_integral(e);
  };
  if (current >= turns.size()) return;
  // A running actor that handed its own slot over has given up its key with it: measured by its raw
  // value instead, the new owner would get a second turn or none depending on entity numbering. Its
  // turn is the turn of that slot, so the slot's new owner gets no further turn in this pass.
  const bool handed_over = turns[current] == old && !(r.valid(old) && r.all_of<DosActorSlot>(old));
  const std::uint32_t running = handed_over ? key(now) : key(turns[current]);
  // The turn of this slot is running or already over, so adding the new owner would make it act
  // twice.
  if (running >= key(now)) return;
  std::size_t at = turns.size();
  for (std::size_t i = current + 1; i < turns.size(); ++i) {
    if (turns[i] == kNullEntity) continue;
    // Goes before the first later entry with an equal or higher key, or at the end if there is
    // none. With keys 3, 7, 12 and 3 running, key 9 lands between 7 and 12.
    if (key(turns[i]) >= key(now)) {
      at = i;
      break;
    }
  }
  turns.insert(turns.begin() + static_cast<std::ptrdiff_t>(at), now);
}

// Entry 0 of a list is its lead and the rest are members, with 255 for an empty place. The first
// list that holds the group is changed and the search ends there.
void unlink_selection_group(World& world, Entity robot) {
  Registry& r = world.registry;
  DosSelectionLists* lists = r.ctx().find<DosSelectionLists>();
  const DosGroupIndex* index = r.valid(robot) ? r.try_get<DosGroupIndex>(robot) : nullptr;
  if (lists == nullptr || index == nullptr || index->group == 255) return;
  const std::uint8_t group = index->group;
  for (auto& list : lists->lists) {
    if (list[0] == 255) continue;
    if (list[0] != group && std::find(list.begin() + 1, list.end(), group) == list.end()) continue;
    if (auto member = std::find(list.begin() + 1, list.end(), group); member != list.end()) *member = 255;
    if (list[0] == group) {
      list[0] = 255;
      if (auto next = std::find_if(list.begin() + 1, list.end(), [](std::uint8_t b) { return b != 255; });
          next != list.end()) {
        // The first remaining member becomes lead and also keeps its place among the members:
        // taking 3 out of 3, 3, 5, 8 gives 5, 255, 5, 8.
        list[0] = *next;
      }
    }
    const auto left = std::count_if(list.begin() + 1, list.end(), [](std::uint8_t b) { return b != 255; });
    // The lead entry is not counted. A list with fewer than two members is no longer a group
    // selection and is emptied.
    if (left < 2) list.fill(255);
    return;
  }
}

// Makes the robot the leader of a fresh group of its own, without orders, route or combat state
// from before.
void dissolve_formation(World& world, Entity robot) {
  Registry& r = world.registry;
  if (!r.valid(robot)) return;
  // Has to be read before clear_minion_orders removes it. The old leader is told to renumber its
  // formation because a place has become free.
  if (const Minion* minion = r.try_get<Minion>(robot)) {
    if (r.valid(minion->leader)) {
      if (DosGroupFormation* formation = r.try_get<DosGroupFormation>(minion->leader)) formation->renumber = 1;
    }
  }
  clear_minion_orders(r, robot);
  DosGroupFormation own{};
  own.kind = 0;
  own.saved_kind = 0;
  own.reform_countdown = 4;
  own.ride = kNullEntity;
  r.emplace_or_replace<DosGroupFormation>(robot, own);
  r.emplace_or_replace<SquadTimers>(robot, SquadTimers{});
  r.remove<SquadCombat, SquadRadioReport, DosGroupOrder, DosGroupRoute, DosPendingDispatch>(robot);
  // Registered only after the new formation record is in place and the old group records are gone.
  register_dos_group(world, robot);
  create_mission_group(r, robot, 0);
}

void clear_minion_orders(Registry& registry, Entity entity) {
  registry.remove<Minion, PathFollow, DosDetour, DosFortAssault>(entity);
}

// A unit already dying is left alone, so its death does not run twice, and one without Health
// cannot be killed this way.
void kill_unit(World& world, Entity entity) {
  Registry& r = world.registry;
  if (!r.valid(entity) || r.all_of<Dying>(entity)) return;
  Health* health = r.try_get<Health>(entity);
  if (health == nullptr) return;
  health->current = 0;
  // The mark stands for a unit kept alive at zero DOS hit points, so it is dropped before the
  // death system looks at the unit.
  r.remove<DosHealthZero>(entity);
  run_death_system(world, entity);
}

// An existing record is returned untouched; a new one starts at zero, with the threshold taken
// from the vehicle kind when there is one. Use the reference at once, since adding further records
// of this type may move it.
DosVehicleStand& get_vehicle_stand(Registry& registry, Entity vehicle) {
  if (DosVehicleStand* stand = registry.try_get<DosVehicleStand>(vehicle)) return *stand;
  DosVehicleStand& stand = registry.emplace<DosVehicleStand>(vehicle, DosVehicleStand{0, 0, 0, 0});
  if (const Vehicle* kind = registry.try_get<Vehicle>(vehicle)) {
    stand.look_threshold = vehicle_intelligence(kind->kind);
  }
  return stand;
}

}  // namespace vorn
