/*
 * Takes a group of robots into a carrier hull lying on the map as an item, and steps a crew out
 * again. A leader near its ordered hull claims the seat in board_hull_step, picks a free side and
 * sends the group there; start_boarding then puts a robot into the climbing state, and
 * vehicle_ride_step carries it on until the whole group is stowed and board_apc can run. Progress
 * lives in DosInfantry (pickup target, seat, boarding, stowed, substate) and in the lid step of
 * the hull's DosItem, so a path that gives up has to undo both. The release and kill functions at
 * the end do that for a broken-off boarding.
 */
#include "game/hulls/boarding.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/hulls/crew_exit.hpp"
#include "game/hulls/crewing.hpp"
#include "world/commands/lead_slots.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct Offset {
  std::int32_t x;
  std::int32_t y;
};

// Frames of the climb in (state 61) and of the step out (state 64), by the octant the robot faces.
constexpr std::array<std::uint8_t, 8> kBoardingFrames = {5, 3, 1, 1, 1, 1, 1, 3};
// The step out ends one frame past the entry: octant 4 has 6 here and finishes when the frame
// reaches 7, while the climb in ends on the table value itself.
constexpr std::array<std::uint8_t, 8> kLeavingFrames = {2, 2, 2, 4, 6, 4, 2, 2};
// Where a robot steps to when it leaves, by octant; north-east steps out like south-east.
constexpr std::array<Offset, 8> kExitOffsets = {
    {{0, -16}, {15, 15}, {16, 0}, {15, 15}, {0, 16}, {-15, 15}, {-16, 0}, {-15, -15}}};
// The group's lead point beside the hull item, by the side it boards from.
constexpr std::array<Offset, 8> kLeadPoints = {
    {{7, 16}, {-2, 19}, {-16, 5}, {0, 0}, {7, -1}, {16, -2}, {20, 6}, {17, 16}}};

// Compared with the squared distance and inclusive: an offset of (48, 0) gives 2304 and is near
// enough, (34, 34) gives 2312 and is not.
constexpr std::int32_t kApproachSquared = 48 * 48;
constexpr std::int8_t kLidReleased = -1;  // the lid step byte 255: the hull is free again
constexpr std::uint8_t kNoSeat = 255;

// The pickup target is an entity value kept in a signed field, with -1 for none. Nothing is
// checked here, so the result may name no living entity.
Entity entity_of(std::int32_t value) { return Entity{static_cast<std::uint32_t>(value)}; }

// 255 stands for a missing leader or a leader without a group index. Two robots that both get 255
// therefore count as one group in seat_taken_by_other_group.
std::uint8_t group_number_of_leader(const Registry& r, Entity robot) {
  const Entity leader = group_leader_of(r, robot);
  const DosGroupIndex* index = leader != kNullEntity ? r.try_get<DosGroupIndex>(leader) : nullptr;
  return index != nullptr ? index->group : 255;
}

// A member without DosInfantry counts as not stowed, so it keeps a group from being reported
// complete inside the hull.
bool is_stowed(const Registry& r, Entity e) {
  const DosInfantry* inf = r.try_get<DosInfantry>(e);
  return inf != nullptr && inf->stowed == 1;
}

// Counts a waiting substate down; true while it has not run below zero.
bool still_waiting(DosInfantry& inf) {
  // The signed byte is what ends the wait: 2 passes through 1 and 0 and stops at -1, so a substate
  // of n waits n calls and the next call acts. That holds up to 128; larger values turn negative
  // and end the wait at once.
  const auto left = static_cast<std::int8_t>(inf.substate - 1);
  inf.substate = static_cast<std::uint8_t>(left);
  return left >= 0;
}

// Whether a living minion of `leader` holds the group back: a flag runner without a pickup, or one
// waiting for its path that neither runs on after the wait nor carries a pickup. Only whether any
// member does counts, so the few runners and path waiters are looked at instead of the whole group.
bool member_holds_group(const Registry& r, Entity leader) {
  // A storage may be absent, hence the null tests: without minions nobody can hold the group, and
  // without a Dying storage no member is dying.
  const Storage<Minion>* minions = r.find_storage<Minion>();
  if (minions == nullptr) return false;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const Storage<DosInfantry>* infantry = r.find_storage<DosInfantry>();
  const auto is_member = [&](Entity m) {
    const Minion* minion = minions->try_get(m);
    return minion != nullptr && minion->leader == leader && (dying == nullptr || !dying->contains(m));
  };
  const auto infantry_of = [&](Entity m) { return infantry != nullptr ? infantry->try_get(m) : nullptr; };
  const Storage<DosFlagRunner>* runners = r.find_storage<DosFlagRunner>();
  if (runners != nullptr) {
    for (const Entity m : runners->entities()) {
      const DosInfantry* inf = infantry_of(m);
      if (is_member(m) && (inf == nullptr || inf->pickup_kind == 0)) return true;
    }
  }
  if (const Storage<PathPending>* pending = r.find_storage<PathPending>()) {
    for (const Entity m : pending->entities()) {
      // Runners were judged by the first loop. Without this skip a runner carrying a pickup, which
      // does not hold the group, could be counted again here for its pending path.
      if ((runners != nullptr && runners->contains(m)) || !is_member(m)) continue;
      const DosInfantry* inf = infantry_of(m);
      if (inf == nullptr || ((inf->run_after_wait & 1) == 0 && inf->pickup_kind == 0)) return true;
    }
  }
  return false;
}

// Step 4 of the boarding step: the formation row and whether a member holds the group back.
bool formation_upkeep(World& world, Entity e) {
  // The result tells the caller whether a member holds the group back. The kind is worked out
  // afresh from saved_kind on each call, so an override of 255 ends by itself once its cause is
  // gone.
  Registry& r = world.registry;
  const Registry& cr = r;
  // Read only: the kind is written only when it changes, which a walking leader's seldom does.
  const DosGroupFormation* f = cr.try_get<DosGroupFormation>(e);
  if (f == nullptr) return false;
  std::uint8_t kind = f->saved_kind;
  if (cr.all_of<DosDetour>(e)) {
    kind = 255;
  } else if (!is_native_mode(world)) {
    if (const Transform* at = cr.try_get<Transform>(e)) {
      // Adding 8 before the shift rounds to the nearest 16-unit tile: x = 23 gives tile 1, x = 24
      // gives tile 2. Negative tiles are rejected before the unsigned comparisons, where they
      // would turn into huge numbers.
      const std::int32_t tx = (at->x + 8) >> 4;
      const std::int32_t ty = (at->y + 8) >> 4;
      if (tx >= 0 && ty >= 0 && static_cast<std::uint32_t>(tx) < world.dos_map_width &&
          static_cast<std::uint32_t>(ty) < world.dos_map_height &&
          world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)] == 23) {
        kind = 255;
      }
    }
  }
  if (f->kind != kind) r.get<DosGroupFormation>(e).kind = kind;
  if (member_holds_group(r, e)) {
    // Reforming is called off while a member holds the group.
    r.get<DosGroupFormation>(e).reform = 0;
    return true;
  }
  return false;
}

// Step 3 of the boarding step: the hull is boarded from side `side`; the group walks to its lead point.
void send_group_to_side(World& world, Entity e, Entity hull, std::int32_t side) {
  // Needs a hull that has a DosItem. The hull's facing and lid are changed before the formation is
  // looked up, so they change even when the leader has no formation and nobody is sent.
  Registry& r = world.registry;
  {
    DosItem& item = r.get<DosItem>(hull);
    // Five frames belong to each side; start_boarding divides by 5 to get the side back.
    item.facing_frame = static_cast<std::uint8_t>(side * 5);
  }
  drop_selection(world, e);
  unlink_selection_group(world, e);
  // The lid is set moving just for sides 0, 1 and 7, and not when it already stands at frame 4.
  if (DosItem& item = r.get<DosItem>(hull); item.lid_frame != 4 && (side == 0 || side == 1 || side == 7)) {
    item.lid_step = 1;
  }
  clear_group_order(world, e);
  DosGroupFormation* f = r.try_get<DosGroupFormation>(e);
  if (f == nullptr) return;
  const DosItem& item = r.get<DosItem>(hull);
  // With the item at (100, 200) and side 2 the offset (-16, 5) gives the lead point (84, 205).
  const MapPoint lead{item.x + kLeadPoints[static_cast<std::size_t>(side)].x,
                      item.y + kLeadPoints[static_cast<std::size_t>(side)].y};
  f->lead_point_x = lead.x;
  f->lead_point_y = lead.y;
  const auto target = static_cast<std::int32_t>(to_integral(hull));
  for (const Entity x : group_list(r, e)) {
    DosInfantry* inf = r.try_get<DosInfantry>(x);
    if (inf == nullptr) continue;
    // A member with an item order for something else is not pulled along; its formation is
    // dissolved instead.
    if (r.all_of<DosItemOrder>(x) && inf->pickup_target != target) {
      dissolve_formation(world, x);
      continue;
    }
    inf->pickup_target = target;
    drop_detour_and_temp_walk(r, x);
    PathFollow& path = r.emplace_or_replace<PathFollow>(x);
    // The route is replaced by a single node, the lead point, and restarted from its beginning.
    path.nodes.assign(1, PathNode{lead.x, lead.y});
    path.next = 0;
    const Waypoint* wp = r.try_get<Waypoint>(x);
    const std::uint8_t mode = wp != nullptr && keeps_walk_mode(r, x) ? wp->mode : 0;
    infantry_walk_to(world, x, lead.x, lead.y, mode, 2);
    // Looked up again after the walk order. The boarding flag makes board_hull_step go straight to
    // the formation upkeep on later turns, so the group is not sent twice, and run_after_wait
    // keeps a member waiting for its path from holding the group back.
    if (DosInfantry* walker = r.try_get<DosInfantry>(x)) {
      walker->moving = 0;
      walker->boarding = 1;
      walker->run_after_wait = 1;
    }
  }
}

}  // namespace

bool is_orderable_kind(std::uint8_t kind) {
  static constexpr std::array<std::uint8_t, 15> kKinds = {5, 7, 8, 9, 10, 21, 22, 23, 24, 26, 29, 31, 33, 35, 37};
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

// With an empty frame table no item is boardable, which switches off the approach to hulls as a
// whole.
bool is_boardable_item(const Registry& registry, Entity entity) {
  if (dos_unit_frame_table.empty() || !registry.valid(entity)) return false;
  const DosItem* item = registry.try_get<DosItem>(entity);
  return item != nullptr && item->kind == kBoardableHullKind;
}

// Gives the item under a leader's group order of kind 1, or the null entity. Minions and units
// without a group index get none.
Entity item_at_group_order(World& world, Entity e) {
  const Registry& r = world.registry;
  if (!r.valid(e) || is_minion(r, e) || !r.all_of<DosGroupIndex>(e)) return kNullEntity;
  const DosGroupOrder* order = r.try_get<DosGroupOrder>(e);
  if (order == nullptr || order->kind != 1) return kNullEntity;
  const Storage<DosItem>* items = r.find_storage<DosItem>();
  if (items == nullptr) return kNullEntity;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const std::int32_t px = order->x + 8;
  const std::int32_t py = order->y + 8;
  Entity best = kNullEntity;
  std::int32_t best_slot = 0;
  std::uint8_t best_kind = 0;
  for (std::size_t i = items->size(); i-- > 0;) {
    const Entity candidate = items->entities()[i];
    if (dying != nullptr && dying->contains(candidate)) continue;
    const DosItem& item = items->components()[i];
    if ((item.team_code & 0x50) == 0 || item.kind > 54) continue;
    const std::int32_t size = item_footprint_size(item.kind);
    // Both edges count: an order at x = 96 tests 104, which still hits an item at x = 88 with a
    // footprint of 16. Neighbouring items can thus both match, and the lowest slot decides.
    if (px < item.x || px > item.x + size || py < item.y || py > item.y + size) continue;
    if (best == kNullEntity || item.slot < best_slot) {
      best = candidate;
      best_slot = item.slot;
      best_kind = item.kind;
    }
  }
  // The kind is tested after the choice, so an item that cannot be ordered hides an orderable one
  // with a higher slot at the same point.
  return best != kNullEntity && is_orderable_kind(best_kind) ? best : kNullEntity;
}

// A seat claim is the slot number in DosInfantry, compared by group number, so claims from the
// robot's own group do not block it. A negative slot, meaning no item slot, is never taken.
bool seat_taken_by_other_group(const Registry& registry, Entity robot, std::int32_t slot) {
  if (slot < 0) return false;
  const Storage<DosInfantry>* infantry = registry.find_storage<DosInfantry>();
  if (infantry == nullptr) return false;
  const std::uint8_t own = group_number_of_leader(registry, robot);
  const Storage<Dying>* dying = registry.find_storage<Dying>();
  for (std::size_t i = 0; i < infantry->size(); ++i) {
    if (infantry->components()[i].seat != slot) continue;
    const Entity other = infantry->entities()[i];
    if (dying != nullptr && dying->contains(other)) continue;
    if (group_number_of_leader(registry, other) != own) return true;
  }
  return false;
}

// PathFollow stays on the entity and is just emptied; the detour is removed.
void clear_route(Registry& registry, Entity entity) {
  registry.remove<DosDetour>(entity);
  if (PathFollow* path = registry.try_get<PathFollow>(entity)) {
    path->nodes.clear();
    path->next = 0;
  }
}

void clear_group_order(World& world, Entity entity) {
  Registry& r = world.registry;
  if (Waypoint* wp = r.try_get<Waypoint>(entity)) wp->order_code = 0;
  r.remove<DosGroupOrder, DosPendingDispatch>(entity);
}

void drop_selection(World& world, Entity entity) {
  Registry& r = world.registry;
  // The lead slot is handed over just for an entity that really was selected.
  if (!r.all_of<Selected>(entity)) return;
  r.remove<Selected, SelectedLead>(entity);
  hand_over_lead_slot(world, entity, -1);
}

void drop_detour_and_temp_walk(Registry& registry, Entity entity) {
  registry.remove<DosDetour, DosTempNodeWalk>(entity);
}

bool board_hull_step(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e)) return false;
  // Read only until something is written: most leaders only count no cooldown down and go on to
  // the formation upkeep.
  const DosInfantry* seen = std::as_const(r).try_get<DosInfantry>(e);
  // Runs ahead of the other tests, so minions and robots without a pickup count their cooldown
  // down too.
  if (seen != nullptr && seen->engage_cooldown != 0) --r.get<DosInfantry>(e).engage_cooldown;
  const Entity hull = seen != nullptr ? entity_of(seen->pickup_target) : kNullEntity;
  // The approach goes on just for a leader not yet boarding whose pickup target is a boardable
  // hull and is also the item under its group order. Otherwise the turn is plain formation upkeep.
  if (seen == nullptr || (seen->boarding & 1) != 0 || seen->pickup_kind == 0 || is_minion(r, e) ||
      !is_boardable_item(r, hull) || hull != item_at_group_order(world, e)) {
    return formation_upkeep(world, e);
  }
  DosInfantry* inf = r.try_get<DosInfantry>(e);
  const DosItem item = r.get<DosItem>(hull);
  const MapPoint centre{item.x + 8, item.y + 8};
  const Transform at = r.get<Transform>(e);
  // The differences are cut to signed 16 bits before squaring.
  const auto dx = static_cast<std::int32_t>(static_cast<std::int16_t>(centre.x - at.x));
  const auto dy = static_cast<std::int32_t>(static_cast<std::int16_t>(centre.y - at.y));
  if (dx * dx + dy * dy > kApproachSquared || item.lid_step == kLidReleased) return formation_upkeep(world, e);

  // Another group was faster: the order is given up, boarding flags in the group are cleared and
  // the leader goes to action code 1.
  if (seat_taken_by_other_group(r, e, item.slot)) {
    if (drop_item_order(r, e)) r.get<DosInfantry>(e).pickup_kind = 0;
    clear_group_order(world, e);
    release_boarding_holds(world, e);
    r.get<DosInfantry>(e).action_code = 1;
    return formation_upkeep(world, e);
  }
  // The claim is made before a side is known; both exits below must take back the seat and the
  // boarding flag, or the group would block the hull without walking to it.
  inf->seat = static_cast<std::uint8_t>(item.slot);
  inf->boarding = 1;
  if (is_native_mode(world)) {
    inf->boarding = 0;
    inf->seat = kNoSeat;
    return formation_upkeep(world, e);
  }
  const Heading* heading = r.try_get<Heading>(e);
  // The search works in 16-unit tiles and starts from the robot's octant, which is its heading
  // plus 2: heading 7 gives 1, a missing heading gives 2.
  const std::int32_t side =
      free_hull_side(world, centre.x >> 4, centre.y >> 4, ((heading != nullptr ? heading->direction : 0) + 2) & 7);
  // The order and the pickup are kept, so the leader tries again on its next step.
  if (side < 0) {
    inf->boarding = 0;
    inf->seat = kNoSeat;
    return formation_upkeep(world, e);
  }
  send_group_to_side(world, e, hull, side);
  return formation_upkeep(world, e);
}

void start_boarding(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e) || !r.all_of<DosInfantry>(e)) return;
  drop_selection(world, e);
  DosInfantry& inf = r.get<DosInfantry>(e);
  // Set ahead of the checks and replaced by 1 when the hull has no slot or another group holds the
  // seat. In that case members already stowed are killed, since they sit parked inside a hull
  // their group no longer gets.
  inf.action_code = kBoardingState;
  const Entity hull = entity_of(inf.pickup_target);
  const std::int32_t slot = item_slot_of(r, hull);
  if (slot < 0 || seat_taken_by_other_group(r, e, slot)) {
    inf.action_code = 1;
    release_boarding_holds(world, e);
    kill_stowed_members(world, e);
    return;
  }
  inf.seat = static_cast<std::uint8_t>(slot);
  if (Heading* heading = r.try_get<Heading>(e)) {
    // Turns the hull's side back into a heading: side 3 is stored as 15, and 15 / 5 + 6 = 9 wraps
    // to heading 1.
    heading->direction = static_cast<std::uint8_t>((r.get<DosItem>(hull).facing_frame / 5 + 6) & 7);
  }
  inf.frame = 0;
  // The first frame comes on the third ride step and later ones on every second, so octant 2 with
  // one frame takes 3 steps and octant 0 with five takes 11.
  inf.substate = 2;
  if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->active = 0;
  r.remove<DosWalkSegment>(e);
}

// True means the robot is in one of the three ride states and was handled here; false leaves it to
// the caller, also when the hull vanished during the climb.
bool vehicle_ride_step(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e)) return false;
  DosInfantry* inf = r.try_get<DosInfantry>(e);
  if (inf == nullptr) return false;
  switch (inf->action_code) {
    case kBoardingState: {
      if (item_slot_of(r, entity_of(inf->pickup_target)) < 0) {
        // The hull is gone while the group climbs in.
        inf->action_code = 0;
        inf->boarding = 0;
        inf->run_after_wait = 0;
        release_boarding_holds(world, e);
        kill_stowed_members(world, e);
        return false;
      }
      if (still_waiting(*inf)) return true;
      ++inf->frame;
      inf->substate = 1;
      const Heading* heading = r.try_get<Heading>(e);
      const std::uint8_t facing = octant_of_heading(heading != nullptr ? heading->direction : 0);
      if (inf->frame == kBoardingFrames[facing]) {
        inf->stowed = 1;
        inf->action_code = kInsideState;
        // Stowing moves x to the parking column and leaves y as it was; both position components
        // must agree.
        if (Transform* at = r.try_get<Transform>(e)) at->x = kParkedX;
        if (FineLocation* fine = r.try_get<FineLocation>(e)) fine->x = static_cast<float>(kParkedX);
      }
      return true;
    }
    case kInsideState: {
      if (seat_taken_by_other_group(r, e, item_slot_of(r, entity_of(inf->pickup_target)))) {
        inf->action_code = 1;
        return true;
      }
      const Entity leader = group_leader_of(r, e);
      // A leader that already has DosParkedCrew has been through board_apc, so its members just
      // stay inside and the boarding is not run twice.
      if (leader == kNullEntity || !r.all_of<DosInfantry>(leader) || r.all_of<DosParkedCrew>(leader)) return true;
      const std::vector<Entity> group = group_list(r, e);
      // The hull is manned by whichever member's step first finds the whole group stowed.
      if (!std::all_of(group.begin(), group.end(), [&r](Entity m) { return is_stowed(r, m); })) return true;
      const Entity hull = entity_of(r.get<DosInfantry>(leader).pickup_target);
      if (!is_boardable_item(r, hull)) return true;
      board_apc(world, leader, hull);
      if (DosInfantry* lead = r.valid(leader) ? r.try_get<DosInfantry>(leader) : nullptr) lead->seat = kNoSeat;
      // After board_apc the riders are looked up as minions of the hull, no longer of the old
      // leader. Their claims are cleared so that the seat does not look taken later.
      for (const Entity m : group_minions_sorted(r, hull)) {
        if (DosInfantry* rider = r.try_get<DosInfantry>(m)) {
          rider->boarding = 0;
          rider->run_after_wait = 0;
          rider->seat = kNoSeat;
          rider->pickup_target = -1;
        }
      }
      return true;
    }
    case kLeavingState: {
      if (still_waiting(*inf)) return true;
      ++inf->frame;
      inf->substate = 1;
      const Heading* heading = r.try_get<Heading>(e);
      const std::uint8_t facing = octant_of_heading(heading != nullptr ? heading->direction : 0);
      if (inf->frame != kLeavingFrames[facing] + 1) return true;
      clear_route(r, e);
      // Must come before the check for the last one out, or this robot would still count as
      // inside.
      inf->stowed = 0;
      // Two draws, y scatter first and x second; swapping them would change the random sequence.
      // Both scatter by -8 to 7: facing octant 2 from x = 100 with i = 3 aims at 100 + 16 + 3 - 8
      // = 111.
      const std::int32_t j = (dos_rng_next(world, 408220) & 15) - 8;
      const std::int32_t i = dos_rng_next(world, 408233) & 15;
      inf = &r.get<DosInfantry>(e);
      inf->frame = 0;
      inf->substate = 1;
      const Transform at = r.get<Transform>(e);
      const Waypoint* wp = r.try_get<Waypoint>(e);
      infantry_walk_to(world, e, at.x + kExitOffsets[facing].x + i - 8, at.y + kExitOffsets[facing].y + j,
                       wp != nullptr ? wp->mode : 0, 2);
      const std::vector<Entity> group = group_list(r, e);
      if (std::any_of(group.begin(), group.end(), [&r](Entity m) { return is_stowed(r, m); })) return true;
      // The last one out: the hull's lid closes again.
      if (const DosGroupFormation* f = leader_formation_of(r, e); f != nullptr && is_boardable_item(r, f->ride)) {
        DosItem& item = r.get<DosItem>(f->ride);
        // A lid at frame 0 is already shut and gets no step.
        if (item.lid_frame != 0) item.lid_step = kLidReleased;
      }
      return true;
    }
    default:
      return false;
  }
}

// True just when the group has members on both sides of the hull wall. A vehicle of kind 4 with an
// actor slot counts as inside, an entity that is neither infantry nor vehicle as outside.
bool group_split_by_boarding(World& world, Entity e) {
  const Registry& r = world.registry;
  if (!r.valid(e)) return false;
  std::size_t inside = 0;
  std::size_t outside = 0;
  for (const Entity m : group_list(r, e)) {
    bool in = false;
    if (const DosInfantry* inf = r.try_get<DosInfantry>(m)) {
      in = (inf->stowed & 1) != 0;
    } else if (const Vehicle* v = r.try_get<Vehicle>(m)) {
      in = v->kind == 4 && r.all_of<DosActorSlot>(m);
    }
    ++(in ? inside : outside);
  }
  return inside != 0 && outside != 0;
}

// Any member may call this: its own boarding flag or its leader's is enough to release the whole
// group.
void release_group_hold(World& world, Entity e) {
  const Registry& r = world.registry;
  if (!r.valid(e)) return;
  const DosInfantry* own = r.try_get<DosInfantry>(e);
  bool held = own != nullptr && (own->boarding & 1) != 0;
  if (!held) {
    const Entity leader = group_leader_of(r, e);
    const DosInfantry* lead = leader != kNullEntity ? r.try_get<DosInfantry>(leader) : nullptr;
    held = lead != nullptr && lead->boarding == 1;
  }
  if (held) release_boarding_holds(world, e);
}

void release_boarding_holds(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e)) return;
  for (const Entity m : group_list(r, e)) {
    DosInfantry* inf = r.try_get<DosInfantry>(m);
    if (inf == nullptr || (inf->boarding & 1) == 0) continue;
    if (!is_minion(r, m) && inf->pickup_kind != 0) {
      const Entity hull = entity_of(inf->pickup_target);
      // The lid is closed just when the leader's group order still lies on the hull it wanted, so
      // a hull it no longer aims at is left alone.
      if (hull == item_at_group_order(world, m) && is_boardable_item(r, hull)) {
        DosItem& item = r.get<DosItem>(hull);
        if (item.lid_frame != 0) item.lid_step = kLidReleased;
      }
    }
    clear_route(r, m);
    inf->boarding = 0;
    inf->run_after_wait = 0;
  }
}

void kill_stowed_members(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e)) return;
  for (const Entity m : group_list(r, e)) {
    // Validity is asked right before each kill, because the list was made before the first one.
    if (r.valid(m) && is_stowed(r, m)) kill_unit(world, m);
  }
}

}  // namespace vorn
