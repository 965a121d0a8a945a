/*
 * Steps each crane's rebuild job through three states: 0 driving to the site, 1 working there, 2
 * driving away. A command attaches the job, and run_crane_pass then moves it on once per pass.
 * Restored hit points are counted on the site, not on the crane, so progress outlives a lost
 * crane. When the count is full the crane is sent off first, and the building or bridge comes back
 * once it has stopped or is dying. Orders and steps both rely on rebuild_site_rect, whose result
 * turns invalid when a site no longer needs work.
 */
#include "game/terrain/cranes.hpp"

#include <algorithm>
#include <vector>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/blast_terrain.hpp"
#include "game/movement/tile_terrain.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/spawn/spawners.hpp"
#include "game/units/unit_stats.hpp"
#include "world/commands/player_command.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/crane_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kCraneKind = 6;
constexpr std::uint8_t kBridgeHorizontal = 7;
// Terrain classes under the crane's middle that count as arrival: 50 at a bridge, 58 at a ruin.
constexpr std::int32_t kBridgeArrivalClass = 50;
constexpr std::int32_t kRuinArrivalClass = 58;

Entity site_entity(std::int32_t site) { return Entity{static_cast<std::uint32_t>(site)}; }

bool alive(const Registry& r, Entity e) { return e != kNullEntity && r.valid(e); }

// Half open: with x = 160 and w = 32, pixels 160 to 191 are inside and 192 is not, so adjoining
// sites share no pixel.
bool inside(const SiteRect& rect, std::int32_t x, std::int32_t y) {
  return rect.x <= x && x < rect.x + rect.w && rect.y <= y && y < rect.y + rect.h;
}

// The zone is looked up at the ruin's top-left building tile, so a ruin lying across a zone border
// goes by that tile alone.
bool ruin_in_team_zone(Registry& r, const BuildingRuin& ruin, std::uint8_t team) {
  return ruin.kind >= 2 && ruin.kind <= 5 && zone_owner_at(r, ruin.tile_x, ruin.tile_y) == team;
}

bool is_moving(const Registry& r, Entity e) {
  const Waypoint* w = r.try_get<Waypoint>(e);
  return w != nullptr && (w->active & 1) != 0;
}

// Where a crane drives to reach a site; start_crane_job gets this point + (8, 8).
void approach_point(Registry& r, Entity site, const SiteRect& rect, std::int32_t& x, std::int32_t& y) {
  // A ruin is approached from its rubble origin, not from its rectangle. Kind 3 with rubble at
  // tile (10, 5) gives x = 31 + 160 = 191 and y = 28 + 80 = 108. The range test on the kind also
  // keeps the table index within 0 to 3.
  if (const BuildingRuin* ruin = r.try_get<BuildingRuin>(site)) {
    static constexpr std::int32_t kRise[4] = {16, 28, 32, 32};
    const auto rx = static_cast<std::int32_t>(ruin->rubble_x) * 16;
    const auto ry = static_cast<std::int32_t>(ruin->rubble_y) * 16;
    if (ruin->kind >= 2 && ruin->kind <= 5) {
      x = 31 + rx;
      y = kRise[ruin->kind - 2] + ry;
    } else {
      x = rx;
      y = ry;
    }
    return;
  }
  const std::int32_t cx = rect.x + rect.w / 2;
  const std::int32_t cy = rect.y + rect.h / 2;
  const Building* b = r.try_get<Building>(site);
  // The 8 taken off one axis cancels the 8 that the caller adds. A kind 7 bridge at x = 160, 64
  // wide, gives 184 here, and the move command gets 192, its middle.
  if (b != nullptr && b->kind == kBridgeHorizontal) {
    x = cx - 8;
    y = cy;
  } else {
    x = cx;
    y = cy - 8;
  }
}

// Lays the ruin's stored tile bytes back, spawns the building and gives it the saved fields. A
// lost crane may have no OwnerTeam left, so the team then comes from rebuild_team, which
// step_crane wrote when work began.
void finish_ruin(World& world, Entity crane, bool gone, Entity site, const void* bank) {
  Registry& r = world.registry;
  // A copy, because destroying the site frees the component while everything below still reads it.
  const BuildingRuin ruin = r.get<BuildingRuin>(site);
  const std::uint8_t owner = gone ? static_cast<std::uint8_t>(ruin.rebuild_team) : r.get<OwnerTeam>(crane).team;
  r.destroy(site);

  if (ruin.rubble_w > 0) {
    for (std::uint32_t i = 0; i < ruin.rubble_h; ++i) {
      for (std::uint32_t c = 0; c < ruin.rubble_w; ++c) {
        // The bytes lie row by row: at width 3, row 1 column 2 is byte 5. A list that is too short
        // leaves the remaining tiles untouched.
        const std::size_t n = static_cast<std::size_t>(i) * ruin.rubble_w + c;
        if (n >= ruin.rubble.size()) continue;
        const auto tx = static_cast<std::int64_t>(ruin.rubble_x) + c;
        const auto ty = static_cast<std::int64_t>(ruin.rubble_y) + i;
        if (tx < 0 || ty < 0 || tx > 0x7FFFFFFF || ty > 0x7FFFFFFF) continue;
        const std::uint8_t b = ruin.rubble[n];
        const auto x = static_cast<std::int32_t>(tx);
        const auto y = static_cast<std::int32_t>(ty);
        if (!world.dos_map.empty() && static_cast<std::uint32_t>(x) < world.dos_map_width &&
            static_cast<std::uint32_t>(y) < world.dos_map_height) {
          const std::size_t at = static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x);
          if (at < world.dos_map.size()) write_dos_map_byte(world, at, b);
        }
        // Set outside the map check, so the path cost follows the restored class even when no DOS
        // map is loaded.
        set_tile_nav_cost(world, x, y, nav_cost_of_class(b));
      }
    }
  }

  const Entity b = spawn_building(world, bank, ruin.kind, ruin.terrain, ruin.tile_x, ruin.tile_y, owner);
  if (Building* building = r.try_get<Building>(b)) {
    building->level = ruin.level;
    building->record = ruin.record;
    building->value = ruin.value;
    building->site_x = ruin.site_x;
    building->site_y = ruin.site_y;
  }
  if (ruin.max_health > 0) r.emplace_or_replace<Health>(b, Health{ruin.max_health, ruin.max_health});
  if ((ruin.producer & 1) != 0) {
    r.emplace_or_replace<DosProducer>(b, DosProducer{ruin.producer_x, ruin.producer_y});
    r.emplace_or_replace<Production>(b);
  }
  // Recomputed once, after the tiles and the building are in place, rather than per tile.
  compute_road_depth(world.nav_grid);
  compute_road_depth(world.nav_grid_rock);
}

void finish_bridge(Registry& r, Entity site) {
  if (Health* h = r.try_get<Health>(site)) h->current = h->max;
  if (BridgeState* bridge = r.try_get<BridgeState>(site)) bridge->rebuild_progress = 0;
}

// Cranes still driving there or already leaving do not count, so several may head for one site and
// the first to start work keeps it.
bool other_crane_works_at(Registry& r, Entity crane, std::int32_t site) {
  const Storage<CraneWork>* jobs = r.find_storage<CraneWork>();
  if (jobs == nullptr) return false;
  for (std::size_t i = jobs->size(); i-- > 0;) {
    if (jobs->entities()[i] == crane) continue;
    const CraneWork& w = jobs->components()[i];
    if (w.site == site && w.state == 1) return true;
  }
  return false;
}

// The leaving state is handled first because it must finish the site even for a dying crane, while
// the other states drop the job then. The job is a local copy, so changes count only once written
// back.
void step_crane(World& world, Entity c, std::int32_t step, const void* bank) {
  Registry& r = world.registry;
  const bool gone = r.all_of<Dying>(c) || !r.all_of<Transform, Waypoint, OwnerTeam, Heading>(c);
  CraneWork job = r.get<CraneWork>(c);
  const Entity site = site_entity(job.site);
  const SiteRect rect = rebuild_site_rect(r, site);

  if (job.state == 2) {
    if (!gone && is_moving(r, c)) return;
    if (rect.valid) {
      if (r.all_of<BuildingRuin>(site)) {
        finish_ruin(world, c, gone, site, bank);
      } else {
        finish_bridge(r, site);
      }
    }
    if (r.valid(c)) r.remove<CraneWork>(c);
    return;
  }
  // The points restored so far stay on the site, so a later crane carries on from them.
  if (gone || !rect.valid) {
    r.remove<CraneWork>(c);
    return;
  }
  const std::uint8_t team = r.get<OwnerTeam>(c).team;
  const bool ruin_site = r.all_of<BuildingRuin>(site);
  // The zone may change hands during the drive, so the right to a ruin is tested each pass until
  // arrival. Once work has begun it is not tested again.
  if (job.state == 0 && ruin_site && !crane_can_rebuild(r, c, site, team)) {
    r.remove<CraneWork>(c);
    return;
  }
  const std::int32_t expected = r.all_of<BridgeState>(site) ? kBridgeArrivalClass : kRuinArrivalClass;
  const Transform t = r.get<Transform>(c);
  const std::uint8_t direction = r.get<Heading>(c).direction;

  if (job.state == 0) {
    const std::int32_t k = dos_map_class(world, (t.x + 8) >> 4, (t.y + 8) >> 4);
    // The margins let a crane work without standing on the expected class. For a site at x = 160,
    // 32 wide, t.x from 120 to 199 passes.
    const bool near = t.x + 16 >= rect.x - 24 && t.x < rect.x + rect.w + 8 && t.y + 16 >= rect.y - 24 &&
                      t.y < rect.y + rect.h + 8;
    const bool moving = is_moving(r, c);
    // On the expected class work starts even while moving; merely near the site, the crane must
    // have stopped. An idle crane elsewhere gives up, but a move still waiting to be dispatched
    // keeps the job alive.
    if (!(k == expected || (near && !moving))) {
      if (!moving && !has_pending_move(r, c)) r.remove<CraneWork>(c);
      return;
    }
    // Two working cranes would each add a full step per pass, so the one that arrives second is
    // released.
    if (other_crane_works_at(r, c, job.site)) {
      r.remove<CraneWork>(c);
      if (AiSquad* squad = r.try_get<AiSquad>(c)) squad->mode = 255;
      r.remove<CraneJob>(c);
      return;
    }
    job.state = 1;
    job.arm_frame = 1;
    job.arm_falling = 0;
    // Remembers the arrival heading for the drive away from a bridge: 0 gives side 1, 2 gives 2, 4
    // gives 3, and 6 wraps to 0.
    job.side = static_cast<std::uint32_t>(((direction >> 1) + 1) & 3);
    if (BuildingRuin* ruin = r.try_get<BuildingRuin>(site)) ruin->rebuild_team = static_cast<std::int8_t>(team);
    r.get<CraneWork>(c) = job;
    return;
  }

  job.work_facing = static_cast<std::uint32_t>((direction + 6) & 7);
  // The arm swings between frames 1 and 7. The flag flips just before an end is reached: at 6 it
  // is set and the frame becomes 7, so the next pass gives 6 again. A full swing takes 12 passes.
  if (job.arm_falling != 0) {
    if (job.arm_frame == 2) job.arm_falling = 0;
    --job.arm_frame;
  } else {
    if (job.arm_frame == 6) job.arm_falling = 1;
    ++job.arm_frame;
  }
  r.get<CraneWork>(c) = job;

  if (BuildingRuin* ruin = r.try_get<BuildingRuin>(site)) {
    // With 100 hit points and a step of 7, the fifteenth pass reaches 105, is held at 100 and
    // sends the crane away below the site.
    const std::int32_t sum = ruin->rebuilt + step;
    if (sum < ruin->max_health) {
      ruin->rebuilt = sum;
      return;
    }
    ruin->rebuilt = ruin->max_health;
    start_crane_job(world, c, t.x + 8, rect.y + rect.h + 16);
  } else {
    // Both reads rely on the valid rectangle found above, which for a bridge implies a footprint
    // and Health.
    BridgeState& bridge = r.get<BridgeState>(site);
    const std::int32_t max = r.get<Health>(site).max;
    const std::int32_t sum = bridge.rebuild_progress + step;
    bridge.rebuild_progress = std::min(sum, max);
    if (sum < max) return;
    std::int32_t x = t.x + 8;
    std::int32_t y = rect.y + rect.h + 16;
    switch (job.side) {
      case 1: x = rect.x - 48; y = t.y + 8; break;
      case 2: x = t.x + 8; y = rect.y - 48; break;
      case 3: x = rect.x + rect.w + 48; y = t.y + 8; break;
      default: break;
    }
    start_crane_job(world, c, x, y);
  }
  // Written after the move command, so state 2 stands whatever that command did to the job.
  if (r.valid(c)) r.emplace_or_replace<CraneWork>(c, CraneWork{job.site, 2, 0, 0, 0, 0});
}

}  // namespace

std::int32_t crane_work_step() {
  const RobotsDat& dat = current_robots_dat;
  const std::int32_t record = vehicle_dat_record(kCraneKind);
  if (record < 0 || static_cast<std::size_t>(record) >= dat.robots.size()) return 7;
  const std::size_t w = dat.robots[static_cast<std::size_t>(record)].weapon;
  if (w >= dat.weapons.size() || dat.weapons[w].defined != 1) return 7;
  // A damage of 100 gives 6, while 10 shifts down to 0 and is raised to 1, without which the work
  // would never end.
  return std::max(dat.weapons[w].damage >> 4, 1);
}

void run_crane_pass(World& world, const void* sprite_bank) {
  Registry& r = world.registry;
  const std::int32_t step = crane_work_step();
  const Storage<CraneWork>* jobs = r.find_storage<CraneWork>();
  if (jobs == nullptr || jobs->size() == 0) return;
  // Copied out first, since a step can remove CraneWork and so change the storage being walked.
  // Each crane is checked again just before its step.
  std::vector<Entity> cranes;
  for (std::size_t i = jobs->size(); i-- > 0;) cranes.push_back(jobs->entities()[i]);
  for (const Entity c : cranes) {
    if (r.valid(c) && r.all_of<CraneWork>(c)) step_crane(world, c, step, sprite_bank);
  }
}

bool start_crane_job(World& world, Entity crane, std::int32_t x, std::int32_t y) {
  const OwnerTeam* owner = world.registry.try_get<OwnerTeam>(crane);
  if (owner == nullptr) return false;
  PlayerCommand command;
  command.team = owner->team;
  command.type = kCommandMove;
  command.flag = 0;
  command.actor_id = stable_id_of(world.registry, crane);
  command.value = -1;
  command.x = x;
  command.y = y;
  return execute_command(world, command);
}

std::int32_t execute_crane_rebuild(World& world, const PlayerCommand& command) {
  Registry& r = world.registry;
  const Entity crane = entity_of_stable_id(r, command.actor_id);
  const Entity site = entity_of_stable_id(r, static_cast<std::uint32_t>(command.value));
  if (!alive(r, crane) || !alive(r, site)) return 0;
  if (!crane_can_rebuild(r, crane, site, command.team)) return 0;
  const SiteRect rect = rebuild_site_rect(r, site);
  std::int32_t x = 0;
  std::int32_t y = 0;
  approach_point(r, site, rect, x, y);
  start_crane_job(world, crane, x + 8, y + 8);
  if (!r.valid(crane)) return 0;
  // Attached whatever the move command answered. If the move was refused and the crane stands idle
  // far from the site, the next pass drops the job.
  r.emplace_or_replace<CraneWork>(crane, CraneWork{static_cast<std::int32_t>(to_integral(site)), 0, 0, 0, 0, 0});
  return 1;
}

SiteRect rebuild_site_rect(Registry& r, Entity site) {
  if (!alive(r, site)) return {};
  if (const BuildingRuin* ruin = r.try_get<BuildingRuin>(site)) {
    return SiteRect{ruin->tile_x * 16, ruin->tile_y * 16, ruin->tile_w * 16, ruin->tile_h * 16, true};
  }
  if (bridge_needs_rebuild(r, site)) {
    const TileFootprint& f = r.get<TileFootprint>(site);
    return SiteRect{f.tile_x * 16, f.tile_y * 16, f.w * 16, f.h * 16, true};
  }
  return {};
}

// Ruins come before bridges, and each storage is searched from its end, so the last stored match
// wins. Bridges have no team test.
Entity find_rebuild_site_at(Registry& r, std::int32_t x, std::int32_t y, std::uint8_t team) {
  if (const Storage<BuildingRuin>* ruins = r.find_storage<BuildingRuin>()) {
    for (std::size_t i = ruins->size(); i-- > 0;) {
      const Entity e = ruins->entities()[i];
      const BuildingRuin& ruin = ruins->components()[i];
      if (inside(rebuild_site_rect(r, e), x, y) && ruin_in_team_zone(r, ruin, team)) return e;
    }
  }
  if (const Storage<BridgeState>* bridges = r.find_storage<BridgeState>()) {
    for (std::size_t i = bridges->size(); i-- > 0;) {
      const Entity e = bridges->entities()[i];
      const SiteRect rect = rebuild_site_rect(r, e);
      if (rect.valid && inside(rect, x, y)) return e;
    }
  }
  return kNullEntity;
}

bool crane_can_rebuild(Registry& r, Entity crane, Entity site, std::uint8_t team) {
  if (!alive(r, crane)) return false;
  const Vehicle* v = r.try_get<Vehicle>(crane);
  const OwnerTeam* owner = r.try_get<OwnerTeam>(crane);
  if (v == nullptr || v->kind != kCraneKind || owner == nullptr || owner->team != team) return false;
  if (!r.all_of<Waypoint, Transform>(crane) || r.all_of<Dying>(crane)) return false;
  const SiteRect rect = rebuild_site_rect(r, site);
  if (!rect.valid) return false;
  if (r.all_of<BridgeState>(site)) {
    // A crane standing on the gap cannot rebuild it.
    const Transform& t = r.get<Transform>(crane);
    return !inside(rect, t.x, t.y);
  }
  const BuildingRuin* ruin = r.try_get<BuildingRuin>(site);
  return ruin != nullptr && ruin_in_team_zone(r, *ruin, team);
}

std::uint8_t zone_owner_at(Registry& r, std::int32_t tile_x, std::int32_t tile_y) {
  for (const Entity e : r.view<DosZone, Flag, OwnerTeam>()) {
    const Flag& f = r.get<Flag>(e);
    if (f.x0 <= tile_x && tile_x <= f.x1 && f.y0 <= tile_y && tile_y <= f.y1) return r.get<OwnerTeam>(e).team;
  }
  return 0;
}

// Requiring footprint and health here lets callers read both without checking again.
bool bridge_needs_rebuild(Registry& r, Entity e) {
  const BridgeState* bridge = r.try_get<BridgeState>(e);
  return bridge != nullptr && bridge->state == 2 && has_footprint_and_health(r, e);
}

bool has_footprint_and_health(Registry& r, Entity e) { return alive(r, e) && r.all_of<TileFootprint, Health>(e); }

bool crane_job_targets(Registry& r, Entity site) {
  const Storage<CraneWork>* jobs = r.find_storage<CraneWork>();
  if (jobs == nullptr) return false;
  const auto id = static_cast<std::int32_t>(to_integral(site));
  for (std::size_t i = jobs->size(); i-- > 0;) {
    const CraneWork& w = jobs->components()[i];
    if (w.site == id && w.state != 0) return true;
  }
  return false;
}

bool has_pending_move(Registry& r, Entity e) { return r.any_of<DosPendingDispatch, DosHandedMove>(e); }

}  // namespace vorn
