#include "game/combat/turret_scan.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/hostility.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/walk_turn.hpp"
#include "game/units/entity_marks.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kSweepRestart = 10;

// Builds without NDEBUG (the test builds) give each shortcut's answer the full way too and throw when
// the two differ; for instance they walk the fan again without the noted teams, as a team written
// through a reference taken before the list was made would leave a noted team stale.
#ifndef NDEBUG
constexpr bool kCheckTeams = true;
constexpr bool kCheckListed = true;
constexpr bool kCheckMissing = true;
constexpr bool kCheckMarks = true;
#else
constexpr bool kCheckTeams = false;
constexpr bool kCheckListed = false;
constexpr bool kCheckMissing = false;
constexpr bool kCheckMarks = false;
#endif

// A list-A entry: every live unit with a team, as the legacy sweep measures it (centre points).
struct SweepEntry {
  Entity entity = kNullEntity;
  std::uint8_t team = 0;
  float x = 0.0f;
  float y = 0.0f;
};

struct PassLists {
  std::vector<SweepEntry> all;  // list A, registry view order; filled only without DOS data
  SightCells candidates;         // list B by cell, entity order
  std::uint64_t team_writes = 0;  // the team storage's write count when list B was made
};

// The view walk of the registry over the storages of Ts: the smallest storage (the first listed
// among equals) from its last element to its first. Spelled out so that no storage is created.
template <typename... Ts>
std::vector<Entity> view_order(const Registry& r) {
  const std::array<const StorageBase*, sizeof...(Ts)> all{r.find_storage<Ts>()...};
  std::vector<Entity> out;
  const StorageBase* lead = nullptr;
  for (const StorageBase* s : all) {
    if (s == nullptr) return out;
    if (lead == nullptr || s->size() < lead->size()) lead = s;
  }
  const auto& packed = lead->entities();
  out.reserve(packed.size());
  for (std::size_t i = packed.size(); i-- > 0;) {
    const Entity e = packed[i];
    if (std::all_of(all.begin(), all.end(), [e](const StorageBase* s) { return s->contains(e); })) out.push_back(e);
  }
  return out;
}

void build_pass_lists(const World& world, PassLists& lists) {
  const Registry& r = world.registry;
  const bool legacy = is_native_mode(world);
  std::vector<SightCandidate> units;
  // The storages are looked up once for the whole walk; a missing one holds nobody.
  const auto* transforms = r.find_storage<Transform>();
  const auto* owners = r.find_storage<OwnerTeam>();
  const auto* dying = r.find_storage<Dying>();
  const auto* buildings = r.find_storage<Building>();
  const auto* robots = r.find_storage<Robot>();
  const auto* vehicles = r.find_storage<Vehicle>();
  const auto* cannons = r.find_storage<Cannon>();
  const auto* exits = r.find_storage<DosFactoryExit>();
  const auto* shields = r.find_storage<DosExitShield>();
  // An empty storage answers without a look-up: the dying, building and shield storages mostly are.
  const auto holds = [](const StorageBase* s, Entity e) { return s != nullptr && !s->empty() && s->contains(e); };
  if (legacy) {
    const std::vector<Entity> order = view_order<Transform, OwnerTeam, Health>(r);
    // Sized once: grown element by element, both lists were copied over several times a pass. List A
    // serves only the sweep without DOS data.
    lists.all.reserve(order.size());
    units.reserve(order.size());
    for (const Entity e : order) {
      if (holds(dying, e) || holds(buildings, e)) continue;
      const Transform& t = transforms->get(e);
      lists.all.push_back(SweepEntry{e, owners->get(e).team, static_cast<float>(t.x + 8), static_cast<float>(t.y + 8)});
      if (!holds(robots, e) && !holds(vehicles, e) && !holds(cannons, e)) continue;
      if (holds(exits, e)) continue;
      units.push_back(SightCandidate{e, t.x, t.y, owners->get(e).team});
    }
  } else {
    // List B alone: the view's walk (the smallest of the three storages, from the back) without
    // listing its entities first, and the robot, vehicle or cannon test ahead of the others. The
    // sort below gives the same list from any order, but runs quickest on this one (measured).
    const auto* healths = r.find_storage<Health>();
    const StorageBase* lead = nullptr;
    for (const StorageBase* s : std::array<const StorageBase*, 3>{transforms, owners, healths}) {
      if (s == nullptr) {
        lead = nullptr;
        break;
      }
      if (lead == nullptr || s->size() < lead->size()) lead = s;
    }
    const std::vector<Entity> none;
    const std::vector<Entity>& packed = lead != nullptr ? lead->entities() : none;
    units.reserve(packed.size());
    // The dying and the buildings are few: they are marked once rather than looked up for every unit.
    EntityMarks excluded;
    excluded.add(dying);
    excluded.add(buildings);
    for (std::size_t i = packed.size(); i-- > 0;) {
      const Entity e = packed[i];
      if (!holds(robots, e) && !holds(vehicles, e) && !holds(cannons, e)) continue;
      // Each record is looked up once: finding it is the membership test.
      const Transform* t = transforms->try_get(e);
      const OwnerTeam* owner = t != nullptr ? owners->try_get(e) : nullptr;
      if (owner == nullptr || !healths->contains(e)) continue;
      const bool marked = excluded.has(e);
      if (kCheckMarks && marked != (holds(dying, e) || holds(buildings, e))) {
        throw std::logic_error("turret scan: an excluded unit's mark differs from its storages");
      }
      if (marked) continue;
      if (const DosExitShield* shield = holds(shields, e) ? shields->try_get(e) : nullptr;
          shield != nullptr && shield->countdown != 0) {
        continue;
      }
      units.push_back(SightCandidate{e, t->x, t->y, owner->team});
    }
  }
  lists.team_writes = owners != nullptr ? owners->write_count() : 0;
  std::sort(units.begin(), units.end(),
            [](const SightCandidate& a, const SightCandidate& b) { return to_integral(a.entity) < to_integral(b.entity); });
  lists.candidates.assign(units);
  // The cells' team summaries let a sweep pass over a cell of its own side at one look; they hold
  // while the noted teams do.
  lists.candidates.refresh_teams();
}

// A storage the pass reads, looked up once it exists: a storage stays for the registry's life, so only
// a missing one, which the pass may make, is looked for again, and only once some storage gained or
// lost an element since it was last missed: till then one made since is empty and answers as a
// missing one does (test builds check that). Only reads, so no write is counted.
template <typename T>
class ScanStore {
 public:
  explicit ScanStore(const Registry& r) : r_(r), s_(r.find_storage<T>()), missed_at_(r.layout_changes()) {}
  bool has(Entity e) { return found() != nullptr && s_->contains(e); }
  const T* try_get(Entity e) { return found() != nullptr ? s_->try_get(e) : nullptr; }
  // The registry's get answers for one it lacks (it throws, as the walk did).
  const T& get(Entity e) {
    if (const T* value = found() != nullptr ? s_->try_get(e) : nullptr) return *value;
    return r_.get<T>(e);
  }
  // The storage, null while none was made.
  const Storage<T>* found() {
    if (s_ != nullptr) return s_;
    if (r_.layout_changes() == missed_at_) {
      if (kCheckMissing) {
        if (const Storage<T>* made = r_.find_storage<T>(); made != nullptr && !made->empty()) {
          throw std::logic_error("turret scan: a storage missed gained an element unseen");
        }
      }
      return nullptr;
    }
    s_ = r_.find_storage<T>();
    missed_at_ = r_.layout_changes();
    return s_;
  }

 private:
  const Registry& r_;
  const Storage<T>* s_;
  std::uint64_t missed_at_;
};

// The storages the pass's walk over the units reads: a type look-up costs more than most units' own
// work there.
struct ScanStores {
  explicit ScanStores(const Registry& r)
      : combat(r), target(r), owner(r), transform(r), dying(r), exit(r), gun(r), infantry_terrain_fire(r),
        terrain_fire(r), retaliation(r), infantry(r), robot(r), vehicle(r), turret(r), heading(r), health(r),
        rock(r), cannon(r) {}
  ScanStore<Combat> combat;
  ScanStore<CombatTarget> target;
  ScanStore<OwnerTeam> owner;
  ScanStore<Transform> transform;
  ScanStore<Dying> dying;
  ScanStore<DosFactoryExit> exit;
  ScanStore<DosGunState> gun;
  ScanStore<DosInfantryTerrainFire> infantry_terrain_fire;
  ScanStore<DosTerrainFire> terrain_fire;
  ScanStore<VehicleRetaliationOrder> retaliation;
  ScanStore<DosInfantry> infantry;
  ScanStore<Robot> robot;
  ScanStore<Vehicle> vehicle;
  ScanStore<VehicleTurret> turret;
  ScanStore<Heading> heading;
  ScanStore<Health> health;
  ScanStore<Rock> rock;
  ScanStore<Cannon> cannon;
};

Entity running_chase_block(const Registry& r, Entity unit) {
  const ChaseBlock* block = r.try_get<ChaseBlock>(unit);
  return block != nullptr && block->seconds > 0.0f ? block->target : kNullEntity;
}

// Alive: not dying and with health left, asked of the storages given (null: none made yet).
bool is_alive(const Registry& r, const Storage<Dying>* dying, const Storage<Health>* healths, Entity e) {
  if (!r.valid(e) || held_by(dying, e)) return false;
  const Health* h = read_stored(healths, e);
  return h != nullptr && h->current > 0;
}

bool is_alive(const Registry& r, Entity e) {
  return is_alive(r, r.find_storage<Dying>(), r.find_storage<Health>(), e);
}

void set_target(CombatTarget& ct, Entity target) {
  ct.target = target;
  ct.active = 1;
  ct.held = 0;
  ct.engaged = 0;
}

// A sighted enemy: a slotted vehicle on a DOS map marks the sighting for its DOS turn, which opens
// fire; anything else engages at once.
void report_sighting(World& world, Entity u, Entity enemy, std::uint32_t ticks_ahead) {
  Registry& r = world.registry;
  if (!is_native_mode(world) && r.all_of<Vehicle, DosActorSlot>(u)) {
    r.emplace_or_replace<DosVehicleSighting>(u, DosVehicleSighting{enemy, world.dos_pass + ticks_ahead});
  } else {
    engage_each_other(world, u, enemy);
  }
}

// Keeps or drops the unit's target. True when the unit is done for this pass.
bool keep_or_drop_target(World& world, ScanStores& s, Entity u, float range) {
  Registry& r = world.registry;
  const bool dos = !is_native_mode(world);
  const Entity t = s.target.get(u).target;
  bool stays = false;
  if (is_alive(r, s.dying.found(), s.health.found(), t) && s.transform.has(t)) {
    stays = true;
    if (const OwnerTeam* owner = s.owner.try_get(t)) {
      const std::uint8_t own = s.owner.get(u).team;
      const bool friendly = owner->team == 0 || owner->team == own;
      const DosAttackPoint* point = dos ? r.try_get<DosAttackPoint>(u) : nullptr;
      const bool ordered = point != nullptr && point->kind == to_integral(t);
      if (friendly && !s.rock.has(t) && !ordered) stays = false;
    }
  }
  if (stays) {
    if (!s.cannon.has(u)) return true;
    const Transform& a = s.transform.get(u);
    const Transform& b = s.transform.get(t);
    const float dx = static_cast<float>(a.x - b.x);
    const float dy = static_cast<float>(a.y - b.y);
    if (dx * dx + dy * dy <= range * range) return true;
    CombatTarget& ct = r.get<CombatTarget>(u);
    ct.active = 0;
    ct.engaged = 0;
    return false;
  }
  if (dos && (r.any_of<DosInfantryFire, DosAttackOrder>(u) || uses_dos_turret_step(world, u) ||
              r.all_of<DosInfantry, PathPending>(u))) {
    return true;
  }
  if (pick_retaliation_target(world, u)) return true;
  CombatTarget& ct = r.get<CombatTarget>(u);
  ct.active = 0;
  ct.engaged = 0;
  r.get<Combat>(u).firing = 0;
  if (!(dos && r.all_of<DosInfantry>(u))) {
    if (Waypoint* wp = r.try_get<Waypoint>(u)) wp->active = 0;
    cancel_move_orders(world, u);
  }
  return false;
}

void turret_sweep(World& world, Entity u, const TurretScanContext& context, const DosTurretScanClock& clock) {
  Registry& r = world.registry;
  DosTurretScan* scan = r.try_get<DosTurretScan>(u);
  if (scan == nullptr) scan = &r.emplace<DosTurretScan>(u);
  DosTurretScanProgress* progress = r.try_get<DosTurretScanProgress>(u);
  if (progress == nullptr) progress = &r.emplace<DosTurretScanProgress>(u);
  scan = &r.get<DosTurretScan>(u);
  progress->steps = clock.steps;
  progress->sweeps = 0;
  scan->dos_track = 0;
  scan->aligned = 0;
  VehicleTurret& turret = r.get<VehicleTurret>(u);
  CombatTarget& ct = r.get<CombatTarget>(u);
  std::uint8_t f = static_cast<std::uint8_t>((turret.direction + 2) & 7);
  auto turret_to = [&](std::uint8_t compass) { turret.direction = static_cast<std::uint8_t>((compass + 6) & 7); };
  for (std::int32_t i = 1; i <= clock.ticks; ++i) {
    const bool turret_tick = (((i - 1) % 2) == 0) == (clock.start_phase != 0);
    Entity found = kNullEntity;
    if (turret_tick) {
      // The countdown is a signed byte in the original: it stays below 0 while the turret turns.
      const std::int32_t left = static_cast<std::int8_t>(scan->countdown) - 1;
      scan->countdown = static_cast<std::uint8_t>(left);
      if (left < 0) {
        const std::uint8_t mask = scan->direction_mask;
        if ((mask & ~(1u << f) & 0xFFu) != 0) {
          f = static_cast<std::uint8_t>((f + 1) & 7);
          if ((mask & (1u << f)) == 0) {
            ++progress->sweeps;
            turret_to(f);
            continue;
          }
        }
        scan->countdown = kSweepRestart;
      }
      found = best_scan_direction(context, f);
      ++progress->sweeps;
      turret_to(f);
    } else {
      ct.sweep_facing = static_cast<std::uint8_t>((ct.sweep_facing + 1) & 7);
      found = best_scan_direction(context, ct.sweep_facing);
      ++progress->sweeps;
      turret_to(found != kNullEntity ? ct.sweep_facing : f);
    }
    if (found == kNullEntity) continue;
    scan->dos_track = turret_track_step_is_dos() ? 1 : 0;
    set_target(ct, found);
    report_sighting(world, u, found, static_cast<std::uint32_t>(i));
    return;
  }
}

float legacy_draw(World& world) { return legacy_random_next(world); }

// The squad pick of a robot on a map without DOS data: a member of the group its squad fights.
bool squad_pick(World& world, Entity u) {
  Registry& r = world.registry;
  const Combat& combat = r.get<Combat>(u);
  if (!(combat.range > 0.0f)) return false;
  const Entity leader = group_leader_or_self(r, u);
  if (r.all_of<Dying>(leader)) return false;
  SquadCombat* squad = r.try_get<SquadCombat>(leader);
  if (squad == nullptr) return false;
  const Entity t = squad->target;
  if (!is_hostile_target(r, u, t)) {
    squad->target = kNullEntity;
    return false;
  }
  const Waypoint* wp = r.try_get<Waypoint>(u);
  const bool moving = wp != nullptr && (wp->active & 1) != 0;
  if (leader == u && !moving && squad->engage != 0) return false;
  const CombatTarget* lead_target = r.try_get<CombatTarget>(leader);
  const bool lead_busy = lead_target != nullptr && lead_target->active != 0 && (lead_target->held | lead_target->engaged) != 0;
  if (!(moving && lead_busy)) {
    const float v = std::min(127.0f, std::trunc(legacy_draw(world) * 128.0f));
    if (static_cast<float>(robot_intelligence(r.get<Robot>(u).kind)) < v) return false;
  }
  const Entity blocked = running_chase_block(r, u);
  auto qualifies = [&](Entity e) { return is_hostile_target(r, u, e) && e != blocked; };
  const Entity their_leader = r.all_of<Robot>(t) ? group_leader_or_self(r, t) : t;
  std::vector<Entity> list;
  if (qualifies(their_leader)) list.push_back(their_leader);
  for (const Entity m : group_minions_sorted(r, their_leader)) {
    if (qualifies(m)) list.push_back(m);
  }
  if (list.empty()) return false;
  order_attack(world, u, t);
  std::sort(list.begin(), list.end(), [](Entity a, Entity b) { return to_integral(a) < to_integral(b); });
  const auto n = static_cast<float>(list.size());
  const auto index = static_cast<std::size_t>(std::min(n - 1.0f, std::trunc(legacy_draw(world) * n)));
  set_target(r.get<CombatTarget>(u), list[index]);
  return true;
}

bool in_legacy_sector(std::uint8_t facing, float dx, float dy) {
  switch (facing) {
    case 0: return std::fabs(dx) <= -dy && dy < 0.0f;
    case 1: return dx >= 0.0f && dy < 0.0f;
    case 2: return std::fabs(dy) <= dx;
    case 3: return dx >= 0.0f && dy >= 0.0f;
    case 4: return std::fabs(dx) <= dy;
    case 5: return dx < 0.0f && dy >= 0.0f;
    case 6: return std::fabs(dy) <= -dx && dx < 0.0f;
    default: return dx < 0.0f && dy < 0.0f;
  }
}

Entity legacy_sweep(const Registry& r, Entity u, const std::vector<SweepEntry>& all, std::uint8_t facing, float range) {
  const Transform& at = r.get<Transform>(u);
  const float ux = static_cast<float>(at.x + 8);
  const float uy = static_cast<float>(at.y + 8);
  const std::uint8_t own = r.get<OwnerTeam>(u).team;
  const Entity blocked = running_chase_block(r, u);
  Entity best = kNullEntity;
  float best_d2 = range * range;
  for (const SweepEntry& e : all) {
    if (e.entity == u || e.team == 0 || e.team == own || e.entity == blocked) continue;
    const float dx = e.x - ux;
    const float dy = e.y - uy;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 < best_d2) || !in_legacy_sector(facing, dx, dy) || !is_hostile_target(r, u, e.entity)) continue;
    best = e.entity;
    best_d2 = d2;
  }
  return best;
}

void tick_sweep(World& world, Entity u, const TurretScanContext& context, const PassLists& lists, float dt) {
  Registry& r = world.registry;
  CombatTarget& ct = r.get<CombatTarget>(u);
  ct.tick_accumulator += dt * 17.5f;
  if (ct.tick_accumulator < 1.0f) return;
  ct.tick_accumulator -= 1.0f;
  if (r.all_of<Robot>(u)) {
    const bool toggle_was_set = (ct.scan_toggle & 1) != 0;
    ct.scan_toggle ^= 1;
    const Waypoint* wp = r.try_get<Waypoint>(u);
    if (wp != nullptr && (wp->active & 1) != 0 && toggle_was_set) return;
    if (squad_pick(world, u)) return;
    if ((r.get<CombatTarget>(u).scan_toggle & 1) == 0) return;
  }
  CombatTarget& sweeping = r.get<CombatTarget>(u);
  sweeping.sweep_facing = static_cast<std::uint8_t>((sweeping.sweep_facing + 1) & 7);
  const Entity found = is_native_mode(world) ? legacy_sweep(r, u, lists.all, sweeping.sweep_facing, context.range)
                                             : best_scan_direction(context, sweeping.sweep_facing);
  if (found == kNullEntity) return;
  set_target(sweeping, found);
  report_sighting(world, u, found, 1);
}

bool skips_upkeep(ScanStores& s, Entity u) {
  if (s.gun.has(u) || s.infantry_terrain_fire.has(u)) return true;
  return s.terrain_fire.has(u) && s.target.get(u).engaged != 1;
}

bool skips_search(const World& world, const Registry& r, ScanStores& s, Entity u) {
  if (s.infantry.has(u) || s.owner.get(u).team == 0) return true;
  if (s.robot.has(u)) {
    const SquadTimers* timers = r.try_get<SquadTimers>(group_leader_or_self(r, u));
    if (timers != nullptr && timers->hold > 0.0f) return true;
  }
  return uses_dos_turret_step(world, u);
}

bool turret_sweeps(const World& world, const Registry& r, ScanStores& s, Entity u) {
  if (is_native_mode(world) || !s.vehicle.has(u) || !s.turret.has(u) || !s.heading.has(u)) return false;
  return vehicle_turret_frame_seconds(r.get<Vehicle>(u).kind) == 0.0f && sim_settings().turret.cannon_idle_spin == 1.0f;
}

}  // namespace

void advance_turret_scan_clock(DosTurretScanClock& clock, float dt) {
  clock.steps += 1;
  clock.start_phase = clock.phase;
  clock.ticks = 0;
  clock.tick_fraction += std::max(static_cast<double>(dt) * 17.5, 0.0);
  while (clock.tick_fraction + 1e-6 >= 1.0) {
    clock.tick_fraction = std::max(clock.tick_fraction - 1.0, 0.0);
    ++clock.ticks;
    clock.phase ^= 1;
  }
  clock.phase &= 1;
  clock.advanced = 1;
}

DosTurretScanClock& turret_scan_clock(Registry& registry) {
  if (DosTurretScanClock* clock = registry.ctx().find<DosTurretScanClock>()) return *clock;
  return registry.ctx().emplace<DosTurretScanClock>();
}

Entity best_scan_direction(const TurretScanContext& c, std::uint8_t facing) {
  const World& world = *c.world;
  const Registry& r = world.registry;
  // Nothing is hostile to a unit without a team, and a candidate of no team or of the unit's own
  // side never is: one look at the candidate's team turns away most of the nearest before the full
  // test, as a unit's nearest neighbours are mostly its own squad.
  const Storage<OwnerTeam>* teams = r.find_storage<OwnerTeam>();
  const OwnerTeam* own = teams != nullptr && r.valid(c.unit) ? teams->try_get(c.unit) : nullptr;
  if (own == nullptr || own->team == 0) return kNullEntity;
  const std::uint8_t own_team = own->team;
  // The unit's end of the lines, found when the first candidate needs it: most fans hold no hostile.
  std::optional<SightLineFrom> sight;
  const std::uint8_t fan = facing & 7;
  const auto reaches = [&](std::int32_t steps) { return c.range >= 8.0f * static_cast<float>(steps); };
  const auto in_range = [&](const SightCandidate& e) {
    const auto dx = static_cast<std::int32_t>(static_cast<std::int16_t>(e.x - c.x));
    const auto dy = static_cast<std::int32_t>(static_cast<std::int16_t>(e.y - c.y));
    return reaches(sighting_detail::step_distance(fan, dx, dy));
  };
  // The walk asks nearest first, so the first candidate out of range ends it: everything after is
  // out of range too, and whichever it would have found there is refused below by its distance.
  // Taking that candidate stops the walk without the costly tests of the rest.
  const auto hostile_in_sight = [&](const SightCandidate& e) {
    if (!in_range(e)) return true;
    const OwnerTeam* team = teams->try_get(e.entity);
    if (team == nullptr || team->team == 0 || team->team == own_team) return false;
    if (e.entity == c.chase_blocked || !is_hostile_target(r, c.unit, e.entity)) return false;
    if (!sight) sight.emplace(world, c.unit);
    return sight->to(e.entity);
  };
  // While no team was written since the candidates were listed, their noted teams are current and
  // the walk passes over those of no team or of the unit's side without measuring them.
  const bool teams_noted = teams->write_count() == c.team_writes;
  const auto within_range = [&](const SightedEnemy& seen) {
    if (seen.enemy == kNullEntity || !reaches(seen.distance)) return kNullEntity;
    return seen.enemy;
  };
  const Entity best = within_range(
      walk_sighting_fan(*c.candidates, c.x, c.y, facing, hostile_in_sight, teams_noted ? own_team : 0));
  // Compared after the range test: the two walks may stop at different candidates out of range.
  if (kCheckTeams && teams_noted &&
      within_range(walk_sighting_fan(*c.candidates, c.x, c.y, facing, hostile_in_sight)) != best) {
    throw std::logic_error("turret scan: a candidate's team was written unseen");
  }
  return best;
}

bool pick_retaliation_target(World& world, Entity v) {
  Registry& r = world.registry;
  const VehicleRetaliationOrder* found = std::as_const(r).try_get<VehicleRetaliationOrder>(v);
  if (found == nullptr) return false;
  const CombatTarget* held = std::as_const(r).try_get<CombatTarget>(v);
  if (held == nullptr || held->engaged != 1) return false;
  const VehicleRetaliationOrder order = *found;
  r.remove<VehicleRetaliationOrder>(v);
  CombatTarget* ct = &r.get<CombatTarget>(v);
  ct->held = 0;
  ct->engaged = 0;
  ct->active = 0;
  if (Combat* combat = r.try_get<Combat>(v)) combat->firing = 0;
  cancel_move_orders(world, v);
  if (Waypoint* wp = r.try_get<Waypoint>(v)) wp->active = 0;
  if (VehicleTurret* turret = r.try_get<VehicleTurret>(v)) turret->target = -1;
  const OwnerTeam* owner = std::as_const(r).try_get<OwnerTeam>(v);
  if (owner == nullptr || owner->team != order.team) return true;
  if (order.was_attacking != 0) {
    const Entity prev = order.previous_target;
    const bool live_rock = r.valid(prev) && r.all_of<Rock, Transform>(prev) && is_alive(r, prev);
    if (live_rock || is_hostile_target(r, v, prev)) {
      CombatTarget& back = r.get<CombatTarget>(v);
      back.target = prev;
      back.active = 1;
      back.held = 1;
    }
  } else if (Waypoint* wp = r.try_get<Waypoint>(v)) {
    wp->x = order.resume_x;
    wp->y = order.resume_y;
    wp->mode = 0;
    const Transform* at = std::as_const(r).try_get<Transform>(v);
    const float dx = at != nullptr ? static_cast<float>(order.resume_x - at->x) : 0.0f;
    const float dy = at != nullptr ? static_cast<float>(order.resume_y - at->y) : 0.0f;
    wp->active = std::sqrt(dx * dx + dy * dy) > sim_settings().path.arrival_radius ? 1 : 0;
  }
  return true;
}

void run_turret_scan_pass(World& world, float dt) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  DosTurretScanClock& clock = turret_scan_clock(r);
  advance_turret_scan_clock(clock, dt);
  // A pass of suppression less on every target a crew reacted to, before anything this pass can
  // react again: a fresh mark blocks the rolls for its full count of passes.
  count_down_crew_suppression(r);
  PassLists lists;
  build_pass_lists(world, lists);
  // Read through the const storages (a storage lasts as long as the registry): a counted write
  // for a mere look would send every reader that keeps answers from them to compare again.
  const Storage<CombatTarget>* targets = std::as_const(r).find_storage<CombatTarget>();
  const Storage<Combat>* combats = std::as_const(r).find_storage<Combat>();
  const float range_scale = sim_settings().combat.range_scale;
  const float aggro_scale = sim_settings().combat.aggro_scale;
  ScanStores stores(r);
  const std::vector<Entity> order = view_order<Combat, CombatTarget, OwnerTeam, Transform>(r);
  // While no storage gained or lost an element since the list was made, every listed unit is still
  // alive and in the four storages. Test builds check that answer with the full test.
  const std::uint64_t listed_at = r.layout_changes();
  const auto in_view = [&](Entity u) {
    return r.valid(u) && stores.combat.has(u) && stores.target.has(u) && stores.owner.has(u) && stores.transform.has(u);
  };
  for (const Entity u : order) {
    const bool listed = r.layout_changes() == listed_at;
    if (kCheckListed && listed && !in_view(u)) {
      throw std::logic_error("turret scan: a listed unit left the view unseen");
    }
    if (!listed && !in_view(u)) continue;
    if (stores.dying.has(u) || stores.exit.has(u) || skips_upkeep(stores, u)) continue;
    // Removing what is not there changes nothing and counts no write.
    if ((targets->get(u).engaged & 1) == 0 && stores.retaliation.has(u)) r.remove<VehicleRetaliationOrder>(u);
    const float range = combats->get(u).sight_range * range_scale * aggro_scale;
    if ((targets->get(u).active & 1) == 0) {
      // Without a retaliation order there is nothing to pick.
      if (stores.retaliation.has(u) && pick_retaliation_target(world, u)) continue;
    } else if (keep_or_drop_target(world, stores, u, range)) {
      continue;
    }
    if (skips_search(world, r, stores, u)) continue;
    const Transform& at = stores.transform.get(u);
    const TurretScanContext context{
        &world, u, at.x, at.y, &lists.candidates, running_chase_block(r, u), range, lists.team_writes};
    if (turret_sweeps(world, r, stores, u)) {
      turret_sweep(world, u, context, clock);
    } else {
      tick_sweep(world, u, context, lists, dt);
    }
  }
}

}  // namespace vorn
