/*
 * Fills a World with a match, from a level's records or from small fixed tables. The ground comes
 * first, since fort sides are read from the laid map and rocks copy the navigation grid. Forts,
 * buildings, objects and start groups follow, and the huts and decor they yield feed the random
 * mission start. Zones, bridges and rocks come after that, and the bridge collapse pass ends the
 * setup. One HeadlessMatch passes through the steps and gathers the counts of what was placed.
 * Records that lie off the map are skipped rather than treated as errors.
 */
#include "game/simulation/headless_match.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/config/settings.hpp"
#include "core/config/settings_decor.hpp"
#include "core/log.hpp"
#include "dos/files/file_lookup.hpp"
#include "dos/tables/fx_list.hpp"
#include "ecs/registry.hpp"
#include "game/effects/item_slots.hpp"
#include "game/groups/group_records.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/mission/mission_start.hpp"
#include "game/spawn/spawners.hpp"
#include "game/simulation/match_tables.hpp"
#include "game/terrain/bridge_collapse.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/pickup_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The common result of both type tables below. The default kNone means the number names no unit,
// and spawn_unit_of turns it into a null entity.
struct UnitSpawn {
  enum What { kNone, kCannon, kVehicle, kSquad } what = kNone;
  int kind = 0;
};

// Start-group unit types as the original deploys them.
UnitSpawn start_group_unit(int type) {
  switch (type) {
    case 0: return {UnitSpawn::kCannon, 2};
    case 1: return {UnitSpawn::kVehicle, 2};
    case 2: return {UnitSpawn::kSquad, 0};
    case 3: return {UnitSpawn::kSquad, 3};
    case 4: return {UnitSpawn::kSquad, 2};
    case 5: return {UnitSpawn::kVehicle, 3};
    case 6: return {UnitSpawn::kSquad, 1};
    case 7: return {UnitSpawn::kVehicle, 1};
    case 8: return {UnitSpawn::kCannon, 3};
    case 9: return {UnitSpawn::kVehicle, 5};
    case 10: return {UnitSpawn::kCannon, 1};
    case 11: return {UnitSpawn::kVehicle, 0};
    case 13: return {UnitSpawn::kVehicle, 4};
    case 14: return {UnitSpawn::kCannon, 0};
    case 16: return {UnitSpawn::kVehicle, 6};
    case 17: return {UnitSpawn::kSquad, 4};
    case 18: return {UnitSpawn::kSquad, 5};
    // Numbers without a case, such as 12 and 15, deploy nothing, and their start group is skipped.
    default: return {};
  }
}

// Object kinds of the level's object list that are units (of no team).
UnitSpawn object_unit(int kind) {
  switch (kind) {
    case 5: return {UnitSpawn::kCannon, 2};
    case 8: return {UnitSpawn::kVehicle, 2};
    case 21: return {UnitSpawn::kCannon, 3};
    case 22: return {UnitSpawn::kCannon, 1};
    case 23: return {UnitSpawn::kCannon, 0};
    case 24: return {UnitSpawn::kVehicle, 5};
    case 26: return {UnitSpawn::kVehicle, 3};
    case 29: return {UnitSpawn::kVehicle, 1};
    case 31: return {UnitSpawn::kVehicle, 4};
    case 33: return {UnitSpawn::kVehicle, 0};
    case 35: return {UnitSpawn::kVehicle, 6};
    default: return {};
  }
}

// The facing argument reaches vehicles only: guns get the fixed facing 2, and squads take none.
Entity spawn_unit_of(World& world, DSprites* bank, const UnitSpawn& u, int team, int tx, int ty, int vehicle_facing) {
  switch (u.what) {
    case UnitSpawn::kCannon: return spawn_cannon(world, bank, u.kind, team, tx, ty, 2);
    case UnitSpawn::kVehicle: return spawn_vehicle(world, bank, u.kind, team, tx, ty, vehicle_facing);
    case UnitSpawn::kSquad: return spawn_robot_group(world, bank, u.kind, team, tx, ty);
    default: return kNullEntity;
  }
}

// Searches the 10 by 12 tiles from the fort's corner, row by row, for a side marker; the first one
// found decides and 0 means none. It reads world.dos_map, so the ground must be laid before. Cells
// beyond the map's edge are passed over.
int fort_side_of(const World& world, const DosFortSite& fort) {
  for (int y = fort.y; y < fort.y + 12; ++y)
    for (int x = fort.x; x < fort.x + 10; ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(world.dos_map_width) || y >= static_cast<int>(world.dos_map_height))
        continue;
      switch (world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)]) {
        case 20: return 1;
        case 21: return 2;
        case 60: return 3;
        case 61: return 4;
        default: break;
      }
    }
  return 0;
}

constexpr char kFxLetters[] = "DACVJ";
// Maps a terrain set to its letter's place in kFxLetters: set 1 takes place 3, V, and set 2 takes
// place 1, A. A set outside 0 to 4 falls back to V.
constexpr int kTerrainVariant[5] = {0, 3, 1, 4, 2};

char fx_letter(int terrain_set) {
  return kFxLetters[terrain_set >= 0 && terrain_set <= 4 ? kTerrainVariant[terrain_set] : 3];
}

// Copies the level's ground into the World and builds the navigation grid from it. Spawning
// depends on this: without it the map has no size and no fort markers.
void lay_ground_of(World& world, const DosLevel& level, std::int32_t mission) {
  const DosMap& map = level.map;
  // Stops at the shorter of the two tables, leaving any further state records as they were.
  for (std::size_t i = 0; i < world.state_records.size() && i < map.initial_state.size(); ++i)
    world.state_records[i] = map.initial_state[i];
  world.table_rebuild_cursor = -2;
  // A level name without a number arrives as mission 0 and is played as mission 6, while
  // HeadlessMatch::mission keeps the 0.
  world.mission_number = mission < 1 ? 6 : mission;
  world.volcanic_terrain = map.terrain == 1 ? 1 : 0;
  world.terrain_index = terrain_index_of_set(map.terrain);
  world.dos_map_width = map.width;
  world.dos_map_height = map.height;
  world.dos_map.assign(static_cast<std::size_t>(map.width) * map.height, 0);
  // The level stores rows of 128 cells whatever the map's width, and the World packs them tightly.
  // On a map 64 wide, cell (5, 2) is read at 261 and written at 133. The mask drops the top bit of
  // each class byte.
  for (std::size_t y = 0; y < map.height; ++y)
    for (std::size_t x = 0; x < map.width; ++x)
      world.dos_map[y * map.width + x] = map.class_grid[y * 128 + x] & 0x7F;
  // Called once the map bytes are complete, as it announces that they were written.
  note_dos_map_written(world);
  world.nav_grid = build_nav_grid_from_dos_map(level);
  // A plain copy for now; spawn_rocks fills in the cells of the rocks later.
  world.nav_grid_rock = world.nav_grid;
  log(kLogInfo, "nav grid built from DOS tileinfo: {}x{}", world.nav_grid.width, world.nav_grid.height);
}

// Places each fort with all it needs to produce: a number, an exit point, the DOS health copy and
// a Production record.
void spawn_forts(World& world, const DosLevel& level) {
  const DosMap& map = level.map;
  // Forts from the top of the map down; without markers the topmost is the computer's.
  std::vector<DosFortSite> forts = map.forts;
  std::stable_sort(forts.begin(), forts.end(), [](const DosFortSite& a, const DosFortSite& b) { return a.y < b.y; });
  // Forts take the lowest numbers the level's own buildings leave free. With slots 0, 1 and 3 in
  // use, the first two forts become 2 and 4. When all 35 are taken a fort gets -1, which sorts
  // last in the production pass.
  std::vector<bool> used(35, false);
  for (const DosBuildingRecord& b : level.buildings)
    if (b.slot < used.size()) used[b.slot] = true;
  std::size_t next = 0;
  for (std::size_t i = 0; i < forts.size(); ++i) {
    const DosFortSite& f = forts[i];
    int side = fort_side_of(world, f);
    if (side == 0) side = i == 0 ? 2 : 1;
    if (f.x < 0 || f.y < 0 || f.x >= map.width || f.y >= map.height) continue;
    const bool front = f.front != 0;
    const Entity fort = spawn_building(world, nullptr, front ? 0 : 1, map.terrain, f.x, f.y, side);
    // A fort that fails to spawn uses up no number.
    if (fort == kNullEntity) continue;
    Registry& r = world.registry;
    while (next < used.size() && used[next]) ++next;
    const std::int32_t number = next < used.size() ? static_cast<std::int32_t>(next) : -1;
    if (next < used.size()) used[next++] = true;
    Building& b = r.get<Building>(fort);
    b.record = number;
    b.level = 1;
    b.value = 2000;
    // The site and the exit point both lie one tile below the fort's corner: a fort at (10, 20)
    // has site (10, 21) and producer point (160, 336). The exit paths of production count from
    // that point.
    b.site_x = f.x;
    b.site_y = f.y + 1;
    r.emplace_or_replace<DosProducer>(fort, DosProducer{f.x * 16, f.y * 16 + 16});
    const Health health = r.get<Health>(fort);
    // The same one-less form that the production pass keeps up, so 2000 is stored as 1999 and
    // nothing falls below 0.
    const auto clip = [](std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v - 1, 0, 65535)); };
    r.emplace_or_replace<DosPseudoFort>(fort, DosPseudoFort{number, clip(health.current), clip(health.max), 0});
    Production production;
    if (const TileFootprint* fp = r.try_get<TileFootprint>(fort)) {
      production.spawn_dx = static_cast<std::uint16_t>(fp->w / 2);
      // A front fort puts its products below its footprint, the other kind three tiles above its
      // corner. The -3 is stored as 65533 and acts as -3 again once the tile sum is cut to 16
      // bits.
      production.spawn_dy = static_cast<std::uint16_t>(front ? fp->h + 1 : -3);
    }
    r.emplace_or_replace<Production>(fort, production);
  }
}

// Places the level's buildings for team 0 and gives the factories among them an exit point and a
// build clock.
void spawn_buildings(World& world, const DosLevel& level) {
  // Indexed by the record's kind: 4 becomes building kind 4 and 1 becomes kind 5, the two that
  // produce.
  static constexpr int kBuildingKinds[10] = {3, 5, 2, 2, 4, 2, 2, 2, 2, 2};
  const DosMap& map = level.map;
  Registry& r = world.registry;
  for (const DosBuildingRecord& rec : level.buildings) {
    const int tx = rec.x / 16, ty = rec.y / 16;
    // The kind is tested before it is used as an index, because the table has ten entries.
    if (rec.kind > 9 || tx >= map.width || ty >= map.height) continue;
    const int kind = kBuildingKinds[rec.kind];
    const Entity e = spawn_building(world, nullptr, kind, map.terrain, tx, ty, 0);
    if (e == kNullEntity) continue;
    Building& b = r.get<Building>(e);
    // The level comes from the value's thousands: 2500 gives 1, and anything below 2000 gives 0.
    b.level = static_cast<std::uint8_t>(rec.value < 1000 ? 0 : rec.value / 1000 - 1);
    b.record = static_cast<std::int32_t>(rec.slot);
    b.value = rec.value;
    b.site_x = tx;
    b.site_y = ty;
    // A record without hit points keeps the health that spawn_building set.
    if (rec.hit_points != 0) r.get<Health>(e) = Health{rec.hit_points, rec.hit_points};
    if (kind == 4 || kind == 5) {
      // The exact pixel position is kept here, not the rounded tile, and without the one-tile
      // shift a fort gets.
      r.emplace_or_replace<DosProducer>(e, DosProducer{rec.x, rec.y});
      if (!r.all_of<Production>(e)) r.emplace<Production>(e);
    }
  }
}

// Turns the object list into units without a team, animated decor and grenade crates. Huts and
// volcanoes are also listed for the caller, because the mission start needs them for its random
// draws.
void spawn_objects(World& world, const DosLevel& level, DSprites* bank, HeadlessMatch& out,
                   std::vector<AnimalHut>& huts, std::vector<DecorPhase>& decor) {
  const DosMap& map = level.map;
  Registry& r = world.registry;
  for (const DosObjectRecord& obj : level.objects) {
    const int tx = obj.x / 16, ty = obj.y / 16;
    if (obj.kind == 0 || tx >= map.width || ty >= map.height) continue;
    const UnitSpawn unit = object_unit(obj.kind);
    if (unit.what != UnitSpawn::kNone) {
      const Entity e = spawn_unit_of(world, bank, unit, 0, tx, ty, 6);
      if (e != kNullEntity) ++out.spawned_units;
      // A unit that comes from the spawner with an item record keeps it; only the others get one
      // here.
      if (e != kNullEntity && !r.all_of<DosItem>(e)) {
        DosItem item;
        // The free slot is looked up before the record is attached.
        item.slot = find_free_dos_item_slot(r);
        item.kind = obj.kind;
        item.x = obj.x;
        item.y = obj.y;
        item.hull_health = hull_hit_points(r, e);  // what a crew that climbs in gets back as health
        item.team_code = 112;
        r.emplace<DosItem>(e, item);
      }
      continue;
    }
    // Kind 37 leaves before a slot is taken. Every other kind that reaches the next line takes
    // one, even if no entity is made for it below.
    if (obj.kind == 37) continue;
    const std::int32_t slot = allocate_dos_item_slot(r);
    if (obj.kind == 17) {  // an animal hut
      spawn_decor_anim(world, cfg::decor.sprite[kDecorHut], tx, ty, 1, 0, 0, 0.12f);
      huts.push_back({obj.x, obj.y, slot});
    } else if (obj.kind >= 14 && obj.kind <= 16) {  // volcanoes: their start phase is random
      // Kinds 14, 15 and 16 select three consecutive sprites from kDecorVolcanoHuge on, so the
      // order of those constants must match the kinds.
      const int which = kDecorVolcanoHuge + (obj.kind - 14);
      const Entity e = spawn_decor_anim(world, cfg::decor.sprite[which], tx, ty, 8, 0, 0, cfg::decor.volcano_frame_s);
      decor.push_back({e, sim_settings().volcano_dwell});
    } else if (obj.kind == 10) {  // a grenade crate
      const Entity e = r.create();
      // The crate stands on the tile's corner while its item record keeps the exact pixel: an
      // object at x 39 is placed at 32 and remembered at 39.
      r.emplace<Transform>(e, Transform{tx * 16, ty * 16});
      r.emplace<GrenadeBox>(e);
      r.emplace<DosGrenadeCrate>(e, DosGrenadeCrate{sim_settings().gameplay.grenades_per_box});
      DosItem item;
      item.slot = slot;
      item.kind = obj.kind;
      item.x = obj.x;
      item.y = obj.y;
      item.team_code = 128;
      r.emplace<DosItem>(e, item);
    }
  }
}

// Deploys the level's first units and gives team 2 its opening targets.
void deploy_start_groups(World& world, const DosLevel& level, DSprites* bank, HeadlessMatch& out) {
  const DosMap& map = level.map;
  Registry& r = world.registry;
  for (const DosStartGroupRecord& g : level.start_groups) {
    const int tx = g.x >> 4, ty = g.y >> 4;
    if (tx >= map.width || ty >= map.height) continue;
    // Sides 0 to 3 are teams 1 to 4. Any other side is decided by position, the upper half going
    // to team 2: on a map 64 high, row 31 is team 2 and row 32 team 1.
    const int team = g.side <= 3 ? g.side + 1 : (ty < map.height / 2 ? 2 : 1);
    const Entity leader = spawn_unit_of(world, bank, start_group_unit(g.attr_0), team, tx, ty, 6);
    if (leader == kNullEntity) continue;
    ++out.spawned_units;
    // Only team 2's groups take an opening order, and only when the leader has a Waypoint. An
    // attr_7 of 0 means no target.
    if (team != 2 || g.attr_7 == 0 || !r.all_of<Waypoint>(leader)) continue;
    for (const DosTerritoryRecord& t : level.territories) {
      // The target is stored as slot + 1, so attr_7 3 means the territory in slot 2. If none
      // matches, the group simply stands without an order.
      if (t.slot + 1 != g.attr_7) continue;
      r.emplace_or_replace<InitialAiOrder>(leader, InitialAiOrder{t.flag_x * 16, t.flag_y * 16, 0, -1});
      break;
    }
  }
}

// Tests the fort's corner tile only, with all four edges of the territory counted as inside.
bool fort_inside(const DosMap& map, const DosTerritoryRecord& t) {
  return std::any_of(map.forts.begin(), map.forts.end(), [&](const DosFortSite& f) {
    return f.x >= t.left && f.x <= t.right && f.y >= t.top && f.y <= t.bottom;
  });
}

// Makes one entity for a territory. One with a fort gets no flag on the map, the others get a flag
// that can be selected.
void spawn_zones(World& world, const DosLevel& level, HeadlessMatch& out) {
  const DosMap& map = level.map;
  Registry& r = world.registry;
  for (const DosTerritoryRecord& t : level.territories) {
    // Values 0 to 3 are the owners 1 to 4; anything higher means the territory belongs to nobody.
    const std::uint8_t owner = t.attr_8 < 4 ? static_cast<std::uint8_t>(t.attr_8 + 1) : 0;
    Flag flag;
    flag.x0 = t.left;
    flag.y0 = t.top;
    flag.x1 = t.right;
    flag.y1 = t.bottom;
    flag.wave_frame_time = 0.18f;
    DosZone zone;
    zone.id = t.slot;
    zone.bytes_1[0] = t.attr_9;
    zone.bytes_1[1] = t.attr_24;
    zone.rect[0] = t.flag_x;
    zone.rect[1] = t.flag_y;
    // Without a Transform or footprint this entity has no place on the map, but it still carries
    // DosZone and OwnerTeam, so production_team_figures counts it as territory. It is not counted
    // in out.flags.
    if (fort_inside(map, t)) {
      const Entity e = r.create();
      r.emplace<OwnerTeam>(e, OwnerTeam{owner});
      r.emplace<Flag>(e, flag);
      r.emplace<ZoneDisplayOnly>(e);
      r.emplace<DosZone>(e, zone);
      continue;
    }
    // Tested only for territories that need a flag, since a fort's territory never uses the flag
    // position.
    if (t.flag_x >= map.width || t.flag_y >= map.height) continue;
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{t.flag_x * 16, t.flag_y * 16});
    r.emplace<OwnerTeam>(e, OwnerTeam{owner});
    r.emplace<Flag>(e, flag);
    r.emplace<DosZone>(e, zone);
    r.emplace<TileFootprint>(e, TileFootprint{t.flag_x, t.flag_y, 1, 1});
    r.emplace<Selectable>(e, Selectable{16, 16});
    Sprite sprite;
    sprite.z = 15;
    r.emplace<Sprite>(e, sprite);
    ++out.flags;
  }
  log(kLogInfo, "dos territory flags: {} placed", out.flags);
}

// Makes each bridge a neutral building with its own state. Bridges of two tiles or less in either
// direction are dropped.
void spawn_bridges(World& world, const DosLevel& level, HeadlessMatch& out) {
  const DosMap& map = level.map;
  Registry& r = world.registry;
  for (const DosBridgeRecord& b : level.bridges) {
    const int w = b.w, h = b.h;
    if (b.x0 >= map.width || b.y0 >= map.height || w <= 2 || h <= 2) continue;
    const std::int32_t hp = b.word_8;
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{b.x0 * 16, b.y0 * 16});
    r.emplace<OwnerTeam>(e, OwnerTeam{0});
    // A bridge recorded with 0 hit points starts as already down: health -1 of 600 here and state
    // 2 below. The two must agree, so change them together.
    r.emplace<Health>(e, hp == 0 ? Health{-1, 600} : Health{hp, hp});
    Building building;
    building.kind = b.flag == 0 ? 7 : 6;
    building.level = 1;
    building.terrain = map.terrain;
    r.emplace<Building>(e, building);
    r.emplace<TileFootprint>(e, TileFootprint{b.x0, b.y0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)});
    r.emplace<Selectable>(e, Selectable{w * 16, h * 16});
    r.emplace<Sprite>(e);
    BridgeState state;
    if (hp == 0) state.state = 2;
    state.level_byte = b.byte_18;
    r.emplace<BridgeState>(e, std::move(state));
    ++out.bridges;
  }
  log(kLogInfo, "dos bridges spawned: {}", out.bridges);
}

// A region spans 32 by 32 tiles from its corner; the far edges are outside, so one at x 10 holds
// columns 10 to 41.
bool region_holds(const DosRockRecord& region, int x, int y) {
  return x >= region.x && x < region.x + 32 && y >= region.y && y < region.y + 32;
}

// Sets one bit of the coverage map, which has 32 bits per row with the leftmost cell in the
// highest bit. For dx 10 and dy 3 the bit number is 106: byte 13, mask 0x20. The cell must lie in
// the region, or dx would spill into the row's bits.
void set_region_cell(DosRockRecord& region, int x, int y) {
  const int dx = x - region.x, dy = y - region.y;
  region.coverage[static_cast<std::size_t>((dx | dy * 32) >> 3)] |= static_cast<std::uint8_t>(0x80u >> (dx & 7));
}

// The rock columns: their regions in the rock terrain and their entities. Painting the columns into
// the tiles belongs to the rock terrain's painter; the costs stay as the grid has them.
void spawn_rocks(World& world, const DosLevel& level, HeadlessMatch& out) {
  const DosMap& map = level.map;
  Registry& r = world.registry;
  DosRockTerrain terrain;
  terrain.terrain_set = map.terrain;
  for (std::size_t i = 0; i < terrain.tile_layer.size() && i < map.tile_grid.size(); ++i)
    terrain.tile_layer[i] = map.tile_grid[i];
  for (std::size_t i = 0; i < terrain.class_layer.size() && i < map.class_grid.size(); ++i)
    terrain.class_layer[i] = map.class_grid[i];
  // Kept beside the records, by the same index, because it is needed only for the health of the
  // rocks below.
  std::array<std::uint8_t, kDosRockRecordCount> durability{};
  for (std::size_t i = 0; i < kDosRockRecordCount; ++i) {
    const DosRockGroup& g = map.rock_groups[i];
    DosRockRecord& rec = terrain.rock_records[i];
    rec.x = static_cast<std::uint16_t>(g.x);
    rec.y = static_cast<std::uint16_t>(g.y);
    rec.height = g.attr_a;
    durability[i] = g.attr_b;
  }
  terrain.record_count = static_cast<std::uint32_t>(kDosRockRecordCount);
  for (const DosRockTile& rock : map.rock_tiles) {
    // Three tries find the region: the rock's own group if it covers the tile, then the first
    // region in use that does, then a free record. If all fail, the region stays -1 and the rock
    // gets default values.
    std::int32_t region = -1;
    if (rock.group < kDosRockRecordCount && region_holds(terrain.rock_records[rock.group], rock.x, rock.y)) {
      region = rock.group;
    } else {
      for (std::size_t i = 0; i < kDosRockRecordCount && region < 0; ++i)
        if (terrain.rock_records[i].height != 0 && region_holds(terrain.rock_records[i], rock.x, rock.y))
          region = static_cast<std::int32_t>(i);
      for (std::size_t i = 0; i < kDosRockRecordCount && region < 0; ++i)
        if (terrain.rock_records[i].height == 0) {
          // Height 0 marks a record as free. Claiming it puts its corner on this rock, and the
          // height of 2 marks it as used, so later rocks nearby join the same region.
          region = static_cast<std::int32_t>(i);
          terrain.rock_records[i].x = static_cast<std::uint16_t>(rock.x);
          terrain.rock_records[i].y = static_cast<std::uint16_t>(rock.y);
          terrain.rock_records[i].height = 2;
        }
    }
    // Marked before the map test, so a rock beyond the edge still shows in its region's coverage
    // although it gets no entity.
    if (region >= 0) set_region_cell(terrain.rock_records[static_cast<std::size_t>(region)], rock.x, rock.y);
    if (rock.x < 0 || rock.y < 0 || rock.x >= map.width || rock.y >= map.height) continue;
    // A column is one cell taller than the region's height: height 2 gives 3 cells, the same as a
    // rock without a region.
    const int cells = region >= 0 ? terrain.rock_records[static_cast<std::size_t>(region)].height + 1 : 3;
    // Durability 0 still gives one point of health. A rock_health setting of 1 or more replaces
    // the level's value for every rock, up to 128.
    std::int32_t health = region >= 0 ? durability[static_cast<std::size_t>(region)] + 1 : 1;
    if (sim_settings().gameplay.rock_health >= 1) health = std::min(sim_settings().gameplay.rock_health, 128);
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{rock.x * 16, rock.y * 16});
    r.emplace<OwnerTeam>(e, OwnerTeam{0});
    r.emplace<Health>(e, Health{health, health});
    r.emplace<TileFootprint>(e, TileFootprint{static_cast<std::uint16_t>(rock.x), static_cast<std::uint16_t>(rock.y), 1,
                                              static_cast<std::uint16_t>(cells)});
    r.emplace<Selectable>(e, Selectable{16, cells * 16});
    r.emplace<Rock>(e, Rock{static_cast<std::uint16_t>(rock.x), static_cast<std::uint16_t>(rock.y), region});
    ++out.rocks;
  }
  // The terrain is moved into the context, so it must not be used after this line.
  r.ctx().insert_or_assign(std::move(terrain));
  if (map.rock_tiles.empty())
    log(kLogInfo, "dos rocks painted into native MAP: {} columns", out.rocks);
  else
    log(kLogInfo, "dos rocks painted into native MAP: {} columns (first at {},{})", out.rocks, map.rock_tiles[0].x,
             map.rock_tiles[0].y);
  // The rock-breaking grid: the normal grid with each rock's three cells at their saved costs.
  world.nav_grid_rock = world.nav_grid;
  for (const Entity e : r.view<Rock>()) {
    const Rock& rock = r.get<Rock>(e);
    if (rock.tile_x >= world.nav_grid_rock.width) continue;
    // A rock near the lower edge has fewer than three cells in the grid; the loop stops there
    // instead of writing past it.
    for (int i = 0; i < 3; ++i) {
      const int y = rock.tile_y + i;
      if (y >= world.nav_grid_rock.height) break;
      world.nav_grid_rock.cost[static_cast<std::size_t>(y) * world.nav_grid_rock.width + rock.tile_x] =
          static_cast<std::int16_t>(rock.saved_cost[i]);
    }
  }
}

// Accepts exactly LEVEL in capitals and two digits: LEVEL07 gives 7, and every other name gives 0.
// The length is tested first, which makes the two index reads valid.
std::int32_t mission_of_level_name(const std::string& name) {
  if (name.size() == 7 && name.rfind("LEVEL", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[5])) &&
      std::isdigit(static_cast<unsigned char>(name[6])))
    return (name[5] - '0') * 10 + (name[6] - '0');
  return 0;
}

}  // namespace

void lay_level_ground(World& world, const DosLevel& level) {
  lay_ground_of(world, level, mission_of_level_name(level.name));
}

// Needs the ground laid and the match settings in place. It hands back the huts and decor so that
// the caller can pass them to the mission start.
LevelSpawn spawn_level(World& world, const DosLevel& level, DSprites* bank, int extra_squads, HeadlessMatch& out) {
  LevelSpawn spawned;
  spawn_forts(world, level);
  spawn_buildings(world, level);
  spawn_objects(world, level, bank, out, spawned.huts, spawned.decor);
  deploy_start_groups(world, level, bank, out);
  for (int i = 0; i < extra_squads; ++i) {
    // Steps of 3 and 7 tiles scatter the squads from tile 2 on, alternating teams 1 and 2 through
    // the six kinds. On a 64 by 64 map squad 5 is kind 5 of team 2 at (17, 37). The lower bound of
    // 1 keeps a tiny map from a remainder by zero.
    const int tx = 2 + (i * 3) % std::max(level.map.width - 4, 1);
    const int ty = 2 + (i * 7) % std::max(level.map.height - 4, 1);
    if (spawn_robot_group(world, bank, i % 6, 1 + (i & 1), tx, ty) != kNullEntity) ++out.spawned_units;
  }
  return spawned;
}

// The order of the steps matters throughout: tables and settings, ground, seed, units, random
// mission start, then zones, bridges and rocks.
HeadlessMatch start_headless_match(World& world, const DosLevel& level, const HeadlessMatchOptions& options) {
  HeadlessMatch out;
  out.dos_data = true;
  out.terrain_set = level.map.terrain;
  out.mission = mission_of_level_name(level.name);
  Registry& r = world.registry;

  set_match_tables(world, options.dos_folder, &level, options.bank);
  r.ctx().insert_or_assign(match_settings_from_config());
  // Opened after the settings are in the context, and kept until the function returns so that it
  // spans the spawners that read sim_settings().
  const MatchSettingsScope settings(r);
  lay_level_ground(world, level);
  if (!options.dos_folder.empty()) r.ctx().insert_or_assign(read_fx_list(options.dos_folder, fx_letter(level.map.terrain)));
  world.fx_detail = std::clamp(options.detail, 0, 3);
  // Seeding comes before the spawning and the mission start, so that their draws follow from the
  // given seed.
  seed_dos_streams(world, options.seed);

  const LevelSpawn spawned = spawn_level(world, level, options.bank, options.extra_squads, out);

  // The trace file is attached only for the mission start's draws and detached right after it;
  // draws made while spawning are not written.
  world.trace_file = options.trace;
  DosMissionInitInputs inputs;
  inputs.map = &level.map;
  inputs.territories = level.territories;
  inputs.animal_huts = spawned.huts;
  inputs.decor_phases = spawned.decor;
  out.animals = dos_mission_init_random(world, inputs);
  world.trace_file = nullptr;
  r.ctx().insert_or_assign(DosFortWarning{});
  r.ctx().insert_or_assign(UnitSpeechClock{});
  collect_dos_random_sites(world);
  init_actor_map_cells(world);

  spawn_zones(world, level, out);
  spawn_bridges(world, level, out);
  spawn_rocks(world, level, out);
  // Runs after spawn_bridges, so the bridges that start in state 2 are already there.
  run_bridge_collapse_pass(world);
  return out;
}

// Builds a small match without a level: no ground is laid and no random streams are seeded here.
// The units come from a table, each with a goal to walk to.
HeadlessMatch start_demo_match(World& world, DSprites* bank) {
  HeadlessMatch out;
  constexpr int kTerrain = 0;  // the placeholder map is desert
  struct BuildingRow {
    int kind, team, x, y;
  };
  static constexpr BuildingRow kBuildings[] = {{2, 1, 4, 4}, {3, 1, 12, 4},  {4, 2, 20, 4},
                                               {5, 2, 28, 4}, {0, 1, 4, 12}, {1, 2, 20, 24}};
  Registry& r = world.registry;
  set_match_tables(world, {}, nullptr, bank);
  r.ctx().insert_or_assign(match_settings_from_config());
  for (const BuildingRow& b : kBuildings) {
    const Entity e = spawn_building(world, nullptr, b.kind, kTerrain, b.x, b.y, b.team);
    if (e == kNullEntity) continue;
    r.get<Building>(e).level = kTerrain;
    // Only the two factories get a build clock; the forts in the table are left without one.
    if (b.kind == 4 || b.kind == 5) r.emplace_or_replace<Production>(e);
  }
  struct UnitRow {
    bool vehicle;
    int team, x, y, goal_x, goal_y;
  };
  // Start positions are in tiles but goals in pixels: the first vehicle starts at tile (6, 18) and
  // heads for 576, 288, which is tile (36, 18).
  static constexpr UnitRow kUnits[] = {{true, 1, 6, 18, 576, 288},  {true, 2, 36, 21, 96, 336},
                                       {false, 1, 8, 18, 640, 288}, {false, 2, 40, 30, 128, 480},
                                       {false, 3, 25, 9, 400, 640}};
  for (const UnitRow& u : kUnits) {
    const Entity e = u.vehicle ? spawn_vehicle(world, bank, 0, u.team, u.x, u.y, 2)
                               : spawn_robot(world, bank, 0, u.team, u.x, u.y, 2);
    if (e == kNullEntity) continue;
    ++out.spawned_units;
    // Not every spawned unit has to come with a Waypoint, so a missing one is added before the
    // goal is written.
    if (!r.all_of<Waypoint>(e)) r.emplace<Waypoint>(e);
    Waypoint& w = r.get<Waypoint>(e);
    w.x = u.goal_x;
    w.y = u.goal_y;
    w.active = 1;
  }
  run_bridge_collapse_pass(world);
  return out;
}

}  // namespace vorn
