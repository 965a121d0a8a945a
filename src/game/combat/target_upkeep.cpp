// Target upkeep and point-fire orders.
#include "game/combat/target_upkeep.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_orders.hpp"
#include "game/movement/get_or_add.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Written to the waypoint by both point-fire orders below and cleared again by
// revalidate_group_target, which tells it apart from a move or an attack.
constexpr std::int8_t kPointFireResume = 12;
constexpr std::uint8_t kApcKind = 4;

// Gives 0 for an entity without an owner, so a caller that must tell no owner from team 0 checks
// for the record itself.
std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  return owner != nullptr ? owner->team : 0;
}

// The magnitude of a resume code read as a signed byte.
int resume_magnitude(std::int8_t code) { return code < 0 ? -static_cast<int>(code) : code; }

// Builds without NDEBUG check every answer of the kept spots against the walk over all actors.
#ifndef NDEBUG
constexpr bool kCheckActorSpots = true;
#else
constexpr bool kCheckActorSpots = false;
#endif

// Every actor with a slot and its position as the 16-bit numbers the hit test compares, kept by
// the World between shots and brought up to date from the write rings of the two storages: a
// shot's aim test then looks at the few actors near the point instead of every actor's records.
// Entries of actors that lost their slot or position stay until the next rebuild; every entry
// near the point is checked against the live records.
struct KeptActorSpots {
  // Far enough below any hull the 16-bit test can give to stand for "no position".
  static constexpr std::int16_t kNowhere = std::numeric_limits<std::int16_t>::min();

  // The two storages the entries were built from. If either pointer changes, the write counts
  // below no longer apply and everything is rebuilt.
  const Storage<DosActorSlot>* slots = nullptr;
  const Storage<Transform>* transforms = nullptr;
  // How far each storage's writes have been taken in; only later ones are asked for.
  std::uint64_t slot_writes = 0;
  std::uint64_t transform_writes = 0;
  // Parallel with xs and ys: entry k is one actor and its position, so the three must grow and
  // shrink together.
  std::vector<Entity> actors;
  std::vector<std::int16_t> xs;
  std::vector<std::int16_t> ys;
  std::vector<std::uint32_t> entry_of;  // by entity index: entry + 1, 0 for none
  // One mark per entry, rounded up to whole groups of eight. It is kept between shots so that its
  // memory can be reused.
  std::vector<std::uint8_t> near;

  // Rereads one position and cuts it to 16 bits. An actor without a Transform keeps its entry but
  // moves to kNowhere, so entry numbers stay stable.
  void place(std::size_t k) {
    const Transform* at = transforms->try_get(actors[k]);
    xs[k] = at != nullptr ? static_cast<std::int16_t>(at->x) : kNowhere;
    ys[k] = at != nullptr ? static_cast<std::int16_t>(at->y) : kNowhere;
  }

  // The entry of e, made when it has none (or its index now names a later entity).
  void note(Entity e) {
    // There is one entry per entity index. The first actor gets number 1, since 0 means no entry.
    const std::uint32_t index = entity_index(e);
    if (index >= entry_of.size()) entry_of.resize(std::size_t{index} + 1, 0);
    std::uint32_t& entry = entry_of[index];
    if (entry == 0) {
      actors.push_back(e);
      xs.push_back(kNowhere);
      ys.push_back(kNowhere);
      entry = static_cast<std::uint32_t>(actors.size());
    }
    // Written for old entries too: when an index has passed to a new entity, that entity takes
    // over the entry, and the old handle stops matching.
    actors[entry - 1] = e;
    place(entry - 1);
  }

  void rebuild(const Storage<DosActorSlot>* s, const Storage<Transform>* t) {
    slots = s;
    transforms = t;
    // Has to run before the list is emptied, since the list tells which numbers to reset. Numbers
    // left behind would make note write past the end of the new arrays.
    for (const Entity e : actors) entry_of[entity_index(e)] = 0;
    actors.clear();
    xs.clear();
    ys.clear();
    for (const Entity e : slots->entities()) note(e);
  }

  // Takes in slot writes first, then moves, so that a new actor has its entry before its position
  // is looked for. Both storages must exist, which shot_actor_at checks.
  void bring_up_to_date(const Registry& r) {
    const Storage<DosActorSlot>* s = r.find_storage<DosActorSlot>();
    const Storage<Transform>* t = r.find_storage<Transform>();
    // The order of the tests matters: the writes are walked only while the storages are the same
    // and dead entries are few. With 100 slots up to 264 entries are kept before a rebuild. On the
    // first call the remembered pointers are null, which also forces one.
    const bool named = s == slots && t == transforms && actors.size() <= 2 * s->size() + 64 &&
                       s->for_each_written_since(slot_writes, [&](std::uint32_t pos) { note(s->entities()[pos]); });
    if (!named) {
      // A rebuild reads the current positions through note, so the transform writes need no walk
      // of their own.
      rebuild(s, t);
    } else if (!t->for_each_written_since(transform_writes, [&](std::uint32_t pos) {
                 const Entity e = t->entities()[pos];
                 const std::uint32_t index = entity_index(e);
                 // Skips moves of things that are not actors, and of an entity whose index is
                 // listed for another one.
                 if (index >= entry_of.size() || entry_of[index] == 0 || actors[entry_of[index] - 1] != e) return;
                 xs[entry_of[index] - 1] = static_cast<std::int16_t>(t->components()[pos].x);
                 ys[entry_of[index] - 1] = static_cast<std::int16_t>(t->components()[pos].y);
               })) {
      // When the single moves cannot be walked, every kept position is read anew; the list of
      // actors itself is still right.
      for (std::size_t k = 0; k < actors.size(); ++k) place(k);
    }
    // Stored only once all writes are taken in, so the next call starts exactly where this one
    // ended.
    slot_writes = s->write_count();
    transform_writes = t->write_count();
  }
};

}  // namespace

// Finds the actor a shot at the point hits, or kNullEntity. The kept positions are narrowed with
// one box that encloses all hit boxes; the survivors are then tested against their live records
// and their own box. The answer has to equal that of actor_at_point with the same table. The
// registry is not const because the kept positions live in its context.
Entity shot_actor_at(Registry& registry, std::int32_t x, std::int32_t y) {
  const Registry& r = registry;
  const auto* slots = r.find_storage<DosActorSlot>();
  const auto* transforms = r.find_storage<Transform>();
  // Near the 16-bit wrap a box can hold points the hull test would rule out: the long walk decides.
  constexpr std::int32_t kNoWrap = 30000;
  // The fallback also covers a world where one of the storages does not exist yet, which
  // bring_up_to_date could not handle.
  if (slots == nullptr || transforms == nullptr || x <= -kNoWrap || x >= kNoWrap || y <= -kNoWrap || y >= kNoWrap) {
    return actor_at_point(r, x, y, shot_hit_boxes);
  }
  KeptActorSpots* spots = registry.ctx().find<KeptActorSpots>();
  // Made on the first shot and found again by later ones.
  if (spots == nullptr) spots = &registry.ctx().emplace<KeptActorSpots>();
  spots->bring_up_to_date(r);

  const auto s16 = [](std::int32_t v) { return static_cast<std::int16_t>(v); };
  // The bounds of the whole table: an actor outside them is in none of its boxes.
  static const HitBox hull = [] {
    HitBox h = shot_hit_boxes[0];
    for (const HitBox& box : shot_hit_boxes) {
      h = {std::min(h[0], box[0]), std::min(h[1], box[1]), std::max(h[2], box[2]), std::max(h[3], box[3])};
    }
    return h;
  }();
  // The boxes are turned around to bound the actor's position instead of the point: at x 200, a
  // box from a to b accepts positions from a + 186 to b + 198. The exact test below must use the
  // same offsets, or this one could drop a real hit.
  const std::int16_t left = s16(hull[0] + x - 14);
  const std::int16_t right = s16(hull[2] + x - 2);
  const std::int16_t top = s16(hull[1] + y - 14);
  const std::int16_t bottom = s16(hull[3] + y - 2);
  // A test of every entry without a branch, which the compiler does several entries at a time; the
  // marks are then read eight at a time, past the padding's zeros.
  const std::size_t count = spots->actors.size();
  // Rounded up to a multiple of 8: 13 entries get 16 marks. The last read of eight bytes then
  // stays inside the buffer, and the extra zeros never count as hits.
  spots->near.assign((count + 7) / 8 * 8, 0);
  const std::int16_t* __restrict const xs = spots->xs.data();
  const std::int16_t* __restrict const ys = spots->ys.data();
  std::uint8_t* __restrict const near = spots->near.data();
  for (std::size_t k = 0; k < count; ++k) {
    // Single & instead of &&, since the short-circuit form would bring branches back into the
    // loop.
    near[k] = static_cast<std::uint8_t>((left <= xs[k]) & (xs[k] <= right) & (top <= ys[k]) & (ys[k] <= bottom));
  }
  const auto* dying = r.find_storage<Dying>();
  const auto* healths = r.find_storage<Health>();
  Entity best = kNullEntity;
  std::int32_t best_slot = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k % 8 == 0) {
      std::uint64_t eight = 0;
      // Copying the bytes avoids reading them through a pointer of another type, and the order of
      // the bytes is irrelevant for a test against zero.
      std::memcpy(&eight, near + k, sizeof eight);
      if (eight == 0) {
        // Adds 7 because the loop adds the eighth, so k stays at the start of a group.
        k += 7;
        continue;
      }
    }
    if (near[k] == 0) continue;
    const Entity e = spots->actors[k];
    const DosActorSlot* slot = slots->try_get(e);
    const Transform* at = transforms->try_get(e);
    // An entry can outlive its actor's slot or position until the next rebuild, so the live
    // records decide.
    if (slot == nullptr || at == nullptr) continue;
    // The lowest slot wins, and on equal slots the lowest entity number, so the order of the
    // entries does not affect the answer: after a hit in slot 5, one in slot 3 replaces it, while
    // slot 8 is passed over. Asking this first saves the box test for actors that cannot win.
    if (best != kNullEntity && (slot->slot > best_slot || (slot->slot == best_slot && to_integral(e) > to_integral(best)))) {
      continue;
    }
    if (dying != nullptr && dying->contains(e)) continue;
    // An actor without a Health record can still be hit; one with less than 1 health cannot.
    if (const Health* h = healths != nullptr ? healths->try_get(e) : nullptr; h != nullptr && h->current < 1) continue;
    // Being inside the enclosing box proves nothing yet; the actor's own type picks the row that
    // decides.
    const HitBox& box = shot_hit_boxes[hit_box_row(dos_actor_type_code(r, e))];
    const std::int16_t px = s16(at->x);
    const std::int16_t py = s16(at->y);
    if (!(s16(box[0] + x - 14) <= px && px <= s16(box[2] + x - 2) && s16(box[1] + y - 14) <= py && py <= s16(box[3] + y - 2))) {
      continue;
    }
    best = e;
    best_slot = slot->slot;
  }
  if (kCheckActorSpots && best != actor_at_point(r, x, y, shot_hit_boxes)) {
    throw std::logic_error("actor spots: the kept positions give another actor than the walk");
  }
  return best;
}

// The top bit is ignored, so 0x91 counts as class 17. That class is open to launchers but not to
// grenades. The list is shorter than the ground table of can_fire_at_tile, which also holds 16, 26
// and 27.
bool is_point_fire_terrain(std::uint8_t terrain_byte, bool grenade) {
  const std::uint8_t c = terrain_byte & 0x7F;
  if (grenade && c == 17) return false;
  return (c >= 1 && c <= 6) || (c >= 11 && c <= 15) || c == 17 || c == 18 || c == 24 || c == 25 || c == 28 ||
         c == 46;
}

// Handles the consequences of a choosing b as its target: the threat is noted, and b's side is
// alerted or set on a. Which path runs depends on a first and on b second, and nothing happens
// unless b is hostile to a.
void engage_target(World& world, Entity a, Entity b) {
  Registry& r = world.registry;
  if (!is_hostile_target(r, a, b)) return;
  ai_note_threat(world, a, b);
  ai_on_unit_attacked(world, a, b);
  // Guns and turret vehicles take this path to the end, so the squad hold tested further down does
  // not apply to them.
  if (r.all_of<DosGunState>(a) || uses_dos_turret_step(world, a)) {
    aim_at_target(world, a, b);  // the target turns on the attacker where it can
    if (r.any_of<Vehicle, Cannon>(b)) {
      if (r.all_of<DosGunState>(b) || uses_dos_turret_step(world, b)) {
        aim_at_target(world, b, a);
      } else {
        order_attack(world, b, a);
      }
    }
    tank_crew_target_reaction(world, a, b);
    alert_group(r, b);
    alert_target_squad(world, b, a);
    return;
  }
  const SquadTimers* timers = r.try_get<SquadTimers>(group_leader_or_self(r, a));
  // While the squad of a is on hold, the group of b is alerted but gets no target.
  if (timers != nullptr && timers->hold > 0.0f) {
    alert_group(r, b);
    return;
  }
  if (r.all_of<Robot>(b)) {
    const Entity leader = group_leader_or_self(r, b);
    // The target is stored with the leader, where the whole group shares it; a dying leader gets
    // no new record.
    if (!r.all_of<Dying>(leader)) get_or_add<SquadCombat>(r, leader).target = a;
    alert_group(r, b);
    return;
  }
  if (r.any_of<Vehicle, Cannon>(b)) {
    order_attack(world, b, a);
    alert_group(r, b);
  }
}

// Turns a group order into the attack state of one unit, clearing what an earlier order left: the
// squad hold, both countdowns and any move. Nothing is checked about the target here.
void approach_target(World& world, Entity v, const DosGroupOrder& order) {
  Registry& r = world.registry;
  if (!r.valid(v)) return;
  if (SquadTimers* timers = r.try_get<SquadTimers>(v)) timers->hold = 0.0f;
  CombatTarget& ct = get_or_add<CombatTarget>(r, v);
  ct.target = order.target;
  ct.active = 1;
  // Holding the target is also what lets classify_fire_target offer this unit a point attack.
  ct.held = 1;
  // The bonus must match the current order, so it is removed when the order was not dispatched.
  if (order.dispatch != 0) {
    r.emplace_or_replace<DosRouteBonus>(v);
  } else {
    r.remove<DosRouteBonus>(v);
  }
  get_or_add<DosApproachDelay>(r, v).countdown = 0;
  get_or_add<DosTurretScan>(r, v).countdown = 0;
  // Moves are cancelled last, and the waypoint is switched off after that, so no old destination
  // competes with the approach.
  cancel_move_orders(world, v);
  if (Waypoint* wp = r.try_get<Waypoint>(v)) wp->active = 0;
}

// Decides whether a unit may carry on or needs its group's order again. The sign of the code is
// ignored, so -2 and 2 take the same branch, and code 0 falls to the default and asks for the
// order.
void revalidate_group_target(World& world, Entity u) {
  Registry& r = world.registry;
  Waypoint* wp = r.try_get<Waypoint>(u);
  if (wp == nullptr) {
    reissue_group_order(world, u);
    return;
  }
  switch (resume_magnitude(wp->order_code)) {
    case 1: {
      const Transform* t = r.try_get<Transform>(u);
      // Arrival means the exact point; a unit one pixel away keeps its code and walks on.
      if (t != nullptr && t->x == wp->order_x && t->y == wp->order_y) {
        wp->order_code = 0;
        reissue_group_order(world, u);
      }
      return;
    }
    case 2:
    case 5: {
      const CombatTarget* ct = r.try_get<CombatTarget>(u);
      // An attack goes on only while the target exists and is still hostile. Otherwise the code is
      // cleared first, so the reissued order starts from a clean waypoint.
      if (ct != nullptr && r.valid(ct->target) && is_hostile_target(r, u, ct->target)) return;
      wp->order_code = 0;
      reissue_group_order(world, u);
      return;
    }
    // Point fire only loses its code here; the group order is not reissued in the same call.
    case kPointFireResume: wp->order_code = 0; return;
    default: reissue_group_order(world, u); return;
  }
}

// Removes what the unit still remembers of a target that is no longer hostile to it, and does
// nothing while it is. Each record is compared on its own, because a unit can aim at one thing
// while its order or turret names another, and those others must survive.
void drop_dead_target(World& world, Entity unit, Entity target) {
  Registry& r = world.registry;
  if (!r.valid(unit) || target == kNullEntity || is_hostile_target(r, unit, target)) return;
  // Attack orders and turrets store the target as a signed number, so the handle is converted once
  // for both.
  const auto value = static_cast<std::int32_t>(to_integral(target));
  if (CombatTarget* ct = r.try_get<CombatTarget>(unit); ct != nullptr && ct->target == target) {
    ct->target = kNullEntity;
    ct->active = 0;
    ct->held = 0;
  }
  if (const DosInfantryFire* fire = r.try_get<DosInfantryFire>(unit);
      fire != nullptr && fire->point_fire == 0 && fire->target == target) {
    r.remove<DosInfantryFire>(unit);
    if (Combat* c = r.try_get<Combat>(unit)) c->firing = 0;
  }
  if (const DosAttackOrder* order = r.try_get<DosAttackOrder>(unit); order != nullptr && order->target == value) {
    r.remove<DosAttackOrder>(unit);
  }
  // The kind of an attack point holds the number of its target entity, as stop_infantry_attack
  // also assumes.
  if (const DosAttackPoint* point = r.try_get<DosAttackPoint>(unit);
      point != nullptr && point->kind == to_integral(target)) {
    r.remove<DosAttackPoint>(unit);
  }
  if (const DosVehicleSighting* s = r.try_get<DosVehicleSighting>(unit); s != nullptr && s->sighted == target) {
    r.remove<DosVehicleSighting>(unit);
  }
  if (SquadCombat* squad = r.try_get<SquadCombat>(unit); squad != nullptr && squad->target == target) {
    squad->target = kNullEntity;
  }
  if (VehicleTurret* turret = r.try_get<VehicleTurret>(unit); turret != nullptr && turret->target == value) {
    turret->target = -1;
  }
  if (const DosTurretRobotTarget* t = r.try_get<DosTurretRobotTarget>(unit); t != nullptr && t->target == target) {
    r.remove<DosTurretRobotTarget>(unit);
  }
  // The record itself stays; it just has no earlier attack to return to.
  if (VehicleRetaliationOrder* ret = r.try_get<VehicleRetaliationOrder>(unit);
      ret != nullptr && ret->previous_target == target) {
    ret->previous_target = kNullEntity;
    ret->was_attacking = 0;
  }
}

// The driver is looked at only for vehicles of kind 4, and an entity that is no vehicle simply
// gives false.
bool apc_has_rocket_crew(const Registry& registry, Entity entity) {
  const Vehicle* hull = registry.try_get<Vehicle>(entity);
  return hull != nullptr && hull->kind == kApcKind && driver_weapon_class(registry, entity) == 3;
}

// Sends a vehicle to fire at a random point of the cell. An entity that is gone returns before the
// draw, so it does not advance the random stream.
void order_vehicle_point_fire(World& world, Entity v, std::uint32_t cell) {
  Registry& r = world.registry;
  if (!r.valid(v)) return;
  std::uint32_t draws = 0;
  const TilePoint p = random_point_in_tile(world, cell, draws);
  ai_drop_dispatch_entries(world, group_leader_or_self(r, v));
  if (Waypoint* wp = r.try_get<Waypoint>(v)) wp->order_code = kPointFireResume;
  // Lets go of a held unit target, so that the ground point takes its place.
  if (CombatTarget* ct = r.try_get<CombatTarget>(v)) ct->held = 0;
  r.emplace_or_replace<DosTerrainFire>(v, DosTerrainFire{p.x, p.y, 0});
  DosVehiclePointFire* fire = r.try_get<DosVehiclePointFire>(v);
  if (fire != nullptr && fire->mode == 1) {
    // An order repeated while the vehicle already aims only moves the point.
    fire->x = p.x;
    fire->y = p.y;
  } else {
    // Anything but mode 1 starts over from mode 0 with the new point.
    r.emplace_or_replace<DosVehiclePointFire>(v, DosVehiclePointFire{p.x, p.y, 0});
  }
}

// Gives a robot the order to fire at a random point of the cell, and tells whether it was
// accepted. Launchers go straight to the terrain test; others need a grenade in the group first.
// The draw comes after the last refusal, so a refused order costs none.
bool order_robot_point_fire(World& world, Entity robot, std::uint32_t cell, std::int32_t terrain_byte) {
  Registry& r = world.registry;
  if (!r.valid(robot)) return false;
  const Robot* body = std::as_const(r).try_get<Robot>(robot);
  // Minions are refused, so the order has to go to the leader or to a robot on its own; dying,
  // ducking and throwing robots are refused too.
  if (body == nullptr || r.any_of<Minion, Dying, DuckState, GrenadeThrowState>(robot)) return false;
  const std::uint8_t kind = body->kind;
  const bool launcher = kind == kLauncherRobotKind;
  if (!launcher && grenade_stock_holder(world, robot) == kNullEntity) {
    // The leader takes one grenade from the first member (by member number) that has one.
    std::vector<Entity> members;
    group_members(members, r, robot);
    auto member_number = [&r](Entity e) {
      const Minion* m = std::as_const(r).try_get<Minion>(e);  // read only: the sort asks many times
      return m != nullptr ? static_cast<int>(m->member) : -1;
    };
    // Members without a Minion record count as -1 and come first; equal numbers keep the order
    // group_members gave them.
    std::stable_sort(members.begin(), members.end(),
                     [&](Entity a, Entity b) { return member_number(a) < member_number(b); });
    for (const Entity m : members) {
      Grenades* stock = r.try_get<Grenades>(m);
      if (stock == nullptr || stock->stock <= 0) continue;
      // A stock of 3 becomes 2 and stays; a stock of 1 becomes 0 and its record is removed, after
      // which the pointer must not be used.
      if (--stock->stock <= 0) r.remove<Grenades>(m);
      get_or_add<Grenades>(r, robot).stock = 1;
      break;
    }
    // Asked again because the loop may have found no member with a grenade.
    if (grenade_stock_holder(world, robot) == kNullEntity) return false;
  }
  if (!is_point_fire_terrain(static_cast<std::uint8_t>(terrain_byte), !launcher)) return false;
  std::uint32_t draws = 0;
  const TilePoint p = random_point_in_tile(world, cell, draws);
  ai_drop_dispatch_entries(world, group_leader_or_self(r, robot));
  if (Waypoint* wp = r.try_get<Waypoint>(robot)) wp->order_code = kPointFireResume;
  DosInfantryTerrainFire& fire = r.emplace_or_replace<DosInfantryTerrainFire>(robot);
  fire.x = p.x;
  fire.y = p.y;
  fire.mode = launcher ? 1 : 0;
  // Grenades get the same countdown of 3 as start_point_grenade_fire.
  fire.countdown = static_cast<std::int8_t>(launcher ? 1 : 3);
  std::int32_t wait = 0;
  if (const Combat* combat = r.try_get<Combat>(robot)) {
    // Halves away from zero, as every seconds-to-passes conversion of the DOS pass.
    const double passes = std::round(static_cast<double>(std::max(combat->cooldown, combat->second_timer) -
                                                         combat->elapsed) * 17.5);
    wait = static_cast<std::int32_t>(std::clamp(passes, 0.0, 255.0));
  }
  fire.wait = static_cast<std::uint8_t>(wait);
  r.remove<DosWildlifeShot>(robot);
  return true;
}

// Looks up who stands where the shooter aims and passes the pair to order_attack, but only if both
// have an owner and the teams differ. An empty point or a friend ends it without any order.
void engage_actor_at_aim(World& world, Entity shooter, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  // A shooter that turns every order down needs no look at who stands at the point.
  if (refuses_every_attack_order(world, shooter)) return;
  const Entity e = shot_actor_at(r, x, y);
  if (e == kNullEntity || !r.all_of<OwnerTeam>(e) || !r.all_of<OwnerTeam>(shooter)) return;
  if (team_of(r, e) == team_of(r, shooter)) return;
  order_attack(world, e, shooter);
}

}  // namespace vorn
