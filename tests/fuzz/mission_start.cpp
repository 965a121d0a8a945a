// The mission start over arbitrary level bytes: tile animation records, terrain grids, territory
// rectangles, animal huts and unit positions from the input. No crash, no read outside a grid, and
// every entry, slot and site stays within its bounds. Then the level's bridges, area records, rock
// count and rock records from the input: the bridge pass and one rock destruction run over them.
// Last, the same map with forts, buildings, objects, start groups, zones, bridges and state records
// from the input goes through the headless match start and 200 simulation steps.
// fuzz-links: vorn_game
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dos/level/dos_map.hpp"
#include "dos/level/level_tables.hpp"
#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/mission/mission_start.hpp"
#include "game/simulation/headless_match.hpp"
#include "game/simulation/sim_step.hpp"
#include "game/spawn/spawners.hpp"
#include "game/terrain/bridge_collapse.hpp"
#include "game/terrain/rock_destruction.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/world.hpp"

using namespace vorn;

namespace {

// Turns one fuzz input into two worlds and drives the game's start-up and terrain code over both.
// The entry point builds a map and a World by hand, spawns units, runs the mission start passes
// and aborts if a list exceeds its limit. The same world then goes to run_terrain_passes, while
// the map and rectangles move into run_match, which starts a fresh World. One Reader is passed by
// reference through all stages, so what a byte means depends on how many were read before it. Once
// the input is used up it yields zeros, and the later stages still run.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t u8() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | static_cast<std::uint32_t>(u16()) << 16; }
};

// Bridges over area records, then one rock with its record, all as a damaged level may hold them.
void run_terrain_passes(World& world, Reader& in) {
  Registry& r = world.registry;
  for (int i = 0; i < 4; ++i) {
    // The remainder keeps the index inside the table. Two draws may name the same record, and then
    // the later one wins.
    DosStateRecord& rec = world.state_records[in.u8() % world.state_records.size()];
    rec.word_0 = in.u32();
    rec.word_2 = in.u32();
    rec.word_4 = in.u32();
    rec.word_6 = in.u32();
  }
  const int bridges = in.u8() % 4;
  for (int i = 0; i < bridges; ++i) {
    const Entity b = r.create();
    r.emplace<Building>(b, Building{static_cast<std::uint8_t>(6 + (in.u8() & 1))});
    // Short sides keep the deck sprites few; the origin may lie anywhere, on the map or not.
    r.emplace<TileFootprint>(b, TileFootprint{in.u16(), in.u16(), static_cast<std::uint16_t>(in.u8() % 40),
                                              static_cast<std::uint16_t>(in.u8() % 40)});
    // The maximum is read before the current value. Both are unchecked signed words, so health may
    // be negative or above its maximum.
    const auto max = static_cast<std::int16_t>(in.u16());
    r.emplace<Health>(b, Health{static_cast<std::int16_t>(in.u16()), max});
    BridgeState state;
    state.silent = in.u8() & 1;
    r.emplace<BridgeState>(b, state);
  }
  run_bridge_collapse_pass(world);
  // New health between the two passes lets a bridge cross zero in either direction, so the second
  // pass meets state left behind by the first.
  for (const Entity b : r.view<BridgeState, Health>()) r.get<Health>(b).current = static_cast<std::int16_t>(in.u16());
  run_bridge_collapse_pass(world);

  DosRockTerrain& terrain = r.ctx().contains<DosRockTerrain>() ? r.ctx().get<DosRockTerrain>()
                                                                : r.ctx().emplace<DosRockTerrain>();
  // Nothing ties this count to kDosRockRecordCount, so the pass may meet a count far larger than
  // the table.
  terrain.record_count = in.u32();
  for (std::uint16_t& tile : terrain.rubble_tiles) tile = in.u16();
  for (int i = 0; i < 3; ++i) {
    DosRockRecord& rec = terrain.rock_records[in.u8() % kDosRockRecordCount];
    rec.x = in.u16();
    rec.y = in.u16();
    rec.height = in.u8();
    // The right side of an assignment is evaluated first, so each value byte precedes its index
    // byte in the input.
    for (int n = 0; n < 8; ++n) rec.coverage[in.u8() % rec.coverage.size()] = in.u8();
  }
  const Entity rock = r.create();
  Rock record;
  record.tile_x = in.u16();
  record.tile_y = in.u16();
  // Goes in unreduced, so it can be negative or match no record at all.
  record.record = static_cast<std::int32_t>(in.u32());
  r.emplace<Rock>(rock, record);
  // Zero health makes the rock due for destruction in the very next pass, which the validity check
  // after that pass relies on.
  r.emplace<Health>(rock, Health{0, 100});
  run_rock_destruction_pass(world, (in.u8() & 1) != 0);
  if (r.valid(rock)) std::abort();
}

// A level of the map and records read from the input, started as a match and run for 200 steps.
void run_match(DosMap map, std::vector<DosTerritoryRecord> territories, int detail, Reader& in) {
  DosLevel level;
  level.map = std::move(map);
  // Always two digits, LEVEL10 to LEVEL99: a byte of 95 leaves 5 and gives LEVEL15.
  level.name = "LEVEL" + std::to_string(10 + in.u8() % 90);
  level.map.terrain = static_cast<std::uint8_t>(in.u8() % 6);
  level.build_rate = static_cast<std::int16_t>(in.u16());
  level.squad_cap = static_cast<std::int16_t>(in.u16());
  for (int i = in.u8() % 8; i > 0; --i) {
    DosStateRecord rec;
    rec.word_0 = in.u32();
    rec.word_2 = in.u32();
    rec.word_4 = in.u32();
    rec.word_6 = in.u32();
    rec.word_8 = in.u16();
    level.map.initial_state.push_back(rec);
  }
  for (int i = in.u8() % 6; i > 0; --i)
    level.map.forts.push_back({static_cast<std::int16_t>(in.u16()), static_cast<std::int16_t>(in.u16()), in.u8()});
  // Braced initialisers evaluate left to right, so the fields are read in the order written. Call
  // parentheses would not promise that.
  for (int i = in.u8() % 8; i > 0; --i)
    level.buildings.push_back({in.u16(), in.u16(), in.u8(), in.u8(), in.u16(), in.u16(), in.u32()});
  for (int i = in.u8() % 16; i > 0; --i) level.objects.push_back({in.u16(), in.u16(), in.u8(), in.u8(), in.u32()});
  for (int i = in.u8() % 12; i > 0; --i) level.start_groups.push_back({in.u16(), in.u16(), in.u8(), in.u8(), in.u8(), in.u32()});
  // The rectangles and slots were filled by the entry point; only the flag positions are still to
  // be read.
  for (DosTerritoryRecord& t : territories) {
    t.flag_x = in.u8();
    t.flag_y = in.u8();
  }
  level.territories = std::move(territories);
  // Unlike the bridges in run_terrain_passes, these keep their full 16-bit sides.
  for (int i = in.u8() % 4; i > 0; --i) {
    DosBridgeRecord b;
    b.x0 = in.u16();
    b.y0 = in.u16();
    b.w = in.u16();
    b.h = in.u16();
    b.word_10 = static_cast<std::int16_t>(in.u16());
    b.word_8 = static_cast<std::int16_t>(in.u16());
    b.flag = in.u8();
    level.bridges.push_back(b);
  }
  level.loaded = true;

  World world;
  HeadlessMatchOptions options;
  // Taking the seed from the input lets a failing input replay the same match.
  options.seed = in.u32();
  options.detail = detail;
  SimStepContext context;
  context.terrain_set = start_headless_match(world, level, options).terrain_set;
  // Read after the match start, so the check below counts the passes of the steps alone, whatever
  // value the start left. The unsigned difference also holds if the counter wraps.
  const std::uint32_t first = world.dos_pass;
  for (int i = 0; i < 200; ++i) run_simulation_step(world, kDosStepSeconds, context);
  if (world.dos_pass - first != 200) std::abort();  // one DOS pass per step, whatever the level
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The header below takes exactly eight bytes, so its fields come from real input and not from
  // the reader's zeros.
  if (size < 8) return 0;
  Reader in{data, size};
  // Sizes run from 1 to 128, and 128 is also the row length of the DOS grids: a byte of 200 leaves
  // 72 and gives 73.
  const int w = 1 + in.u8() % 128;
  const int h = 1 + in.u8() % 128;
  const int detail = in.u8() % 5;
  // The remainder keeps the sign, so the index runs from -7 to 7: byte 0xFD is -3 and stays -3.
  const int terrain_index = static_cast<std::int8_t>(in.u8()) % 8;
  const int territories = in.u8() % 8;
  const int huts = in.u8() % 12;
  const int units = in.u8() % 12;
  const std::uint8_t fill = in.u8();

  DosMap map;
  map.width = static_cast<std::uint16_t>(w);
  map.height = static_cast<std::uint16_t>(h);
  for (std::uint8_t& b : map.tile_animations) b = in.u8();
  map.tile_grid.assign(kDosMapGridBytes, fill);
  // The product is cut to eight bits: a fill of 100 gives 700, stored as 188.
  map.class_grid.assign(kDosMapGridBytes, static_cast<std::uint8_t>(fill * 7));
  // Sparse grid bytes: position then tile and class.
  for (int i = 0; i < 64 && in.size >= 4; ++i) {
    // The position covers the whole grid, so a change may land outside the w by h part that the
    // map uses.
    const std::size_t at = in.u16() % kDosMapGridBytes;
    map.tile_grid[at] = in.u8();
    map.class_grid[at] = in.u8();
  }
  for (int i = 0; i < 4; ++i) map.rock_tiles.push_back({static_cast<std::int16_t>(in.u8()), static_cast<std::int16_t>(in.u8()), 0});

  std::vector<DosTerritoryRecord> rects;
  for (int i = 0; i < territories; ++i) {
    DosTerritoryRecord t;
    // Corners are neither sorted nor clipped: left may exceed right, and an edge may lie off the
    // map.
    t.left = in.u8();
    t.top = in.u8();
    t.right = in.u8();
    t.bottom = in.u8();
    t.slot = in.u8();
    rects.push_back(t);
  }
  std::vector<AnimalHut> hut_list;
  for (int i = 0; i < huts; ++i) {
    hut_list.push_back({static_cast<std::int16_t>(in.u16()), static_cast<std::int16_t>(in.u16()),
                        static_cast<std::int8_t>(in.u8())});
  }

  World world;
  world.fx_detail = detail;
  world.terrain_index = terrain_index;
  world.dos_map_width = static_cast<std::uint32_t>(w);
  world.dos_map_height = static_cast<std::uint32_t>(h);
  world.dos_map.assign(static_cast<std::size_t>(w) * h, 0);
  // The world's map is packed at w cells per row while the class grid keeps 128. With w = 10, cell
  // (3, 2) goes from index 259 to index 23. The mask drops the top bit of the class.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      world.dos_map[static_cast<std::size_t>(y) * w + x] = map.class_grid[static_cast<std::size_t>(y) * 128 + x] & 0x7F;
  for (NavGrid* grid : {&world.nav_grid, &world.nav_grid_rock}) {
    grid->width = static_cast<std::uint16_t>(w);
    grid->height = static_cast<std::uint16_t>(h);
    grid->cost.assign(static_cast<std::size_t>(w) * h, kNavOpen);
    grid->road_depth.assign(static_cast<std::size_t>(w) * h, 0);
  }
  std::vector<Entity> robots;
  for (int i = 0; i < units; ++i) {
    // One byte picks the sort of unit, its variant and, for vehicles and cannons, the last
    // argument: 9 spawns a vehicle with variant 2 and last argument 1.
    const int kind = in.u8();
    const int team = in.u8() % 9;
    // Signed tiles from -128 to 127, so units may be placed off the map on any side.
    const int tx = static_cast<std::int8_t>(in.u8());
    const int ty = static_cast<std::int8_t>(in.u8());
    switch (kind % 4) {
      case 0: robots.push_back(spawn_robot_group(world, nullptr, kind / 4 % 8, team, tx, ty)); break;
      case 1: spawn_vehicle(world, nullptr, kind / 4 % 9, team, tx, ty, kind & 7); break;
      case 2: spawn_cannon(world, nullptr, kind / 4 % 6, team, tx, ty, kind & 7); break;
      default: spawn_building(world, nullptr, kind / 4 % 10, 0, tx, ty, team); break;
    }
  }

  DosMissionInitInputs inputs;
  // Only a pointer is kept, so the map must stay in place while the start uses it; it is moved
  // away in the last call of this function.
  inputs.map = &map;
  inputs.territories = rects;
  inputs.animal_huts = hut_list;
  dos_mission_init_random(world, inputs);
  collect_dos_random_sites(world);
  init_actor_map_cells(world);
  // The flock record may be absent, hence the lookup by pointer. The flag is set before the loop
  // so that every flock start below sees it.
  if (auto* flock = world.registry.ctx().find<DosBirdFlock>()) flock->full_bank = 1;
  for (const Entity e : robots) start_bird_flock(world, e);

  if (world.registry.ctx().get<DosTileAnimations>().entries.size() > kMaxTileAnimationEntries) std::abort();
  if (world.registry.ctx().get<DosRandomSites>().tiles.size() > kMaxRandomSites) std::abort();
  if (world.registry.storage<Animal>().size() > 100) std::abort();

  run_terrain_passes(world, in);
  run_match(std::move(map), std::move(rects), detail, in);
  return 0;
}
