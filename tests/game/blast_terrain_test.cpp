// The ground a blast changes: the one tile-change operation (layers, change list, DOS map, both nav
// grids), the rock and bridge hits, and the small, big and road craters with their draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/blast_terrain.hpp"
#include "game/dos_world_support.hpp"
#include "game/movement/tile_terrain.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kDesert = 0;

std::uint8_t map_class(const World& w, int c, int r) { return w.dos_map[static_cast<std::size_t>(r) * w.dos_map_width + c] & 0x7F; }
std::int16_t cost(const NavGrid& g, int c, int r) { return g.cost_at(c, r); }

// A 128 x 128 world of one class with a rock-terrain record whose every tile shows `picture`.
DosRockTerrain& make_ground(World& w, std::uint8_t cls, std::uint16_t picture, std::uint32_t set = kDesert) {
  test::make_dos_world(w, 128, 128, cls);
  DosRockTerrain& rock = w.registry.ctx().emplace<DosRockTerrain>();
  rock.terrain_set = set;
  rock.tile_layer.assign(128 * 128, static_cast<std::uint8_t>(picture & 0xFF));
  rock.class_layer.assign(128 * 128, static_cast<std::uint8_t>((picture >> 8 & 0x80) | cls));
  return rock;
}

std::uint16_t picture(const DosRockTerrain& rock, int c, int r) {
  const std::size_t at = static_cast<std::size_t>(r) * 128 + c;
  return static_cast<std::uint16_t>((rock.class_layer[at] & 0x80) << 8 | rock.tile_layer[at]);
}

bool small_crater(std::uint16_t p) {
  for (int i = 0; i < 16; ++i)
    if (crater_picture(kDesert, i) == p) return true;
  return false;
}

TEST(SetTileTerrain, WritesLayersChangeListMapAndBothGrids) {
  World w;
  test::make_dos_world(w, 40, 40, 0);
  DosRockTerrain rock;
  set_tile_terrain(w, rock, 3, 4, 0x8012, 7 | 0x80);
  EXPECT_EQ(rock.tile_layer[4 * 128 + 3], 0x12);
  EXPECT_EQ(rock.class_layer[4 * 128 + 3], 0x80 | 7);
  ASSERT_EQ(rock.changes.size(), 1u);
  EXPECT_EQ(rock.changes[0].column, 3);
  EXPECT_EQ(rock.changes[0].row, 4);
  EXPECT_EQ(rock.changes[0].picture, 0x112);
  EXPECT_EQ(rock.changes[0].terrain_class, 7);
  EXPECT_EQ(map_class(w, 3, 4), 7);
  EXPECT_EQ(cost(w.nav_grid, 3, 4), 46);
  EXPECT_EQ(cost(w.nav_grid_rock, 3, 4), 46);

  set_tile_terrain(w, rock, 3, 4, 0x0020, 9);
  EXPECT_EQ(map_class(w, 3, 4), 9);
  EXPECT_EQ(cost(w.nav_grid, 3, 4), 0);
  EXPECT_EQ(cost(w.nav_grid_rock, 3, 4), 0);
  EXPECT_EQ(rock.class_layer[4 * 128 + 3], 9);
}

TEST(SetTileTerrain, NegativeOrOutsideTilesAreSafe) {
  World w;
  test::make_dos_world(w, 40, 40, 0);
  DosRockTerrain rock;
  const std::vector<std::uint8_t> map = w.dos_map;
  set_tile_terrain(w, rock, -1, 4, 0x8012, 7);
  set_tile_terrain(w, rock, 4, -1, 0x8012, 7);
  EXPECT_TRUE(rock.changes.empty());
  EXPECT_EQ(w.dos_map, map);
  // Inside the layers, outside the 40 x 40 map and grids: only the record changes.
  set_tile_terrain(w, rock, 100, 100, 0x0001, 7);
  EXPECT_EQ(rock.changes.size(), 1u);
  EXPECT_EQ(w.dos_map, map);
  // Beyond the layers too: nothing is written anywhere.
  set_tile_terrain(w, rock, 500, 3, 0x0001, 7);
  EXPECT_EQ(rock.changes.size(), 1u);
}

TEST(BlastTerrain, SmallCraterThenBigCraterMerge) {
  World w;
  // Desert picture 85 is ground kind 0.
  DosRockTerrain& rock = make_ground(w, 0, 85);
  test::TraceCapture trace(w);
  EXPECT_EQ(blast_terrain_step(w, 10 * 128 + 10, 50, false), 10 * 128 + 10);
  const std::uint16_t p = picture(rock, 10, 10);
  EXPECT_TRUE(small_crater(p)) << std::hex << p;
  EXPECT_EQ(map_class(w, 10, 10), 22);
  EXPECT_EQ(cost(w.nav_grid, 10, 10), 100);
  EXPECT_EQ(trace.sites().front(), 0x7AD1Bu);

  // Three small craters around (11, 11): right, below-right, below (block 2 of the merge).
  for (auto [c, r] : {std::pair{12, 11}, std::pair{12, 12}, std::pair{11, 12}}) {
    set_tile_terrain(w, rock, c, r, crater_picture(kDesert, 0), 22);
  }
  const std::size_t before = trace.sites().size();
  blast_terrain_step(w, 11 * 128 + 11, 50, false);
  std::vector<unsigned> sites = trace.sites();
  sites.erase(sites.begin(), sites.begin() + static_cast<long>(before));
  ASSERT_FALSE(sites.empty());
  EXPECT_EQ(sites.front(), 0x7AD1Bu);
  EXPECT_NE(std::find(sites.begin(), sites.end(), 0x7AF36u), sites.end());
  // The 2 x 2 block from (11, 11) shows one of the two kind-0 big craters, in order.
  const std::uint16_t tl = picture(rock, 11, 11);
  const int base = tl == crater_picture(kDesert, 20) ? 20 : 24;
  EXPECT_EQ(tl, crater_picture(kDesert, base));
  EXPECT_EQ(picture(rock, 12, 11), crater_picture(kDesert, base + 1));
  EXPECT_EQ(picture(rock, 11, 12), crater_picture(kDesert, base + 2));
  EXPECT_EQ(picture(rock, 12, 12), crater_picture(kDesert, base + 3));
  EXPECT_EQ(map_class(w, 12, 12), 22);
}

TEST(BlastTerrain, NoCraterWhereTheGroundTakesNone) {
  World w;
  DosRockTerrain& rock = make_ground(w, 0, 1);  // desert picture 1: kind 255
  test::TraceCapture trace(w);
  blast_terrain_step(w, 20 * 128 + 20, 50, false);
  EXPECT_TRUE(rock.changes.empty());
  EXPECT_TRUE(trace.sites().empty());

  // Tile 0 never gets a small crater, even on craterable ground.
  World w0;
  DosRockTerrain& rock0 = make_ground(w0, 0, 85);
  blast_terrain_step(w0, 0, 50, false);
  EXPECT_TRUE(rock0.changes.empty());

  // Without the rock-terrain record nothing happens.
  World w1;
  test::make_dos_world(w1, 128, 128, 0);
  blast_terrain_step(w1, 300, 50, false);
  EXPECT_EQ(map_class(w1, 300 % 128, 300 / 128), 0);
}

TEST(BlastTerrain, RoadCraterOnlyOnce) {
  World w;
  DosRockTerrain& rock = make_ground(w, 7, 35);  // desert picture 35: kind 2
  blast_terrain_step(w, 5 * 128 + 5, 50, false);
  const std::uint16_t p = picture(rock, 5, 5);
  EXPECT_TRUE(p == crater_picture(kDesert, 16) || p == crater_picture(kDesert, 17)) << std::hex << p;
  EXPECT_EQ(map_class(w, 5, 5), 7);
  EXPECT_EQ(cost(w.nav_grid, 5, 5), 46);
  // A road crater picture is ground kind 2 itself: the known road craters are refused.
  const std::size_t changes = rock.changes.size();
  blast_crater(w, 5, 5);
  blast_terrain_step(w, 5 * 128 + 5, 50, false);
  EXPECT_EQ(rock.changes.size(), changes);
}

Entity rock_at(World& w, std::uint16_t c, std::uint16_t r, std::int32_t health) {
  const Entity e = w.registry.create();
  w.registry.emplace<Rock>(e, Rock{c, r, 0});
  w.registry.emplace<Health>(e, Health{health, 100});
  return e;
}

TEST(BlastTerrain, RockHealthWrapsInEightBits) {
  for (auto [damage, expected] : {std::pair{30, 70}, std::pair{150, 0}, std::pair{300, 56}}) {
    World w;
    make_ground(w, 9, 1);
    w.dos_map[10 * 128 + 10] = 3;  // a column foot
    const Entity rock = rock_at(w, 10, 10, 100);
    EXPECT_EQ(blast_terrain_step(w, 10 * 128 + 10, damage, false), 10 * 128 + 10);
    // A rock brought to 0 shatters in the same hit.
    if (expected == 0) {
      EXPECT_FALSE(w.registry.valid(rock)) << damage;
    } else {
      EXPECT_EQ(w.registry.get<Health>(rock).current, expected) << damage;
    }
  }
}

TEST(BlastTerrain, RockBodyHitsTheRockAboveTheColumn) {
  World w;
  make_ground(w, 9, 1);
  for (int r = 5; r <= 8; ++r) w.dos_map[r * 128 + 20] = 18;
  const Entity rock = rock_at(w, 20, 4, 100);
  blast_terrain_step(w, 7 * 128 + 20, 10, false);
  EXPECT_EQ(w.registry.get<Health>(rock).current, 90);
}

TEST(BlastTerrain, ProbeOrders) {
  // Rock probe: left before right. Crater probe: right before left.
  World w;
  make_ground(w, 9, 85);
  w.dos_map[10 * 128 + 9] = 3;
  w.dos_map[10 * 128 + 11] = 3;
  const Entity left = rock_at(w, 9, 10, 100);
  const Entity right = rock_at(w, 11, 10, 100);
  EXPECT_EQ(blast_terrain_step(w, 10 * 128 + 10, 10, false), 10 * 128 + 9);
  EXPECT_EQ(w.registry.get<Health>(left).current, 90);
  EXPECT_EQ(w.registry.get<Health>(right).current, 100);

  World g;
  make_ground(g, 9, 85);
  g.dos_map[10 * 128 + 9] = 0;
  g.dos_map[10 * 128 + 11] = 0;
  EXPECT_EQ(blast_terrain_step(g, 10 * 128 + 10, 10, false), 10 * 128 + 11);
  // Nothing matched: it settles on the tile below.
  World n;
  make_ground(n, 9, 85);
  EXPECT_EQ(blast_terrain_step(n, 10 * 128 + 10, 10, false), 11 * 128 + 10);
}

TEST(BlastTerrain, ColumnZeroLooksAtTheRowAbove) {
  World w;
  make_ground(w, 9, 1);
  w.dos_map[4 * 128 + 127] = 3;
  const Entity rock = rock_at(w, 127, 4, 100);
  EXPECT_EQ(blast_terrain_step(w, 5 * 128 + 0, 10, false), 4 * 128 + 127);
  EXPECT_EQ(w.registry.get<Health>(rock).current, 90);
}

TEST(BlastTerrain, BridgeKeepsNegativeHealth) {
  World w;
  make_ground(w, 23, 1);
  const Entity bridge = w.registry.create();
  w.registry.emplace<BridgeState>(bridge);
  w.registry.emplace<TileFootprint>(bridge, TileFootprint{8, 8, 4, 2});
  w.registry.emplace<Health>(bridge, Health{5, 100});
  blast_terrain_step(w, 9 * 128 + 10, 20, false);
  EXPECT_EQ(w.registry.get<Health>(bridge).current, -15);
}

}  // namespace
}  // namespace vorn
