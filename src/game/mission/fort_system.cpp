#include "game/mission/fort_system.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "core/config/buildings_config.hpp"
#include "core/log.hpp"
#include "ecs/registry.hpp"
#include "game/production/unit_census.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The floor byte of a unit outside the DOS map grid, or of every unit without one: no fort floor.
constexpr std::uint8_t kNoFloor = 0xFF;

struct SnapshotUnit {
  std::uint8_t team;
  std::uint8_t floor;  // low 7 bits of the DOS map byte under the unit's tile, else kNoFloor
  std::int32_t x;
  std::int32_t y;
  // The unit's place in the view of Transform and OwnerTeam: the higher, the earlier the view meets it.
  std::uint32_t rank;
};

// Builds without NDEBUG (the test builds) also take the snapshot the view's way and throw when the
// two hold different units.
#ifndef NDEBUG
constexpr bool kCheckSnapshot = true;
#else
constexpr bool kCheckSnapshot = false;
#endif

bool is_fort(const Building& b) { return b.kind < 2; }

// A fort that falls keeps the hit points of its first fall for the burning and the ruin.
void fell(Registry& r, Entity fort, std::int32_t burn) {
  if (!r.all_of<FortBurnHealth>(fort)) r.emplace<FortBurnHealth>(fort, FortBurnHealth{burn});
  r.get<Health>(fort).current = 0;
}

bool holds(const StorageBase* s, Entity e) { return s != nullptr && s->contains(e); }

// The snapshot's entry for `e` with its team and position, when it is no Dying, Building, Flag or
// Projectile and has health left (or no health record).
struct SnapshotTest {
  SnapshotTest(const World& world, bool floors_only) : world(world), floors_only(floors_only) {
    const Registry& cr = world.registry;
    healths = cr.find_storage<Health>();
    const StorageBase* all[] = {cr.find_storage<Dying>(), cr.find_storage<Building>(), cr.find_storage<Flag>(),
                                cr.find_storage<Projectile>()};
    // An empty storage excludes nobody: only those with members are asked.
    for (const StorageBase* s : all) {
      if (s != nullptr && !s->empty()) excluded[count++] = s;
    }
    for (int team = 1; team <= 4; ++team) fort_floors[static_cast<std::size_t>(fort_floor_code(team))] = true;
  }

  // Where the unit stands, with its tile and floor; false when `floors_only` and off the forts' floors.
  bool place(const Transform& t, std::uint32_t rank, SnapshotUnit& u) const {
    const bool map = !world.dos_map.empty();
    const std::int32_t offset = map ? 8 : 0;
    u = SnapshotUnit{0, kNoFloor, (t.x + offset) / 16, (t.y + offset) / 16, rank};
    if (map && u.x >= 0 && u.y >= 0 && static_cast<std::uint32_t>(u.x) < world.dos_map_width &&
        static_cast<std::uint32_t>(u.y) < world.dos_map_height) {
      const std::size_t at = static_cast<std::size_t>(u.y) * world.dos_map_width + static_cast<std::size_t>(u.x);
      u.floor = world.dos_map[at] & 0x7F;
    }
    return !floors_only || fort_floors[u.floor];
  }

  // Whether the unit counts: no Dying, Building, Flag or Projectile, and health left or no record.
  bool counts(Entity e) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (excluded[i]->contains(e)) return false;
    }
    if (healths != nullptr) {
      if (const Health* h = healths->try_get(e); h != nullptr && h->current < 1) return false;
    }
    return true;
  }

  bool take(Entity e, std::uint8_t team, const Transform& t, std::uint32_t rank, SnapshotUnit& u) const {
    if (!place(t, rank, u) || !counts(e)) return false;
    u.team = team;
    return true;
  }

  const World& world;
  // Only units on a fort's floor are taken: every fort that can be breached takes the cell test.
  bool floors_only = false;
  std::array<bool, 256> fort_floors{};  // by floor byte, whether it is some team's fort floor
  const Storage<Health>* healths = nullptr;
  std::array<const StorageBase*, 4> excluded{};
  std::size_t count = 0;
};

// The snapshot as the view of Transform and OwnerTeam would list it, in its order (test builds only).
std::vector<SnapshotUnit> snapshot_in_view_order(const World& world, const SnapshotTest& test) {
  const Registry& cr = world.registry;
  const StorageBase* robots = cr.find_storage<Robot>();
  const StorageBase* vehicles = cr.find_storage<Vehicle>();
  std::vector<SnapshotUnit> units;
  const auto keep = [](std::uint8_t team) { return team != 0; };
  for_each_team_member(cr, keep, [&](Entity e, std::uint8_t team, const Transform& t) {
    SnapshotUnit u{};
    if ((holds(robots, e) || holds(vehicles, e)) && test.take(e, team, t, 0, u)) units.push_back(u);
  });
  return units;
}

// The robots and vehicles of the view of Transform and OwnerTeam without Dying, Building, Flag and
// Projectile (with `floors_only`, those of them on a fort's floor), each with its rank in the view's
// order. Taken from the robot and vehicle storages rather than in the view's order: the order only
// picks which breach is logged, and first_breach finds that one by its rank. It only reads, through
// the storages themselves, so it counts as no write to them.
std::vector<SnapshotUnit> unit_snapshot(World& world, bool floors_only) {
  Registry& r = world.registry;
  r.view<Transform, OwnerTeam>(exclude<Dying, Building, Flag, Projectile>);  // the storages it has always made
  const Registry& cr = r;
  const Storage<Robot>* robots = cr.find_storage<Robot>();
  const Storage<Vehicle>* vehicles = cr.find_storage<Vehicle>();
  const Storage<Transform>& transforms = *cr.find_storage<Transform>();
  const Storage<OwnerTeam>& owners = *cr.find_storage<OwnerTeam>();
  // The view leads with the smaller storage (Transform among equals), from its last element.
  const StorageBase& lead = transforms.size() <= owners.size() ? static_cast<const StorageBase&>(transforms)
                                                               : static_cast<const StorageBase&>(owners);
  const SnapshotTest test(world, floors_only);
  std::vector<SnapshotUnit> units;
  units.reserve((robots != nullptr ? robots->size() : 0) + (vehicles != nullptr ? vehicles->size() : 0));
  // The place first: off the forts' floors nearly every unit is done with there.
  const auto visit = [&](Entity e) {
    const Transform* t = transforms.try_get(e);
    SnapshotUnit u{};
    if (t == nullptr || !test.place(*t, 0, u)) return;
    const OwnerTeam* owner = owners.try_get(e);
    if (owner == nullptr || owner->team == 0 || !test.counts(e)) return;
    u.team = owner->team;
    u.rank = static_cast<std::uint32_t>(lead.index_of(e));
    units.push_back(u);
  };
  if (robots != nullptr) {
    for (const Entity e : robots->entities()) visit(e);
  }
  if (vehicles != nullptr) {
    for (const Entity e : vehicles->entities()) {
      if (!holds(robots, e)) visit(e);
    }
  }
  if (kCheckSnapshot) {
    std::vector<SnapshotUnit> ordered = units;
    std::sort(ordered.begin(), ordered.end(),
              [](const SnapshotUnit& a, const SnapshotUnit& b) { return a.rank > b.rank; });
    const std::vector<SnapshotUnit> walked = snapshot_in_view_order(world, test);
    const auto same = [](const SnapshotUnit& a, const SnapshotUnit& b) {
      return a.team == b.team && a.floor == b.floor && a.x == b.x && a.y == b.y;
    };
    if (!std::equal(ordered.begin(), ordered.end(), walked.begin(), walked.end(), same)) {
      throw std::logic_error("fort system: the unit snapshot differs from the view's");
    }
  }
  return units;
}

// The first unit in the view's order (the highest rank) that breaches a fort of `fort_team` at
// footprint `fp`, or null.
const SnapshotUnit* first_breach(const World& world, std::uint8_t fort_team, const TileFootprint& fp,
                                 const std::vector<SnapshotUnit>& units) {
  const std::int32_t x = fp.tile_x, y = fp.tile_y, w = fp.w, h = fp.h;
  const SnapshotUnit* first = nullptr;
  const auto note = [&first](const SnapshotUnit& u) {
    if (first == nullptr || u.rank > first->rank) first = &u;
  };
  if (!world.dos_map.empty() && static_cast<std::uint32_t>(x) < world.dos_map_width &&
      static_cast<std::uint32_t>(y) < world.dos_map_height) {
    // The cell test: the fort's own floor under an enemy unit, wherever the fort stands.
    const int code = fort_floor_code(fort_team);
    if (code < 0) return nullptr;
    for (const SnapshotUnit& u : units) {
      if (u.floor == code && u.team != fort_team) note(u);
    }
    return first;
  }
  // The box test: the courtyard, or the door corridor up from the bottom edge.
  const FortArtConfig& cfg = buildings_config.fort;
  const std::int32_t inset = std::min(std::max(cfg.breach_inset, 0), std::min(w, h) / 2);
  const std::int32_t cx0 = x + inset, cx1 = x + w - inset, cy0 = y + inset, cy1 = y + h - inset;
  const std::int32_t d = x + w / 2 + cfg.door_dx;
  const std::int32_t dx1 = d + std::max(cfg.door_w, 0), dy0 = y + h - std::max(cfg.door_depth, 0), dy1 = y + h;
  for (const SnapshotUnit& u : units) {
    if (u.team == fort_team) continue;
    if ((cx0 <= u.x && u.x < cx1 && cy0 <= u.y && u.y < cy1) || (d <= u.x && u.x < dx1 && dy0 <= u.y && u.y < dy1)) {
      note(u);
    }
  }
  return first;
}

// Whether every fort the breach test can reach stands on original map data, where it takes the cell
// test: then only units standing on a fort's floor can breach one. It only reads.
bool cell_tests_only(const World& world) {
  if (world.dos_map.empty()) return false;
  const Registry& r = world.registry;
  const Storage<Building>* buildings = r.find_storage<Building>();
  const Storage<TileFootprint>* footprints = r.find_storage<TileFootprint>();
  if (buildings == nullptr || footprints == nullptr) return true;
  for (std::size_t i = 0; i < buildings->size(); ++i) {
    if (!is_fort(buildings->components()[i])) continue;
    const TileFootprint* fp = footprints->try_get(buildings->entities()[i]);
    if (fp != nullptr && (static_cast<std::uint32_t>(fp->tile_x) >= world.dos_map_width ||
                          static_cast<std::uint32_t>(fp->tile_y) >= world.dos_map_height)) {
      return false;
    }
  }
  return true;
}

bool breach_phase(World& world, const std::vector<SnapshotUnit>& units, bool& any_fort) {
  Registry& r = world.registry;
  bool fort_down = false;
  for (const Entity e : r.view<Building, OwnerTeam, TileFootprint, Health>()) {
    const Registry& cr = r;
    if (!is_fort(cr.get<Building>(e))) continue;
    any_fort = true;
    const std::int32_t current = cr.get<Health>(e).current;
    if (current <= 0) {
      fort_down = true;
      continue;
    }
    const std::uint8_t team = cr.get<OwnerTeam>(e).team;
    const TileFootprint& fp = cr.get<TileFootprint>(e);
    const SnapshotUnit* u = first_breach(world, team, fp, units);
    if (u == nullptr) continue;
    log(kLogInfo, "fort breached: team {} fort at ({},{}) by a team {} unit at ({},{})", static_cast<int>(team),
        fp.tile_x, fp.tile_y, static_cast<int>(u->team), u->x, u->y);
    fell(r, e, std::max(current, 1) - 1);
    fort_down = true;
  }
  return fort_down;
}

// Whether any one unit qualifies, so the walk goes over the three unit storages in any order
// rather than over every entity with a team and health, and stops at the first.
bool team_has_live_unit(Registry& r, std::uint8_t team) {
  r.view<OwnerTeam, Health>(exclude<Dying, Building, Flag, Projectile>);  // the storages it has always made
  const Registry& cr = r;
  const Storage<OwnerTeam>& owners = *cr.find_storage<OwnerTeam>();
  const Storage<Health>& healths = *cr.find_storage<Health>();
  const StorageBase* excluded[] = {cr.find_storage<Dying>(), cr.find_storage<Building>(), cr.find_storage<Flag>(),
                                   cr.find_storage<Projectile>()};
  const StorageBase* units[] = {cr.find_storage<Robot>(), cr.find_storage<Vehicle>(), cr.find_storage<Cannon>()};
  for (const StorageBase* kind : units) {
    if (kind == nullptr) continue;
    for (const Entity e : kind->entities()) {
      const OwnerTeam* owner = owners.try_get(e);
      if (owner == nullptr || owner->team != team) continue;
      const Health* health = healths.try_get(e);
      if (health == nullptr || health->current <= 0) continue;
      if (holds(excluded[0], e) || holds(excluded[1], e) || holds(excluded[2], e) || holds(excluded[3], e)) continue;
      return true;
    }
  }
  return false;
}

bool self_destruct(Registry& r, std::uint8_t team) {
  if (team_has_live_unit(r, team)) return false;
  const Registry& cr = r;
  bool fort_down = false;
  for (const Entity e : r.view<Building, OwnerTeam, Health>(exclude<Dying>)) {
    if (!is_fort(cr.get<Building>(e)) || cr.get<OwnerTeam>(e).team != team) continue;
    const std::int32_t current = cr.get<Health>(e).current;
    if (current <= 0) continue;
    fell(r, e, current - 1);
    fort_down = true;
  }
  return fort_down;
}

// 1: a fort of the team stands; 0: it has forts, all fallen; -1: it has none.
int fort_standing(Registry& r, std::uint8_t team) {
  const Registry& cr = r;
  int state = -1;
  for (const Entity e : r.view<Building, OwnerTeam, Health>()) {
    if (!is_fort(cr.get<Building>(e)) || cr.get<OwnerTeam>(e).team != team) continue;
    if (cr.get<Health>(e).current > 0) return 1;
    state = 0;
  }
  return state;
}

void wipe_team(Registry& r, std::uint8_t team) {
  for (const Entity e : r.view<OwnerTeam, Health>(exclude<Dying>)) {
    Health& h = r.get<Health>(e);
    if (r.get<OwnerTeam>(e).team == team && h.current > 0) h.current = 0;
  }
  for (const Entity e : r.view<Flag, OwnerTeam>(exclude<Dying>)) {
    OwnerTeam& owner = r.get<OwnerTeam>(e);
    if (owner.team == team) owner.team = 0;
  }
}

}  // namespace

int fort_floor_code(int team) {
  switch (team) {
    case 1: return 20;
    case 2: return 21;
    case 3: return 60;
    case 4: return 61;
    default: return -1;
  }
}

void run_fort_system(World& world) {
  Registry& r = world.registry;
  if (r.ctx().contains<DosMissionEnd>()) return;

  const std::vector<SnapshotUnit> units = unit_snapshot(world, cell_tests_only(world));
  bool any_fort = false;
  bool fort_down = breach_phase(world, units, any_fort);
  if (!any_fort) return;

  const Registry& cr = r;
  std::vector<std::uint8_t> teams;
  for (const Entity e : r.view<Building, OwnerTeam>()) {
    const std::uint8_t team = cr.get<OwnerTeam>(e).team;
    if (is_fort(cr.get<Building>(e)) && team != 0) teams.push_back(team);
  }
  std::sort(teams.begin(), teams.end());
  teams.erase(std::unique(teams.begin(), teams.end()), teams.end());

  // A fallen fort already takes this call: no team loses its forts to self-destruct beside it.
  for (const std::uint8_t team : teams) {
    if (fort_down) break;
    fort_down = self_destruct(r, team);
  }

  for (const std::uint8_t team : teams) {
    if (fort_standing(r, team) != 0) continue;
    DosEliminatedTeams& out = r.ctx().emplace<DosEliminatedTeams>();
    if (std::find(out.teams.begin(), out.teams.end(), team) != out.teams.end()) continue;
    const auto standing = std::count_if(teams.begin(), teams.end(), [&](std::uint8_t t) { return fort_standing(r, t) == 1; });
    if (standing < 2) {
      DosMissionEnd end;
      end.team = team;
      r.ctx().insert_or_assign(end);
      // With original map data the closing sequence deals with the beaten team.
      if (world.dos_map.empty()) wipe_team(r, team);
      return;
    }
    out.teams.push_back(team);
    wipe_team(r, team);
    log(kLogInfo, "team {} eliminated, {} fort(s) still standing", static_cast<int>(team), standing);
  }
}

}  // namespace vorn
