#include "game/dos_pass/dos_pass.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_pass/pass_prefix.hpp"
#include "game/dos_pass/pass_suffix.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/dos_pass/turn_end.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// The seven storages every mover holds, the position's first.
std::array<const StorageBase*, 7> mover_storages(const Registry& r) {
  return {r.find_storage<Transform>(), r.find_storage<FineLocation>(), r.find_storage<Velocity>(),
          r.find_storage<MoveSpeed>(),  r.find_storage<Heading>(),      r.find_storage<Animation>(),
          r.find_storage<Waypoint>()};
}

// The storage whose packed order the movers come in: the smallest of the seven (the first listed on
// equal sizes); null while one of them is missing.
const StorageBase* lead_mover_storage(const std::array<const StorageBase*, 7>& stores) {
  const StorageBase* lead = nullptr;
  for (const StorageBase* s : stores) {
    if (s == nullptr) return nullptr;
    if (lead == nullptr || s->size() < lead->size()) lead = s;
  }
  return lead;
}

// The movers in the order the registry's view yields them: the lead storage's packed array, last
// element first.
void collect_movers(Registry& r, std::vector<Entity>& out) {
  const std::array<const StorageBase*, 7> stores = mover_storages(r);
  const StorageBase* lead = lead_mover_storage(stores);
  if (lead == nullptr) return;
  std::array<const StorageBase*, 6> others{};
  std::size_t count = 0;
  for (const StorageBase* s : stores) {
    if (s != lead && count < others.size()) others[count++] = s;
  }
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const std::vector<Entity>& packed = lead->entities();
  for (std::size_t i = packed.size(); i-- > 0;) {
    const Entity e = packed[i];
    bool all = true;
    for (std::size_t k = 0; k < count && all; ++k) all = others[k]->contains(e);
    if (all && (dying == nullptr || !dying->contains(e))) out.push_back(e);
  }
}

void collect_guns(Registry& r, std::vector<Entity>& out) {
  const Storage<DosGunState>* guns = r.find_storage<DosGunState>();
  if (guns == nullptr) return;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  for (std::size_t i = guns->size(); i-- > 0;) {
    const Entity e = guns->entities()[i];
    if (dying == nullptr || !dying->contains(e)) out.push_back(e);
  }
}

// Adds and removals that may change the turn list, counted by listeners on the storages it is
// gathered from: in a battle every shot and effect moves the layout count, while the actors stay.
// A position added or removed counts only for an entity with a waypoint (every mover has one), as
// shots and effects have positions too. A unit marked as dying is only noted: the list without it is
// the kept one in the same order. The list stands while the count does and the lead storage is the
// same one and not the positions' (whose order every shot changes).
struct TurnListWatch {
  std::uint64_t count = 0;
  std::array<const StorageBase*, 9> watched{};  // six of the seven, the guns', Dying, the positions'; null while missing
  const Storage<Waypoint>* waypoints = nullptr;
  bool complete = false;
  std::vector<Entity> marked_dying;  // since the list was last gathered or trimmed
};

void count_list_change(void* instance, Registry&, Entity) { ++static_cast<TurnListWatch*>(instance)->count; }

// Only a unit with a waypoint or a gun can be in the list.
void note_marked_dying(void* instance, Registry&, Entity e) {
  TurnListWatch& watch = *static_cast<TurnListWatch*>(instance);
  const StorageBase* guns = watch.watched[6];
  if ((watch.waypoints != nullptr && watch.waypoints->contains(e)) || (guns != nullptr && guns->contains(e))) {
    watch.marked_dying.push_back(e);
  }
}

void count_walker_placed(void* instance, Registry&, Entity e) {
  TurnListWatch& watch = *static_cast<TurnListWatch*>(instance);
  if (watch.waypoints->contains(e)) ++watch.count;
}

// The listeners go on each storage once it exists. The position filter needs the waypoints, so the
// positions are watched only after them.
TurnListWatch& watch_turn_list(Registry& r) {
  TurnListWatch& watch = r.ctx().emplace<TurnListWatch>();
  if (watch.complete) return watch;
  std::uint64_t& count = watch.count;
  const Signal::BoundFn any = &count_list_change;
  bool all = true;  // &= looks for every one, as && would stop at the first missing
  all &= watch_storage_changes<Waypoint>(r, watch.watched[0], count, any, &watch);
  all &= watch_storage_changes<FineLocation>(r, watch.watched[1], count, any, &watch);
  all &= watch_storage_changes<Velocity>(r, watch.watched[2], count, any, &watch);
  all &= watch_storage_changes<MoveSpeed>(r, watch.watched[3], count, any, &watch);
  all &= watch_storage_changes<Heading>(r, watch.watched[4], count, any, &watch);
  all &= watch_storage_changes<Animation>(r, watch.watched[5], count, any, &watch);
  all &= watch_storage_changes<DosGunState>(r, watch.watched[6], count, any, &watch);
  // Marking a unit as dying is only noted; taking a mark away counts.
  all &= watch_storage_changes<Dying>(r, watch.watched[7], count, &note_marked_dying, any, &watch);
  watch.waypoints = r.find_storage<Waypoint>();
  all &= watch.waypoints != nullptr &&
         watch_storage_changes<Transform>(r, watch.watched[8], count, &count_walker_placed, &watch);
  watch.complete = all;
  return watch;
}

// What a turn looks up about its actor before its steps run, kept from pass to pass. Component
// pointers and memberships stay good while the registry's layout count stands still, and most
// passes add or remove nothing, so a turn then reads one row instead of a dozen storages. Only
// pointers and memberships are kept: every value is still read through them when the turn runs.
struct ActorRow {
  std::uint64_t found_at = ~std::uint64_t{0};  // held_layout of the look-ups; the initial value never matches
  Entity entity = kNullEntity;
  ActorComponents found;
  const DosActorSlot* slot = nullptr;
  const OwnerTeam* hull_team = nullptr;  // the team as the pass's own storages give it, for the empty
  bool hull = false;                     // hull test (a Vehicle from them)
  bool parked = false;
  bool gun = false;
  bool unload = false;
  bool complete = false;  // every record a walking turn writes through was found
  // The route bonus of its last walk, which tests itself before use.
  mutable RouteBonusAnswer route_bonus;
};

// The turn list's buffers, kept by the World from pass to pass so a pass allocates nothing once
// they have grown to the number of actors. Only scratch, apart from the last pass's order: every
// pass clears them first.
struct DosTurnListBuffers {
  std::vector<Entity> turns;
  std::vector<Entity> collected;
  std::vector<std::uint64_t> keys;
  std::vector<std::uint64_t> scratch;
  // The collected position of each sorted entry of the last pass. The actors and their slots seldom
  // change between passes, so that order, laid over this pass's keys, is usually sorted already.
  std::vector<std::uint32_t> last_order;
  // The turn list that order gives, copied whole while the order stands (the pass's own list may be
  // changed under its loop, so it is not the one kept).
  std::vector<Entity> sorted;
  // The layout count (held_layout) when `collected` was gathered: while no storage but the churning
  // ones has gained or lost an element since, a new walk would give the same entities in the same
  // order. It also names the gathering for the sort below.
  std::uint64_t collected_at = ~std::uint64_t{0};
  // The same by the turn list's own count (see TurnListWatch), with the lead storage then; null
  // lead when the watch was not complete.
  std::uint64_t collected_count = 0;
  const StorageBase* collected_lead = nullptr;
  // What each turn found about its actor, by collected position (see ActorRow).
  std::vector<ActorRow> rows;
  // What the last sort was made from: the collected list (by its layout count) and the slot
  // storage with its write count. While all three stand, the keys and so the order are the same.
  std::uint64_t sorted_at = ~std::uint64_t{0};
  const StorageBase* sorted_slots = nullptr;
  std::uint64_t sorted_slot_writes = 0;
};

// Takes the units marked as dying out of the kept list; the others keep their order, as a fresh walk
// skips the marked alone. The rows stay where they are: one that no longer lines up with its entity
// is found again at its turn. False when none of them was in the list.
bool drop_marked_dying(DosTurnListBuffers& b, const std::vector<Entity>& marked) {
  if (marked.empty()) return false;
  const auto is_marked = [&marked](Entity e) { return std::find(marked.begin(), marked.end(), e) != marked.end(); };
  const auto from = std::remove_if(b.collected.begin(), b.collected.end(), is_marked);
  if (from == b.collected.end()) return false;
  b.collected.erase(from, b.collected.end());
  b.rows.resize(b.collected.size());
  return true;
}

// Stable sort by the turn key: the DOS actor slot, else the entity's full 32-bit value (index and
// version). The key goes in the high half and the collected position in the low half, so equal keys
// keep their collected order without the stable sort's temporary buffer.
void sort_turns(const Registry& r, DosTurnListBuffers& b) {
  const std::vector<Entity>& collected = b.collected;
  std::vector<std::uint64_t>& keys = b.keys;
  const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>();
  const std::uint64_t slot_writes = slots != nullptr ? slots->write_count() : 0;
  if (b.sorted_at == b.collected_at && b.sorted_slots == slots && b.sorted_slot_writes == slot_writes &&
      b.last_order.size() == collected.size() && b.sorted.size() == collected.size()) {
    b.turns.assign(b.sorted.begin(), b.sorted.end());
    return;
  }
  b.sorted_at = b.collected_at;
  b.sorted_slots = slots;
  b.sorted_slot_writes = slot_writes;
  // Filled by index: every buffer takes the list's length.
  const std::size_t n = collected.size();
  keys.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Entity e = collected[i];
    const DosActorSlot* slot = slots != nullptr ? slots->try_get(e) : nullptr;
    const std::uint32_t key = slot != nullptr ? static_cast<std::uint32_t>(slot->slot) : to_integral(e);
    keys[i] = (static_cast<std::uint64_t>(key) << 32) | static_cast<std::uint32_t>(i);
  }
  // The keys are all different (the low half is the position), so there is one sorted order
  // whichever way it is reached: first try the last pass's order, then the collected order.
  if (b.last_order.size() == n) {
    b.scratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) b.scratch[i] = keys[b.last_order[i]];
    if (std::is_sorted(b.scratch.begin(), b.scratch.end())) std::swap(keys, b.scratch);
  }
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  b.turns.resize(n);
  b.last_order.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto at = static_cast<std::uint32_t>(keys[i]);
    b.turns[i] = collected[at];
    b.last_order[i] = at;
  }
  b.sorted.assign(b.turns.begin(), b.turns.end());
}

bool any_stowed_infantry(const Registry& r) {
  const Storage<DosInfantry>* infantry = r.find_storage<DosInfantry>();
  if (infantry == nullptr) return false;
  return std::any_of(infantry->components().begin(), infantry->components().end(),
                     [](const DosInfantry& i) { return i.stowed != 0; });
}

TurnFlow run_mover_steps(ActorTurn& turn) {
  if (TurnFlow f = mover_preamble(turn); f != TurnFlow::kContinue) return f;
  if (turn.has_unload_order) {
    // The unloading ends the turn without the deferred steps: the end-of-turn step finds no flags.
    if (TurnFlow f = apc_unloading(turn); f != TurnFlow::kContinue) {
      clear_turn_end_flags(turn.report);
      return f;
    }
  }
  if (TurnFlow f = pending_dispatch_and_handed_moves(turn); f != TurnFlow::kContinue) return f;
  // Without a pending dispatch the group-order approach and follow-up are skipped; the turn goes
  // on at the group point fire.
  if (!turn.skip_group_orders) {
    if (TurnFlow f = group_order_steps(turn); f != TurnFlow::kContinue) return f;
  }
  // The point fire and terrain fire steps act only on their order records, which few units hold:
  // the others are spared the calls.
  if (turn.registry.all_of<DosPointFireOrder>(turn.actor)) {
    if (TurnFlow f = group_point_fire(turn); f != TurnFlow::kContinue) return f;
  }
  if (TurnFlow f = vehicle_fire_steps(turn); f != TurnFlow::kContinue) return f;
  if (turn.registry.all_of<DosInfantryTerrainFire>(turn.actor)) {
    if (TurnFlow f = infantry_terrain_fire(turn); f != TurnFlow::kContinue) return f;
  }
  if (TurnFlow f = infantry_attack_and_fire(turn); f != TurnFlow::kContinue) return f;
  if (TurnFlow f = wildlife_fire_and_infantry_states(turn); f != TurnFlow::kContinue) return f;
  if (turn.one_pass_request) {
    if (TurnFlow f = leader_group_order(turn); f != TurnFlow::kContinue) return f;
  }
  if (TurnFlow f = routes_grids_and_path_requests(turn); f != TurnFlow::kContinue) return f;
  if (TurnFlow f = waypoint_arrival_test(turn); f != TurnFlow::kContinue) return f;
  if (TurnFlow f = walk_stepping(turn); f != TurnFlow::kContinue) return f;
  if (TurnFlow f = rocks_in_the_way(turn); f != TurnFlow::kContinue) return f;
  if (TurnFlow f = blocked_and_finished_moves(turn); f != TurnFlow::kContinue) return f;
  return TurnFlow::kEnd;
}

// The storages a turn reads, looked up once per pass (a type lookup costs more than the turn's own
// work). Null when nothing holds the component; storages are never removed while a pass runs.
struct PassStores {
  explicit PassStores(Registry& r)
      : transform(r.find_storage<Transform>()),
        fine(r.find_storage<FineLocation>()),
        velocity(r.find_storage<Velocity>()),
        move_speed(r.find_storage<MoveSpeed>()),
        heading(r.find_storage<Heading>()),
        animation(r.find_storage<Animation>()),
        waypoint(r.find_storage<Waypoint>()),
        slot(r.find_storage<DosActorSlot>()),
        minion(r.find_storage<Minion>()),
        parked(r.find_storage<DosParkedCrew>()),
        gun(r.find_storage<DosGunState>()),
        vehicle(r.find_storage<Vehicle>()),
        owner(r.find_storage<OwnerTeam>()),
        unload(r.find_storage<DosApcUnloadOrder>()),
        infantry(r.find_storage<DosInfantry>()),
        robot(r.find_storage<Robot>()),
        current_at(r.layout_changes()) {}

  // A writable pointer found without counting the write: a turn counts it when it takes the pointer
  // up (each_writable), as a writable look-up would have.
  template <typename T>
  static T* peek(Storage<T>* s, Entity e) {
    const Storage<T>* found = s;
    return found == nullptr ? nullptr : const_cast<T*>(found->try_get(e));
  }
  // Calls fn(storage, pointer) for each component the turn writes through.
  template <typename Fn>
  void each_writable(ActorComponents& c, Fn&& fn) const {
    fn(transform, c.transform);
    fn(fine, c.fine);
    fn(velocity, c.velocity);
    fn(move_speed, c.move_speed);
    fn(heading, c.heading);
    fn(animation, c.animation);
    fn(waypoint, c.waypoint);
  }

  // True while these answer as the registry's own storages would: a storage made after these were
  // taken answers differently from a null one once it holds something, which moves the layout count.
  // Worked out once per layout count (a pass that adds things asks at every turn after).
  bool current(const Registry& r) const {
    const std::uint64_t now = r.layout_changes();
    if (now == current_at) return current_answer;
    current_at = now;
    current_answer =
        transform == r.find_storage<Transform>() && fine == r.find_storage<FineLocation>() &&
        velocity == r.find_storage<Velocity>() && move_speed == r.find_storage<MoveSpeed>() &&
        heading == r.find_storage<Heading>() && animation == r.find_storage<Animation>() &&
        waypoint == r.find_storage<Waypoint>() && slot == r.find_storage<DosActorSlot>() &&
        minion == r.find_storage<Minion>() && parked == r.find_storage<DosParkedCrew>() &&
        gun == r.find_storage<DosGunState>() && vehicle == r.find_storage<Vehicle>() &&
        owner == r.find_storage<OwnerTeam>() && unload == r.find_storage<DosApcUnloadOrder>() &&
        infantry == r.find_storage<DosInfantry>() && robot == r.find_storage<Robot>();
    return current_answer;
  }

  Storage<Transform>* transform;
  Storage<FineLocation>* fine;
  Storage<Velocity>* velocity;
  Storage<MoveSpeed>* move_speed;
  Storage<Heading>* heading;
  Storage<Animation>* animation;
  Storage<Waypoint>* waypoint;
  Storage<DosActorSlot>* slot;
  Storage<Minion>* minion;
  Storage<DosParkedCrew>* parked;
  Storage<DosGunState>* gun;
  Storage<Vehicle>* vehicle;
  Storage<OwnerTeam>* owner;
  Storage<DosApcUnloadOrder>* unload;
  Storage<DosInfantry>* infantry;
  Storage<Robot>* robot;
  // The layout count of the last answer of current(); when these were taken they were current.
  mutable std::uint64_t current_at;
  mutable bool current_answer = true;
};

struct PassSetup {
  const LayoutChurn* churn = &kNoChurn;
  bool dos = false;
  bool one_pass_request = false;
  bool any_stowed = false;
  float arrival_radius = 0.0f;
  float chase_block_s = 0.0f;
  float path_block_s = 0.0f;
  double passes = 0.0;
  const DosTurnEndObserver* observer = nullptr;
  const TurnEndCalls* end_calls = &default_turn_end_calls();
};

// Every look-up a turn makes before its steps, as the turn would make them.
void find_actor(Registry& r, const PassStores& s, const LayoutChurn* churn, Entity e, ActorRow& row) {
  row.entity = e;
  row.route_bonus.held = false;
  s.each_writable(row.found, [e](auto* store, auto*& component) { component = PassStores::peek(store, e); });
  // The turn facts must be right even for a storage an earlier turn of this pass created.
  row.found.vehicle = read_stored(s.vehicle != nullptr ? s.vehicle : r.find_storage<Vehicle>(), e);
  row.found.minion = read_stored(s.minion != nullptr ? s.minion : r.find_storage<Minion>(), e);
  row.found.infantry = read_stored(s.infantry != nullptr ? s.infantry : r.find_storage<DosInfantry>(), e);
  row.found.team = read_stored(s.owner != nullptr ? s.owner : r.find_storage<OwnerTeam>(), e);
  row.found.robot = held_by(s.robot != nullptr ? s.robot : r.find_storage<Robot>(), e);
  row.slot = read_stored(s.slot, e);
  row.parked = held_by(s.parked, e);
  row.gun = held_by(s.gun, e);
  row.unload = held_by(s.unload, e);
  row.hull = held_by(s.vehicle, e);
  row.hull_team = read_stored(s.owner, e);
  const ActorComponents& c = row.found;
  row.complete = c.transform != nullptr && c.fine != nullptr && c.velocity != nullptr && c.move_speed != nullptr &&
                 c.heading != nullptr && c.animation != nullptr && c.waypoint != nullptr;
  // Kept for later turns only when the pass's storages are all the registry's: then the pass
  // storages and the fresh look-ups above agree, as they will in a later pass at the same layout.
  row.found_at = s.current(r) ? held_layout(r, *churn) : ~std::uint64_t{0};
}

// `kept` is the actor's row from an earlier turn (null when there is none); it is used when it
// still holds and refilled otherwise. A turn without one fills `scratch`.
void actor_turn(World& world, const PassSetup& setup, const PassStores& s, Entity e, ActorRow* kept, ActorRow& scratch) {
  Registry& r = world.registry;
  TurnEndReport report{.world = world, .entity = e};
  const bool alive = r.valid(e);
  const ActorRow* row = nullptr;
  if (alive) {
    if (kept != nullptr && kept->entity == e && kept->found_at == held_layout(r, *setup.churn)) {
      row = kept;
    } else {
      ActorRow& into = kept != nullptr ? *kept : scratch;
      find_actor(r, s, setup.churn, e, into);
      row = &into;
    }
    if (const Transform* t = row->found.transform) {
      report.start_x = t->x;
      report.start_y = t->y;
    }
  }
  TurnFlow flow = TurnFlow::kEndKeepVelocity;
  try {
    if (!alive || row->parked) {
      // Nothing to do: the end-of-turn step below finds the actor gone or parked.
    } else if (setup.dos && row->gun) {
      if (row->slot != nullptr) world.trace_actor = row->slot->slot;
      world.turn_entity = e;
      gun_turn(world, e);
      // A gun's turn runs no deferred steps.
      clear_turn_end_flags(report);
    } else if (setup.dos && row->hull && row->slot == nullptr && (row->hull_team == nullptr || row->hull_team->team == 0)) {
      // An empty hull takes no turn.
    } else {
      if (row->slot != nullptr && setup.dos) world.trace_actor = row->slot->slot;
      const Minion* link = row->found.minion;
      world.turn_entity = link != nullptr && r.valid(link->leader) ? link->leader : e;
      ActorTurn turn(world, r, e, report);
      static_cast<ActorComponents&>(turn) = row->found;
      // The steps write through these, so each counts as a write of this actor, as a writable
      // look-up would; naming the actor lets the readers of the write ring compare only its element.
      s.each_writable(turn, [e](auto* store, auto* component) {
        if (component != nullptr) store->note_write(e);
      });
      turn.has_unload_order = row->unload;
      turn.dos_pass = setup.dos;
      turn.one_pass_request = setup.one_pass_request;
      turn.any_stowed = setup.any_stowed;
      turn.arrival_radius = setup.arrival_radius;
      turn.chase_block_s = setup.chase_block_s;
      turn.path_block_s = setup.path_block_s;
      turn.passes = setup.passes;
      turn.churn = setup.churn;
      turn.route_bonus = &row->route_bonus;
      if (row->complete) note_turn_components_found(turn);
      flow = run_mover_steps(turn);
      if (flow == TurnFlow::kEnd && r.valid(e)) {
        // Steps may have added or removed components: look the velocity up again unless nothing
        // has moved since the turn last found it.
        if (turn_components_current(turn)) {
          *turn.velocity = Velocity{};
        } else if (Velocity* v = r.try_get<Velocity>(e)) {
          *v = Velocity{};
        }
      }
      // The position again now it is over: a scan made during the turn has not seen what the steps
      // wrote through it after its look. Of these records only positions are watched that way.
      if (turn.transform != nullptr && s.transform != nullptr) s.transform->note_write(e);
    }
  } catch (...) {
    finish_actor_turn(world, report, *setup.end_calls);
    throw;
  }
  // The row's records stand while nothing but churn was added or removed since they were found;
  // the end-of-turn step takes them by the plain layout count.
  if (row != nullptr) {
    const bool held = row->found_at == held_layout(r, *setup.churn);
    finish_actor_turn(world, report, *setup.end_calls, row->found, held ? r.layout_changes() : ~std::uint64_t{0});
  } else {
    finish_actor_turn(world, report, *setup.end_calls);
  }
  if (setup.observer != nullptr && setup.observer->fn) setup.observer->fn(report);
}

// Another listener may add or remove more than its storage's element, and once more than one listens
// a removal can be announced twice: the count would no longer be the watched storages' alone.
void stop_trusting(LayoutChurn& churn) {
  if (!churn.trusted) return;
  churn.trusted = false;
  churn.count += std::uint64_t{1} << 62;
}

void count_churn(void* instance, Registry&, Entity) {
  const LayoutChurn::Watch& watch = *static_cast<const LayoutChurn::Watch*>(instance);
  LayoutChurn& churn = *watch.churn;
  if (watch.storage->on_construct().size() != 1 || watch.storage->on_destroy().size() != 1) stop_trusting(churn);
  if (churn.trusted) ++churn.count;
}

template <typename T>
void watch_storage(Registry& r, LayoutChurn& churn, std::size_t i) {
  LayoutChurn::Watch& watch = churn.watches[i];
  if (watch.storage != nullptr) return;
  Storage<T>* s = r.find_storage<T>();
  if (s == nullptr) return;
  watch = LayoutChurn::Watch{&churn, s};
  s->on_construct().connect(&count_churn, &watch);
  s->on_destroy().connect(&count_churn, &watch);
  if (s->on_construct().size() != 1 || s->on_destroy().size() != 1) stop_trusting(churn);
}

// The pass's churn count, its listeners put on each watched storage once that exists (the pass
// never makes one: the order storages are made in decides outcomes).
const LayoutChurn* watch_layout_churn(Registry& r) {
  LayoutChurn& churn = r.ctx().emplace<LayoutChurn>();
  watch_storage<DosWalkSegment>(r, churn, 0);
  watch_storage<DosStaleFormationTurn>(r, churn, 1);
  watch_storage<PathFollow>(r, churn, 2);
  watch_storage<DosDetour>(r, churn, 3);
  watch_storage<DosTempNodeWalk>(r, churn, 4);
  watch_storage<PathPending>(r, churn, 5);
  watch_storage<DosPathBump>(r, churn, 6);
  return &churn;
}

}  // namespace

void run_movement_pass(World& world, float dt) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  PassSetup setup;
  setup.dos = !is_native_mode(world);
  if (setup.dos) {
    ++world.dos_pass;
    world.trace_pass = world.dos_pass;
    world.trace_actor = -1;
    if (DosSoundGates* gates = r.ctx().find<DosSoundGates>()) gates->gates = {0, 0};
    run_pass_prefix(world);
  }

  setup.one_pass_request = world.table_rebuild_done == 1;
  world.table_rebuild_done = 0;
  setup.arrival_radius = setup.dos ? 0.001f : sim_settings().path.arrival_radius;
  setup.chase_block_s = sim_settings().path.chase_block_s;
  setup.path_block_s = sim_settings().path.path_block_s;

  // The buffers are taken out of the World for the pass (a swap, no copy) and handed back after
  // it, even on a throw; a pass run from inside a pass would simply start with empty ones.
  DosTurnListBuffers& kept = r.ctx().emplace<DosTurnListBuffers>();
  DosTurnListBuffers buffers;
  std::swap(buffers, kept);
  std::vector<Entity>& turns = buffers.turns;
  turns.clear();
  if (setup.dos) {
    setup.churn = watch_layout_churn(r);
    TurnListWatch& list_watch = watch_turn_list(r);
    const StorageBase* lead = list_watch.complete ? lead_mover_storage(mover_storages(r)) : nullptr;
    const bool list_stands = buffers.collected_at == held_layout(r, *setup.churn) ||
                             (lead != nullptr && lead == buffers.collected_lead && lead != list_watch.watched[8] &&
                              buffers.collected_count == list_watch.count);
    if (!list_stands) {
      buffers.collected.clear();
      collect_movers(r, buffers.collected);
      collect_guns(r, buffers.collected);
      buffers.collected_at = held_layout(r, *setup.churn);
      buffers.collected_count = list_watch.count;
      buffers.collected_lead = lead;
      buffers.rows.assign(buffers.collected.size(), ActorRow{});
    } else if (drop_marked_dying(buffers, list_watch.marked_dying)) {
      buffers.collected_at = held_layout(r, *setup.churn);  // a new list for the sort
    }
    list_watch.marked_dying.clear();
#ifndef NDEBUG
    if (list_stands) {
      std::vector<Entity> fresh;
      collect_movers(r, fresh);
      collect_guns(r, fresh);
      if (fresh != buffers.collected) throw std::logic_error("movement pass: kept turn list went stale");
    }
#endif
    sort_turns(r, buffers);
  } else {
    collect_movers(r, turns);
  }
  r.ctx().insert_or_assign(DosActorTurns{&turns, 0});
  DosActorTurns& handle = r.ctx().get<DosActorTurns>();
  // The list belongs to this frame during the pass: no pointer to it may outlive the pass, even on
  // a throw.
  struct ResetTurns {
    Registry& registry;
    DosTurnListBuffers& buffers;
    ~ResetTurns() {
      reset_dos_actor_turns(registry);
      if (DosTurnListBuffers* home = registry.ctx().find<DosTurnListBuffers>()) std::swap(*home, buffers);
    }
  } reset_turns{r, buffers};
  setup.any_stowed = any_stowed_infantry(r);
  setup.passes = static_cast<double>(std::max(dt, 0.0f)) * 17.5;
  setup.observer = r.ctx().find<DosTurnEndObserver>();
  const PassStores stores(r);

  // The list can change under the loop (actor-slot hand-overs), so its length is read every turn.
  // The i-th turn's row is its collected position's; a list changed under the loop only makes some
  // rows miss (a row answers for the entity it was found for alone).
  const std::vector<std::uint32_t>& positions = buffers.last_order;
  const bool rows = setup.dos && buffers.rows.size() == buffers.collected.size();
  ActorRow scratch;
  for (std::size_t i = 0; i < turns.size(); ++i) {
    handle.index = i;
    ActorRow* kept = rows && i < positions.size() ? &buffers.rows[positions[i]] : nullptr;
    actor_turn(world, setup, stores, turns[i], kept, scratch);
  }

  if (setup.dos) {
    world.trace_actor = -1;
    run_pass_suffix(world, dt);
  }
}

void drive_movement_pass(World& world, float dt) {
  if (is_native_mode(world)) {
    run_movement_pass(world, dt);
    return;
  }
  world.pass_accumulator += static_cast<double>(std::max(dt, 0.0f)) * 17.5;
  while (world.pass_accumulator + 1e-7 >= 1.0) {
    world.pass_accumulator = std::max(world.pass_accumulator - 1.0, 0.0);
    run_movement_pass(world, 4.0f / 70.0f);
  }
}

}  // namespace vorn
