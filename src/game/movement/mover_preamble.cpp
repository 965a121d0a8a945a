// The start of every mover's turn: per-turn resets, the factory exit shield, group ticks, the
// map cell, the DOS movement cadence, crates and zones, and the commands held back for the unit.
#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_radio.hpp"
#include "ecs/registry.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/formation.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/hulls/boarding.hpp"
#include "game/mission/mission_start.hpp"
#include "game/mission/zone_capture.hpp"
#include "game/movement/passability.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/commands/player_command.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kOffMapX = 10000;  // x of a robot stowed inside a vehicle

// The storages the preamble asks about for every actor, looked for again only once the layout count
// less the churn has moved: storages are never removed, and one made since they were found answers as
// the missing one did until it gains an element, which moves that count (none of them churns). A
// storage found once therefore stays found; only the missing ones are looked for again.
struct PreambleStores {
  std::uint64_t checked_at = ~std::uint64_t{0};  // the plain count when found_at was last compared
  std::uint64_t found_at = ~std::uint64_t{0};    // held_layout when found
  const LayoutChurn* churn = nullptr;            // the churn found_at was taken less of
  const Storage<DosTurretScan>* turret_scan = nullptr;
  const Storage<DosTerrainFire>* terrain_fire = nullptr;
  const Storage<CombatTarget>* target = nullptr;
  const Storage<Combat>* combat = nullptr;
  const Storage<DosExitShield>* exit_shield = nullptr;
  const Storage<DosMapCell>* map_cell = nullptr;
  const Storage<DosHeldCommands>* held_commands = nullptr;
  const Storage<DosGroupFormation>* formation = nullptr;
  const Storage<SquadRadioReport>* radio_report = nullptr;
  const Storage<SquadCombat>* squad = nullptr;
  // Taken for writing, as a writable look-up would: kept from the first turn that finds them, as a
  // storage stays once made (see kept_storage).
  Storage<DosMoveCycle>* move_cycle = nullptr;
  Storage<DosDetour>* detour = nullptr;
  Storage<PathFollow>* path = nullptr;
};

// The storage of T, looked for again only while there is none.
template <typename T>
Storage<T>* kept_storage(Registry& r, Storage<T>*& kept) {
  if (kept == nullptr) [[unlikely]] kept = r.find_storage<T>();
  return kept;
}

// A writable look-up through a kept storage: r.try_get<T>(e).
template <typename T>
T* kept_get(Registry& r, Storage<T>*& kept, Entity e) {
  Storage<T>* s = kept_storage(r, kept);
  return s == nullptr ? nullptr : s->try_get(e);
}

// Calls fn on each storage pointer the preamble only reads through.
template <typename Stores, typename Fn>
[[gnu::always_inline]] inline void each_read_store(Stores& s, Fn&& fn) {
  fn(s.turret_scan);
  fn(s.terrain_fire);
  fn(s.target);
  fn(s.combat);
  fn(s.exit_shield);
  fn(s.map_cell);
  fn(s.held_commands);
  fn(s.formation);
  fn(s.radio_report);
  fn(s.squad);
}

// The storage of T once there is one: a storage found stays.
template <typename T>
void find_missing(const Registry& r, const Storage<T>*& kept) {
  if (kept == nullptr) kept = r.find_storage<T>();
}

// Out of line: taken only once the layout has moved.
[[gnu::noinline]] void find_preamble_stores(const Registry& r, const LayoutChurn& churn, PreambleStores& s) {
  s.found_at = held_layout(r, churn);
  s.churn = &churn;
  each_read_store(s, [&r](auto& kept) { find_missing(r, kept); });
}

#ifndef NDEBUG
// A kept storage is the registry's; a missing one is still missing or has no element yet.
template <typename T>
void check_found(const Registry& r, const Storage<T>* kept) {
  const Storage<T>* now = r.find_storage<T>();
  if (kept != nullptr ? kept != now : now != nullptr && !now->empty()) {
    throw std::logic_error("mover preamble: a kept storage is not the registry's");
  }
}

void check_preamble_stores(const Registry& r, const PreambleStores& s) {
  each_read_store(s, [&r](const auto& kept) { check_found(r, kept); });
}
#endif

// The whole map byte under the unit's rounded tile, or -1 off the map. The single-file test and the
// crate pick-up both look at it: almost no robot stands on terrain 23 or on a crate tile.
std::int32_t map_byte_under(const World& world, const Transform& t) {
  const std::int32_t tx = (t.x + 8) >> 4;
  const std::int32_t ty = (t.y + 8) >> 4;
  if (tx < 0 || ty < 0 || static_cast<std::uint32_t>(tx) >= world.dos_map_width ||
      static_cast<std::uint32_t>(ty) >= world.dos_map_height) {
    return -1;
  }
  const std::size_t cell = static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx);
  return cell < world.dos_map.size() ? world.dos_map[cell] : -1;
}

// The detour and route records are only read here: read-only look-ups count no write for the
// readers that watch write counts.
void mark_detour_node_walk(Registry& r, PreambleStores& stores, Entity e, const Waypoint& wp) {
  if (const DosDetour* detour = read_stored<DosDetour>(kept_storage(r, stores.detour), e)) {
    if (detour->next < detour->nodes.size()) {
      const PathNode& n = detour->nodes[detour->next];
      if (n.x == wp.x && n.y == wp.y) r.emplace_or_replace<DosTempNodeWalk>(e);
    }
  } else if (const PathFollow* path = read_stored<PathFollow>(kept_storage(r, stores.path), e)) {
    if (path->next < path->nodes.size()) {
      const PathNode& n = path->nodes[path->next];
      if (n.x == wp.x && n.y == wp.y) r.remove<DosTempNodeWalk>(e);
    }
  }
}

void exit_shield_step(Registry& r, Entity e) {
  DosExitShield* shield = r.try_get<DosExitShield>(e);
  if (shield == nullptr) return;
  if (shield->countdown != 0) {
    shield->shielded = 0;
    r.remove<DosForcedHurry>(e);
    r.remove<DosGroupHidden>(group_leader_or_self(r, e));
    if (--shield->countdown == 0) r.remove<DosExitShield>(e);
  } else if ((shield->started & 1) == 0) {
    shield->started |= 1;
    shield->countdown = 34;
    // Hidden from the next pass's buckets; the unit's next turn shows it again.
    if (!r.all_of<Minion>(e)) r.emplace_or_replace<DosGroupHidden>(e);
  }
}

void single_file_on_terrain_23(World& world, Entity e) {
  Registry& r = world.registry;
  if (const Minion* m = r.try_get<Minion>(e); m != nullptr && m->member == 0) return;
  if (DosGroupFormation* f = r.try_get<DosGroupFormation>(group_leader_or_self(r, e))) f->kind = 255;
}

void cadence_step(ActorTurn& turn, PreambleStores& stores) {
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  // get_or_add written out: the call cost more than the look-up every mover makes.
  DosMoveCycle* found = kept_get(r, stores.move_cycle, e);
  DosMoveCycle& cycle = found != nullptr ? *found : r.emplace<DosMoveCycle>(e);
  const std::int32_t bonus = turn_route_bonus(turn);
  const std::int32_t move_class = std::clamp(turn.move_speed->dos_speed / 10 + bonus, 0, 12);
  if (move_class != cycle.move_class) {
    cycle.move_class = move_class;
    cycle.phase = 0;
    cycle.timer = 0.0;
  }
  const DosCadence& cadence = dos_cadence(move_class);
  const std::int32_t phase = std::clamp(cycle.phase, 0, cadence.count - 1);
  turn.pixel_step = cadence.steps[static_cast<std::size_t>(phase)];
  cycle.phase = (phase + 1) % cadence.count;
}

void run_held_commands(World& world, Entity e) {
  Registry& r = world.registry;
  DosHeldCommands* held = r.try_get<DosHeldCommands>(e);
  if (held == nullptr) return;
  const std::vector<std::array<std::uint8_t, 16>> commands = std::move(held->commands);
  r.remove<DosHeldCommands>(e);
  for (const auto& bytes : commands) execute_command(world, unpack_command(std::span<const std::uint8_t, 16>(bytes)));
}

}  // namespace

TurnFlow mover_preamble(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity e = turn.actor;
  const Registry& cr = r;
  // The storages are looked up again after each step that may have added or removed a component.
  PreambleStores* found = r.ctx().find<PreambleStores>();
  PreambleStores& kept = found != nullptr ? *found : r.ctx().emplace<PreambleStores>();
  const LayoutChurn& churn = *turn.churn;
  const auto preamble_stores = [&kept, &churn](const Registry& reg) -> const PreambleStores& {
    if (kept.checked_at != reg.layout_changes()) [[unlikely]] {
      if (kept.found_at != held_layout(reg, churn) || kept.churn != &churn) find_preamble_stores(reg, churn, kept);
      kept.checked_at = reg.layout_changes();
    }
#ifndef NDEBUG
    check_preamble_stores(reg, kept);
#endif
    return kept;
  };
  // The vehicle fire holds its next shot until this countdown, set after each shot, runs out. The
  // records below are read first and taken for writing only when a value changes: a counted write
  // costs the readers that watch write counts a new look.
  if (const DosTurretScan* scan = read_stored(preamble_stores(cr).turret_scan, e); scan != nullptr && scan->fire_countdown != 0) {
    --r.get<DosTurretScan>(e).fire_countdown;
  }
  if (turn.dos_pass && turn.waypoint->active == 1 && turn_infantry(turn) != nullptr) {
    mark_detour_node_walk(r, kept, e, *turn.waypoint);
  }
  // Removed only when held: removing nothing changes nothing.
  if (held_by(preamble_stores(cr).terrain_fire, e)) r.remove<DosTerrainFire>(e);
  const PreambleStores& stores = preamble_stores(cr);
  const CombatTarget* target = read_stored(stores.target, e);
  if (target == nullptr || (target->engaged & 1) == 0) {
    if (const Combat* combat = read_stored(stores.combat, e); combat != nullptr && combat->firing != 0) r.get<Combat>(e).firing = 0;
  }
  turn.off_map = turn.dos_pass && turn.transform->x == kOffMapX;
  std::int32_t map_byte = -1;  // under the unit as it stands at the start of its turn
  if (turn.dos_pass) {
    if (const Vehicle* v = turn_vehicle(turn); v != nullptr && v->kind == 0 && turn.animation->frame >= 3) {
      turn.animation->frame = 0;
    }
    // Held by the few units just out of a factory: the others are spared the call.
    if (held_by(preamble_stores(cr).exit_shield, e)) exit_shield_step(r, e);
    world.turn_entity = turn_leader(turn);
    if (turn_minion(turn) == nullptr) {
      // Each of these acts only on a record in a state read here first: a leader's formation
      // counting down, an armed report with passes left, a squad target held. Most leaders hold
      // none, and the calls would take each record for writing just to look.
      if (const DosGroupFormation* f = read_stored(preamble_stores(cr).formation, e); f != nullptr && f->reform_countdown != 0) {
        formation_countdown_step(world, e);
      }
      if (const SquadRadioReport* report = read_stored(preamble_stores(cr).radio_report, e);
          report != nullptr && report->armed != 0 && report->passes_left > 0) {
        squad_radio_report_step(r, e, -1);
      }
      if (const SquadCombat* squad = read_stored(preamble_stores(cr).squad, e); squad != nullptr && squad->target != kNullEntity) {
        release_squad_target(r, e);
      }
    }
    // The fidget clock of an idle robot runs only on one pass in four: other actors and passes are
    // spared the call.
    if (fidget_timer_counts(world.dos_pass)) {
      if (const DosInfantry* inf = turn_infantry(turn)) idle_fidget_tick(world, e, *inf);
    }
    const Transform t = turn_components_current(turn) ? *turn.transform : r.get<Transform>(e);
    const auto cell_x = static_cast<std::int16_t>(static_cast<std::uint16_t>((t.x + 8) >> 4));
    const auto cell_y = static_cast<std::int16_t>(static_cast<std::uint16_t>((t.y + 8) >> 4));
    // A unit stays on its cell for many passes: the cell is stamped only when it changed.
    if (const DosMapCell* held = read_stored(preamble_stores(cr).map_cell, e);
        held == nullptr || held->x != cell_x || held->y != cell_y) {
      stamp_dos_map_cell(r, e, cell_x, cell_y);
    }
    map_byte = map_byte_under(world, t);
    if (map_byte == 23) single_file_on_terrain_23(world, e);
  }
  // Steps above may add components of the actor's types to other entities: look them up again.
  if (!refresh_turn_components(turn)) return TurnFlow::kEndKeepVelocity;
  turn.pixel_step = 0;
  if (turn.dos_pass && turn.move_speed->dos_speed != 0 && !turn.off_map) cadence_step(turn, kept);
  if (turn.dos_pass && !turn.off_map) {
    // Nothing since the map byte was read moves the unit or changes the map.
    if (map_byte >= 0 && (map_byte & 0x7F) == kCrateTileClass && turn_robot(turn)) pick_up_grenade_crate(world, e);
    // Position and team as the turn holds them, unless a step above added or removed a component.
    if (turn_robot(turn) || turn_vehicle(turn) != nullptr) {
      const Transform* at = turn_components_current(turn) ? turn.transform : cr.try_get<Transform>(e);
      if (const OwnerTeam* team = turn_team(turn); team != nullptr && at != nullptr) {
        dos_capture_zone(world, e, at->x, at->y, team->team);
      }
    }
  }
  turn.boarding_split = turn.any_stowed && group_split_by_boarding(world, e);
  const bool held = turn.dos_pass && !turn.boarding_split && held_by(preamble_stores(cr).held_commands, e);
  if (held) {
    run_held_commands(world, e);
    // A held unload command tags the carrier now; its unloading step follows in this turn.
    turn.has_unload_order = r.valid(e) && r.all_of<DosApcUnloadOrder>(e);
  }
  if (!held && !turn.any_stowed) return TurnFlow::kContinue;
  return refresh_turn_components(turn) ? TurnFlow::kContinue : TurnFlow::kEndKeepVelocity;
}

}  // namespace vorn
