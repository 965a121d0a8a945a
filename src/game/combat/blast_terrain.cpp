/*
 * Turns a blast at a tile into at most one kind of terrain hit. The step function looks at the
 * tile and its four neighbours, first for a rock column or a bridge, then for a road or open
 * ground, and stops at the first match. Rocks and bridges lose health and a follow-up pass handles
 * their collapse, while craters replace the tile picture and class through set_tile_terrain.
 * Whether ground can take a crater depends on its current picture, looked up in a table per
 * terrain set. Classes are read from the world's map bytes and pictures from DosRockTerrain in the
 * registry context, so both must describe the same map. Crater variants come from the world's
 * random sequence, which makes the order and number of draws part of the behaviour.
 */
#include "game/combat/blast_terrain.hpp"

#include <algorithm>
#include <array>

#include "game/combat/structure_seams.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/movement/tile_terrain.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Tile numbers use this row length whatever the map width is. The shift by 7 in row_of and the
// literal 127, 128 and 129 offsets below depend on it.
constexpr std::int32_t kSide = 128;
constexpr std::uint32_t kSmallCraterSite = 0x7AD1B;
constexpr std::uint32_t kBigCraterSite = 0x7AF36;
constexpr std::uint32_t kRoadCraterSite = 0x7ACA4;
constexpr std::uint8_t kCraterClass = 22;
constexpr std::uint8_t kRoadClass = 7;
constexpr std::uint8_t kBridgeClass = 23;
constexpr std::uint8_t kColumnBodyClass = 18;

struct KindRange {
  int first;
  int last;
  std::uint8_t kind;
};

using GroundKindTable = std::array<std::array<std::uint8_t, 512>, 5>;

// Built at compile time. Pictures outside the listed ranges keep 255, which refuses craters.
// Ranges are inclusive and use the folded index of crater_ground_kind, not the raw picture number.
constexpr GroundKindTable make_ground_kinds() {
  GroundKindTable table{};
  for (auto& set : table) set.fill(255);
  constexpr KindRange desert[] = {{35, 36, 2},   {55, 56, 2},   {75, 76, 2},   {85, 85, 0},   {105, 105, 0},
                                  {120, 122, 0}, {125, 125, 0}, {135, 135, 2}, {167, 169, 2}, {186, 186, 2},
                                  {206, 206, 2}, {220, 221, 2}, {395, 398, 0}, {415, 416, 2}, {460, 463, 0}};
  constexpr KindRange volcanic[] = {{6, 7, 0},     {26, 27, 0},   {62, 63, 2},   {82, 83, 2},   {119, 119, 2},
                                    {139, 139, 2}, {194, 194, 0}, {207, 211, 0}, {228, 231, 0}, {360, 361, 0},
                                    {363, 365, 0}, {380, 381, 0}, {383, 387, 0}, {420, 423, 0}, {424, 425, 2}};
  constexpr KindRange arctic[] = {{7, 9, 1},    {27, 28, 1},   {33, 33, 0},   {47, 50, 0},   {52, 52, 0},   {67, 70, 0},
                                  {72, 72, 0},  {87, 92, 0},   {107, 109, 0}, {160, 163, 2}, {280, 283, 0}, {300, 303, 1}};
  constexpr KindRange jungle[] = {{0, 3, 0},     {18, 19, 1},   {20, 23, 0},   {37, 39, 2},   {58, 59, 2},
                                  {78, 79, 2},   {95, 96, 1},   {115, 116, 1}, {171, 172, 0}, {191, 192, 0},
                                  {340, 340, 0}, {360, 360, 0}, {424, 424, 0}, {464, 465, 2}, {466, 467, 1}};
  constexpr KindRange city[] = {{4, 5, 0},     {6, 8, 1},     {24, 25, 0},   {26, 28, 1},   {50, 53, 0},
                                {54, 57, 1},   {58, 59, 2},   {211, 213, 0}, {232, 233, 0}, {264, 265, 2},
                                {284, 285, 2}, {366, 369, 1}, {388, 389, 1}, {450, 451, 0}, {470, 471, 0}};
  auto fill = [&table](int set, const auto& ranges) {
    for (const KindRange& r : ranges)
      for (int i = r.first; i <= r.last; ++i) table[set][i] = r.kind;
  };
  fill(0, desert);
  fill(1, volcanic);
  fill(2, arctic);
  fill(3, jungle);
  fill(4, city);
  return table;
}

constexpr GroundKindTable kGroundKinds = make_ground_kinds();

// Columns: desert, volcanic, arctic, jungle, city.
constexpr std::uint16_t kCraterPictures[36][5] = {
    {0x809B, 0x80B4, 0x8028, 0x80E4, 0x0032}, {0x809C, 0x80B5, 0x8029, 0x80E5, 0x0033},
    {0x809D, 0x80B6, 0x802A, 0x80E6, 0x0034}, {0x809E, 0x80B7, 0x802B, 0x80E7, 0x0035},
    {0x809B, 0x80B4, 0x8028, 0x80E4, 0x0032}, {0x809C, 0x80B5, 0x8029, 0x80E5, 0x0033},
    {0x809D, 0x80B6, 0x802A, 0x80E6, 0x0034}, {0x809E, 0x80B7, 0x802B, 0x80E7, 0x0035},
    {0x809B, 0x80B4, 0x803C, 0x80E2, 0x0036}, {0x809C, 0x80B5, 0x803D, 0x80E3, 0x0037},
    {0x809D, 0x80B6, 0x803E, 0x80E2, 0x0038}, {0x809E, 0x80B7, 0x803F, 0x80E3, 0x0039},
    {0x809B, 0x80B4, 0x803C, 0x80E2, 0x0036}, {0x809C, 0x80B5, 0x803D, 0x80E3, 0x0037},
    {0x809D, 0x80B6, 0x803E, 0x80E2, 0x0038}, {0x809E, 0x80B7, 0x803F, 0x80E3, 0x0039},
    {0x80AF, 0x80B8, 0x8031, 0x80E0, 0x003A}, {0x80B0, 0x80B9, 0x8031, 0x80E0, 0x003B},
    {0x80AF, 0x80B8, 0x8080, 0x80E1, 0x003A}, {0x80B0, 0x80B9, 0x8080, 0x80E1, 0x003B},
    {0x80C3, 0x80AD, 0x00D0, 0x80D8, 0x000A}, {0x80C4, 0x80AE, 0x00D1, 0x80D9, 0x000B},
    {0x80D7, 0x80C1, 0x00E4, 0x80EA, 0x001E}, {0x80D8, 0x80C2, 0x00E5, 0x80EB, 0x001F},
    {0x80C5, 0x80AF, 0x00D2, 0x80DA, 0x000C}, {0x80C6, 0x80B0, 0x00D3, 0x80DB, 0x000D},
    {0x80D9, 0x80C3, 0x00E6, 0x80EC, 0x0020}, {0x80DA, 0x80C4, 0x00E7, 0x80ED, 0x0021},
    {0x80C3, 0x80AD, 0x00D4, 0x008A, 0x000E}, {0x80C4, 0x80AE, 0x00D5, 0x008B, 0x000F},
    {0x80D7, 0x80C1, 0x00E8, 0x009E, 0x0022}, {0x80D8, 0x80C2, 0x00E9, 0x009F, 0x0023},
    {0x80C5, 0x80AF, 0x80C6, 0x00B2, 0x0010}, {0x80C6, 0x80B0, 0x80C7, 0x00B3, 0x0011},
    {0x80D9, 0x80C3, 0x80DA, 0x00C6, 0x0024}, {0x80DA, 0x80C4, 0x80DB, 0x00C7, 0x0025},
};

// Any set number from 5 up uses the jungle column, so the tables are never indexed past their five
// sets.
std::uint32_t set_of(std::uint32_t terrain_set) { return terrain_set >= 5 ? 3 : terrain_set; }

std::int32_t column_of(std::int32_t tile) { return tile & (kSide - 1); }
// The shift keeps the sign: tile -1 becomes row -1, column 127, which the bounds checks then
// reject.
std::int32_t row_of(std::int32_t tile) { return tile >> 7; }

bool on_map(const World& world, std::int32_t column, std::int32_t row) {
  return column >= 0 && row >= 0 && static_cast<std::uint32_t>(column) < world.dos_map_width &&
         static_cast<std::uint32_t>(row) < world.dos_map_height;
}

// The class of an on-map tile; callers test on_map first.
std::uint8_t class_at(const World& world, std::int32_t column, std::int32_t row) {
  const std::size_t at = static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column);
  // A map byte array shorter than width x height gives 0xFF, which no 7-bit class can equal.
  return at < world.dos_map.size() ? static_cast<std::uint8_t>(world.dos_map[at] & 0x7F) : 0xFF;
}

// The tile picture number of a tile of the rock terrain; 0 outside the 128 x 128 layers.
std::uint16_t picture_at(const DosRockTerrain& rock, std::int32_t column, std::int32_t row) {
  if (column < 0 || row < 0 || column >= kSide || row >= kSide) return 0;
  const auto at = static_cast<std::size_t>(row * kSide + column);
  if (at >= rock.tile_layer.size() || at >= rock.class_layer.size()) return 0;
  // The top bit of the class byte is bit 15 of the picture: class byte 0x96 with tile byte 0x9B
  // gives 0x809B.
  return static_cast<std::uint16_t>((rock.class_layer[at] & 0x80) << 8 | rock.tile_layer[at]);
}

std::uint16_t picture_of_tile(const DosRockTerrain& rock, std::int32_t tile) {
  return picture_at(rock, column_of(tile), row_of(tile));
}

// Compares with entries 0..15 only, so kind-2 and big craters do not count towards a merge. The 0
// that picture_at returns off the map is not in the table either.
bool is_small_crater(std::uint32_t set, std::uint16_t picture) {
  for (int i = 0; i < 16; ++i)
    if (kCraterPictures[i][set] == picture) return true;
  return false;
}

bool is_body(const World& world, std::int32_t column, std::int32_t row) {
  return on_map(world, column, row) && class_at(world, column, row) == kColumnBodyClass;
}

// Damages the first living bridge whose footprint covers the tile, using the full damage value.
// The collapse pass runs even if no bridge matched.
void hit_bridge(World& world, std::int32_t column, std::int32_t row, std::int32_t damage) {
  Registry& r = world.registry;
  for (const Entity e : r.view<BridgeState, TileFootprint, Health>(exclude<Dying>)) {
    const TileFootprint& f = r.get<TileFootprint>(e);
    Health& health = r.get<Health>(e);
    const bool covers = f.tile_x <= column && column < f.tile_x + f.w && f.tile_y <= row && row < f.tile_y + f.h;
    if (!covers || health.current < 1) continue;
    health.current -= damage;
    break;
  }
  run_bridge_collapse_pass(world);
}

// The row just above the body of the column holding (column, row), -1 when the body reaches the top.
std::int32_t rock_anchor_row(const World& world, std::int32_t column, std::int32_t row) {
  // A tile with no column body on it or directly below is its own anchor.
  if (!is_body(world, column, row) && !is_body(world, column, row + 1)) return row;
  const std::int32_t last_row = std::min<std::int32_t>(kSide - 1, static_cast<std::int32_t>(world.dos_map_height) - 1);
  std::int32_t end = row;
  // Walks down to the lowest body tile, then back up to the first tile that is not body. With body
  // in rows 10 to 12, a hit on row 9, 11 or 12 gives 9.
  for (std::int32_t y = row + 1; y <= last_row && is_body(world, column, y); ++y) end = y;
  for (std::int32_t y = end - 1; y >= 0; --y)
    if (!is_body(world, column, y)) return y;
  return -1;
}

// A rock is stored under its anchor tile, so a hit anywhere on the column has to be translated to
// that row before the lookup.
void hit_rock(World& world, std::int32_t column, std::int32_t row, std::int32_t damage, bool silent) {
  const std::int32_t anchor = rock_anchor_row(world, column, row);
  Registry& r = world.registry;
  if (anchor >= 0) {
    for (const Entity e : r.view<Rock, Health>()) {
      const Rock& rock = r.get<Rock>(e);
      Health& health = r.get<Health>(e);
      if (rock.record < 0 || health.current < 1 || rock.tile_x != column || rock.tile_y != anchor) continue;
      // Rock health is a byte in the original: a hit past zero wraps, and any wrap above 127 is 0.
      const std::uint32_t v = static_cast<std::uint32_t>(health.current - damage - 1) & 0xFF;
      // Subtracting 1 first and adding it back makes exactly zero fall into the wrapped range.
      // Health 20 with damage 5 gives 14, stored as 15; with damage 20 it gives 255, stored as 0.
      health.current = v < 128 ? static_cast<std::int32_t>(v) + 1 : 0;
      break;
    }
  }
  // Runs after the health change so that a rock brought to zero is handled within the same blast.
  run_rock_destruction_pass(world, silent);
}

}  // namespace

std::int32_t dos_map_class(const World& world, std::int32_t column, std::int32_t row) {
  if (is_native_mode(world) || !on_map(world, column, row)) return 127;
  const std::uint8_t c = class_at(world, column, row);
  // Turns the internal 0xFF into the same 127 that callers get for a tile off the map.
  return c == 0xFF ? 127 : c;
}

std::uint8_t crater_ground_kind(std::uint32_t terrain_set, std::uint16_t picture) {
  // Folds the picture into one index: the low byte, plus 240 if bit 15 is set. Picture 0x809B
  // gives 155 + 240 = 395, which is kind 0 in the desert set. The largest result, 495, fits the
  // 512 entries.
  const std::size_t index = ((picture & 0x8000) != 0 ? 240u : 0u) + (picture & 0xFFu);
  return kGroundKinds[set_of(terrain_set)][index];
}

// The entry is not checked; callers must keep it within 0..35.
std::uint16_t crater_picture(std::uint32_t terrain_set, int entry) { return kCraterPictures[entry][set_of(terrain_set)]; }

// Works in two stages: cut a small crater if the ground allows it, then try to merge it with its
// neighbours. A tile that is already a small crater skips the first stage and can still merge.
void blast_ground_crater(World& world, std::int32_t column, std::int32_t row) {
  auto* rock = world.registry.ctx().find<DosRockTerrain>();
  if (rock == nullptr) return;
  const std::uint32_t set = set_of(rock->terrain_set);
  const std::int32_t t = row * kSide + column;
  std::uint16_t picture = picture_at(*rock, column, row);
  // Taken before the tile changes. The merge below uses this kind, since the new crater picture
  // may have a different kind or none.
  const std::uint8_t kind = crater_ground_kind(set, picture);

  // The kind test also rejects 255. A refused tile draws no random number.
  if (!is_small_crater(set, picture) && t >= 1 && t <= 16384 && kind <= 2) {
    const std::uint16_t r1 = dos_rng_next(world, kSmallCraterSite);
    // Kinds 0 and 1 have eight variants each and kind 2 has four. Kind 1 with a random 5 gives
    // entry 13; kind 2 with a random 3 gives 19.
    const int entry = kind < 2 ? ((r1 & 7) | (kind << 3)) : (16 | (r1 & 3));
    set_tile_terrain(world, *rock, column, row, crater_picture(set, entry), kCraterClass);
    spawn_crater_debris(world, column, row);
  }

  // Read again because the tile may have just become a crater. A kind-2 crater is not a small one,
  // so it ends here.
  picture = picture_at(*rock, column, row);
  if (!is_small_crater(set, picture)) return;
  struct Block {
    std::int32_t neighbours[3];
    std::int32_t top_left;
  };
  // The four 2 x 2 blocks that contain t, in the order up-right, down-right, down-left, up-left.
  // Each lists the three other tiles and the block's top left tile; the order decides which block
  // wins when several are complete.
  const Block blocks[4] = {{{t + 1, t - 127, t - 128}, t - 128},
                           {{t + 128, t + 129, t + 1}, t},
                           {{t + 128, t + 127, t - 1}, t - 1},
                           {{t - 1, t - 128, t - 129}, t - 129}};
  for (const Block& block : blocks) {
    bool all = true;
    for (std::int32_t n : block.neighbours) all = all && is_small_crater(set, picture_of_tile(*rock, n));
    if (!all) continue;
    // Only the first matching block merges, and only ground kinds 0 and 1 have big craters.
    if (kind > 1) return;
    const std::uint16_t r2 = dos_rng_next(world, kBigCraterSite);
    // Each kind has two big craters of four pictures: kind 0 starts at 20 or 24, kind 1 at 28 or
    // 32. The four pictures are then laid out left to right, top row first.
    const int base = 20 + 8 * kind + 4 * (r2 & 1);
    const std::int32_t tl = block.top_left;
    const std::int32_t tiles[4] = {tl, tl + 1, tl + 128, tl + 129};
    for (int i = 0; i < 4; ++i) {
      const std::int32_t c = column_of(tiles[i]);
      const std::int32_t rw = row_of(tiles[i]);
      // The crater bits are added to the class already there, so a tile of class 22 stays 22.
      const std::uint8_t cls = on_map(world, c, rw) ? static_cast<std::uint8_t>(class_at(world, c, rw) | kCraterClass)
                                                    : kCraterClass;
      set_tile_terrain(world, *rock, c, rw, crater_picture(set, base + i), cls);
      spawn_crater_debris(world, column_of(tl), row_of(tl));
    }
    return;
  }
}

// Touches only kind-2 pictures; a road tile with another picture stays as it is.
void blast_crater(World& world, std::int32_t column, std::int32_t row) {
  auto* rock = world.registry.ctx().find<DosRockTerrain>();
  if (rock == nullptr) return;
  const std::uint32_t set = set_of(rock->terrain_set);
  const std::uint16_t picture = picture_at(*rock, column, row);
  if (crater_ground_kind(set, picture) != 2) return;
  // Crater pictures can themselves be of kind 2, such as 0x80AF in the desert set, so the kind
  // test alone would let them be cut again.
  if ((picture & 0x8000) != 0) {
    for (int i = 16; i < 20; ++i)
      if (crater_picture(set, i) == picture) return;
  }
  const std::uint16_t r = dos_rng_next(world, kRoadCraterSite);
  // Keeps the road class, unlike a ground crater, so the tile still counts as road for whatever
  // reads the class.
  set_tile_terrain(world, *rock, column, row, crater_picture(set, 16 | (r & 3)), kRoadClass);
  spawn_crater_debris(world, column, row);
}

// The damage matters only for rocks and bridges; a crater is the same for any blast strength.
std::int32_t blast_terrain_step(World& world, std::int32_t tile, std::int32_t damage, bool silent) {
  if (is_native_mode(world)) return tile;
  // Own tile, left, right, up, down. For tile 300 (row 2, column 44) these are 300, 299, 301, 172
  // and 428.
  const std::int32_t probe[5] = {tile, tile - 1, tile + 1, tile - 128, tile + 128};
  // This pass finishes before any crater is considered, so a rock or bridge beside the blast takes
  // the hit even when the blast tile itself is road or open ground.
  for (std::int32_t n : probe) {
    const std::int32_t c = column_of(n);
    const std::int32_t r = row_of(n);
    if (!on_map(world, c, r)) continue;
    const std::uint8_t cls = class_at(world, c, r);
    if (is_rock_column_class(cls)) {
      hit_rock(world, c, r, damage, silent);
      return n;
    }
    if (cls == kBridgeClass) {
      hit_bridge(world, c, r, damage);
      return n;
    }
  }
  // Here the right neighbour comes before the left one.
  const std::int32_t crater_probe[5] = {tile, tile + 1, tile - 1, tile - 128, tile + 128};
  // The first road or open tile settles the step, even if its picture then refuses a crater; the
  // remaining neighbours are not tried.
  for (std::int32_t n : crater_probe) {
    const std::int32_t c = column_of(n);
    const std::int32_t r = row_of(n);
    if (!on_map(world, c, r)) continue;
    const std::uint8_t cls = class_at(world, c, r);
    if (cls == kRoadClass) {
      blast_crater(world, c, r);
      return n;
    }
    if (cls == 0) {
      blast_ground_crater(world, c, r);
      return n;
    }
  }
  return tile + 128;
}

}  // namespace vorn
