/*
 * Puts one bridge on a small map, sets its health by hand, runs run_bridge_collapse_pass and reads
 * back what the pass left in the map, the path grids and the registry. Health moves the bridge
 * between state 0 (above half), 1 (damaged) and 2 (down), and the tests take it both ways.
 * BridgeState carries what a later pass needs to undo the work: the deck sprites, the cleared
 * roads and the index of the area record that was zeroed.
 */
#include "game/terrain/bridge_collapse.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/death_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr const char* kCollapseSound = "random KOLTEXPLO3.wav KOLTEXPLO4.wav KOLTEXPLO5.wav";

// A 128 x 128 DOS world of class 0x80 | 10 (bit 7 set) and a vertical bridge at (10, 20).
struct BridgeWorld {
  // Kind 6 gives a vertical bridge, 3 tiles wide and length tall; another kind gives a horizontal
  // one, length wide and 3 tall. Health starts at 600 of 600, which puts the half mark at 300.
  explicit BridgeWorld(std::uint16_t length = 6, std::uint8_t kind = 6) {
    fixtures::make_dos_world(world, 128, 128, 0x80 | 10);
    bridge = world.registry.create();
    world.registry.emplace<Building>(bridge, Building{kind});
    const bool vertical = kind == 6;
    world.registry.emplace<TileFootprint>(
        bridge, TileFootprint{10, 20, vertical ? std::uint16_t{3} : length, vertical ? length : std::uint16_t{3}});
    world.registry.emplace<Health>(bridge, Health{600, 600});
    world.registry.emplace<BridgeState>(bridge);
  }
  Health& health() { return world.registry.get<Health>(bridge); }
  BridgeState& state() { return world.registry.get<BridgeState>(bridge); }
  std::uint8_t map(int x, int y) const { return world.dos_map[static_cast<std::size_t>(y) * 128 + x]; }
  // The total covers all passes run so far in this world, so a burst thrown a second time would
  // show as a higher count.
  std::size_t fireballs() {
    std::size_t n = 0;
    for (const Entity e : world.registry.view<BlastBody>())
      if (world.registry.get<BlastBody>(e).kind == 4) ++n;
    return n;
  }
  Entity unit(std::int32_t x, std::int32_t y, bool robot) {
    const Entity e = world.registry.create();
    world.registry.emplace<Transform>(e, Transform{x, y});
    world.registry.emplace<Health>(e, Health{50, 50});
    if (robot) {
      world.registry.emplace<Robot>(e);
    } else {
      world.registry.emplace<Vehicle>(e);
    }
    return e;
  }
  World world;
  Entity bridge = kNullEntity;
};

TEST(BridgeCollapse, HalfHealthDamagesAndTheBurstShowsOnce) {
  BridgeWorld b;
  b.health().current = 301;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().state, 0);
  // Exactly half already counts as damaged, while 301 of 600 does not.
  b.health().current = 300;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().state, 1);
  EXPECT_EQ(b.fireballs(), 4u * 2u);  // rows 0..L-3, two a row
  EXPECT_EQ(b.state().deck_sprites.size(), 4u);
  // One point above half makes the bridge whole again and drops its sprites. The second fall to
  // 300 must then leave the fireball total at 8.
  b.health().current = 301;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().state, 0);
  EXPECT_TRUE(b.state().deck_sprites.empty());
  b.health().current = 300;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().state, 1);
  EXPECT_EQ(b.fireballs(), 8u);
}

TEST(BridgeCollapse, ZeroHitPointsAtSetUpCollapsesSilently) {
  test::SoundRecorder sounds;
  BridgeWorld b;
  // -1 is also the value a finished collapse leaves in current, as the next test shows.
  b.health() = Health{-1, 600};
  b.state().silent = 1;
  // (180, 350) lies on the deck, where a collapse with silent unset would kill the robot. Here it
  // keeps its 50 points, and the pass resets silent to 0, so the flag covers one collapse.
  const Entity robot = b.unit(180, 350, true);
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().state, 2);
  EXPECT_EQ(b.state().silent, 0);
  EXPECT_EQ(b.world.registry.get<Health>(robot).current, 50);
  EXPECT_TRUE(sounds.lines.empty());
  EXPECT_EQ(b.fireballs(), 0u);
  EXPECT_EQ(b.state().deck_sprites.size(), 5u);
  for (const std::uint32_t id : b.state().deck_sprites) EXPECT_TRUE(b.world.registry.valid(Entity{id}));
}

TEST(BridgeCollapse, CollapseFloodsTheDeckAndIsDyingForever) {
  test::SoundRecorder sounds;
  BridgeWorld b;
  b.health().current = 0;
  run_bridge_collapse_pass(b.world);
  // Of the footprint's columns 10 to 12 only 11 and 12 are flooded; column 10 keeps its class, as
  // does 13 just outside. The two end rows get class 50 and the rows between them 47, with bit 7
  // of the map byte kept.
  for (int x : {11, 12}) {
    for (int y = 20; y <= 25; ++y) {
      const int cls = (y == 20 || y == 25) ? 50 : 47;
      EXPECT_EQ(b.map(x, y), 0x80 | cls) << x << "," << y;
      EXPECT_EQ(b.world.nav_grid.cost_at(x, y), 0);
      EXPECT_EQ(b.world.nav_grid_rock.cost_at(x, y), 0);
    }
  }
  EXPECT_EQ(b.map(10, 22), 0x80 | 10);
  EXPECT_EQ(b.map(13, 22), 0x80 | 10);
  EXPECT_EQ(b.health().current, -1);
  ASSERT_TRUE(b.world.registry.all_of<Dying>(b.bridge));
  // The infinite duration means Dying cannot run out by time; it goes when the bridge is repaired,
  // which the next test checks.
  EXPECT_TRUE(std::isinf(b.world.registry.get<Dying>(b.bridge).duration));
  EXPECT_EQ(b.fireballs(), 4u * 4u);
  ASSERT_EQ(sounds.lines.size(), 1u);
  EXPECT_EQ(sounds.lines[0], kCollapseSound);
  // Nothing changes while it stays down.
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(sounds.lines.size(), 1u);
}

TEST(BridgeCollapse, RoadsOfTheAreaAreClearedAndRestored) {
  BridgeWorld b;
  // The words hold left, top, right and bottom in pixels. The bridge's corner at (160, 320) falls
  // inside 100..200 by 300..400, so record 3 is the one chosen. Its columns run from 84 >> 4 = 5
  // to 200 >> 4 = 12.
  DosStateRecord& rec = b.world.state_records[3];
  rec.word_0 = 100;
  rec.word_2 = 300;
  rec.word_4 = 200;
  rec.word_6 = 400;
  b.world.dos_map[18 * 128 + 6] = 0x80 | 7;  // inside (100 - 16) >> 4 .. 200 >> 4
  b.world.dos_map[18 * 128 + 13] = 7;        // one column past the area
  b.world.dos_map[24 * 128 + 8] = 19;
  b.health().current = 0;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().area_record, 3);
  // Clearing a road sets its class to 0 but leaves bit 7, so 0x80 | 7 becomes 0x80 here and the
  // plain 19 below becomes 0.
  EXPECT_EQ(b.map(6, 18), 0x80);
  EXPECT_EQ(b.map(8, 24), 0);
  EXPECT_EQ(b.map(13, 18), 7);
  EXPECT_EQ(b.world.nav_grid.cost_at(6, 18), 100);
  EXPECT_EQ(rec.word_0, 0u);
  EXPECT_EQ(rec.word_6, 0u);
  EXPECT_EQ(b.world.table_rebuild_cursor, -2);

  // Moved off -2 so that the check after the repair proves the repair sets the cursor itself.
  b.world.table_rebuild_cursor = -1;
  b.health().current = 600;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().state, 0);
  EXPECT_FALSE(b.world.registry.all_of<Dying>(b.bridge));
  EXPECT_EQ(b.map(6, 18), 0x80 | 7);
  EXPECT_EQ(b.map(8, 24), 19);
  EXPECT_EQ(b.world.nav_grid.cost_at(6, 18), 46);
  EXPECT_EQ(b.world.nav_grid.cost_at(8, 24), 0);
  EXPECT_EQ(rec.word_0, 100u);
  EXPECT_EQ(rec.word_6, 400u);
  EXPECT_EQ(b.state().area_record, -1);
  EXPECT_TRUE(b.state().saved_roads.empty());
  EXPECT_EQ(b.world.table_rebuild_cursor, -2);
  // The repaired deck gets road classes of its own, 7 at the end row and 23 further in, not the
  // class 10 the map was filled with. The path costs follow the new classes.
  EXPECT_EQ(b.map(11, 20), 0x80 | 7);
  EXPECT_EQ(b.map(11, 22), 0x80 | 23);
  EXPECT_EQ(b.world.nav_grid.cost_at(11, 20), 46);
  EXPECT_EQ(b.world.nav_grid.cost_at(11, 22), 100);
}

// A damaged level's area record may reach far past the map; the road scan stays on it.
TEST(BridgeCollapse, AreaFarPastTheMapClearsOnlyTheMapsRoads) {
  BridgeWorld b;
  DosStateRecord& rec = b.world.state_records[0];
  // The left edge gives (1 - 16) >> 4 = -1 and the right edge a column in the millions, so the
  // scan has to be cut to 0..127 on both sides. The roads in the two opposite corners check both
  // cuts.
  rec.word_0 = 1;
  rec.word_2 = 1;
  rec.word_4 = 0x7FFFFFFF;
  rec.word_6 = 0xFFFFFFF0;  // reads as negative: no area holds the bridge
  b.world.state_records[1] = rec;
  b.world.state_records[1].word_6 = 0x7FFFFFFF;
  b.world.dos_map[127 * 128 + 127] = 7;
  b.world.dos_map[0] = 19;
  b.health().current = 0;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.state().area_record, 1);
  EXPECT_EQ(b.map(127, 127), 0);
  EXPECT_EQ(b.map(0, 0), 0);
  EXPECT_EQ(b.state().saved_roads.size(), 2u);
  b.health().current = 600;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.map(127, 127), 7);
  EXPECT_EQ(b.map(0, 0), 19);
  // The record gets its own far value back, not one cut to the map.
  EXPECT_EQ(b.world.state_records[1].word_4, 0x7FFFFFFFu);
}

TEST(BridgeCollapse, UnitsOnTheDeckDieGunsSurvive) {
  struct Case {
    std::int32_t y;
    bool dies;
  };
  // The deck box of the vertical bridge ends at 16 (y + h) - 8 = 408.
  for (const Case c : {Case{408, true}, Case{409, false}, Case{320, true}, Case{319, false}}) {
    BridgeWorld b;
    const Entity robot = b.unit(170, c.y, true);
    // x = 152 is 8 pixels left of the footprint's edge at 160, and the tank still dies, so the box
    // reaches past the footprint on that side. At the top it starts right at 16 * 20 = 320.
    const Entity tank = b.unit(152, c.y, false);
    const Entity gun = b.unit(170, 350, false);
    // The gun is a Vehicle well inside the box; the added Cannon is what spares it in all four
    // cases.
    b.world.registry.emplace<Cannon>(gun);
    b.health().current = 0;
    run_bridge_collapse_pass(b.world);
    EXPECT_EQ(b.world.registry.get<Health>(robot).current == 0, c.dies) << c.y;
    EXPECT_EQ(b.world.registry.all_of<BlastDeath>(robot), c.dies) << c.y;
    EXPECT_EQ(b.world.registry.get<Health>(tank).current == 0, c.dies) << c.y;
    EXPECT_FALSE(b.world.registry.all_of<BlastDeath>(tank));
    EXPECT_EQ(b.world.registry.get<Health>(gun).current, 50);
  }
}

TEST(BridgeCollapse, ShortBridgesThrowNoFireballsButSoundAndHorizontalDecks) {
  test::SoundRecorder sounds;
  // Fireballs come from rows 0..L-3, and with a length of 2 that range is empty.
  BridgeWorld b(2);
  b.health().current = 0;
  run_bridge_collapse_pass(b.world);
  EXPECT_EQ(b.fireballs(), 0u);
  ASSERT_EQ(sounds.lines.size(), 1u);
  EXPECT_EQ(sounds.lines[0], kCollapseSound);

  BridgeWorld h(5, 7);
  h.health().current = 0;
  run_bridge_collapse_pass(h.world);
  EXPECT_EQ(h.map(10, 21), 0x80 | 50);
  EXPECT_EQ(h.map(14, 22), 0x80 | 50);
  EXPECT_EQ(h.map(12, 22), 0x80 | 47);
  // A collapsed deck of length 5 has 4 sprites, as one of length 6 has 5 in the silent collapse
  // above. The first is set one tile in from the left end.
  EXPECT_EQ(h.state().deck_sprites.size(), 4u);
  const Transform& first = h.world.registry.get<Transform>(Entity{h.state().deck_sprites[0]});
  EXPECT_EQ(first.x, 16 * 10 + 16);
  EXPECT_EQ(first.y, 16 * 20);
}

}  // namespace
}  // namespace vorn
