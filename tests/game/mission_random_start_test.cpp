/*
 * Pins down the random part of a mission start: which call sites draw from the main stream, in
 * what order, and what each draw ends up setting. Most tests build a nearly empty map, capture the
 * trace while dos_mission_init_random runs, then step the generator by hand from the same state to
 * predict the stored values. Because one stream feeds the steps in turn, an added or dropped draw
 * shifts the values of everything after it. The ring scan and the effect slot allocation are also
 * tested directly, without a mission start.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dos/level/dos_map.hpp"
#include "dos/level/level_tables.hpp"
#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_world_support.hpp"
#include "game/mission/mission_start.hpp"
#include "game/spawn/spawners.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The sites of the four draws made for one bird, in the order they are made.
constexpr unsigned kBirdSites[4] = {0x7c508, 0x7c516, 0x7c521, 0x7c52d};

// A level map with nothing in it: no rocks, no animation records (all 0xFF), plain ground.
DosMap empty_map() {
  DosMap map;
  map.width = 64;
  map.height = 64;
  map.tile_grid.assign(kDosMapGridBytes, 0);
  map.class_grid.assign(kDosMapGridBytes, 1);
  // In a record's tile list the 16-bit value 0xFFFF is the end mark, so a map filled with 0xFF
  // lists no tiles.
  map.tile_animations.fill(0xFF);
  return map;
}

// The draws of a start on an empty map: one before the birds, then four for each of 20 birds, 1 +
// 20 * 4 = 81.
std::vector<unsigned> bird_sequence() {
  std::vector<unsigned> out{0x7c4f8};
  for (int i = 0; i < 20; ++i) out.insert(out.end(), std::begin(kBirdSites), std::end(kBirdSites));
  return out;
}

TEST(MissionRandomStart, AnEmptyLevelMakesExactly81DrawsInOrder) {
  // Detail 2 leaves the flock empty but must still make the same 81 draws, or the random stream
  // would depend on a display setting.
  for (const int detail : {3, 2}) {
    SCOPED_TRACE(detail);
    World world;
    test::make_dos_world(world);
    world.fx_detail = detail;
    seed_dos_streams(world, 0xBEEF1234u);
    const DosMap map = empty_map();
    test::TraceCapture trace(world);
    DosMissionInitInputs inputs;
    inputs.map = &map;
    EXPECT_EQ(dos_mission_init_random(world, inputs), 0);

    const std::vector<test::TraceLine> lines = trace.lines();
    EXPECT_EQ(trace.sites(), bird_sequence());
    // Every line carries the state before its step, so the chain runs from the seed without a gap.
    std::uint16_t state = 0x1234;
    for (const test::TraceLine& line : lines) {
      EXPECT_EQ(line.stream, "main");
      EXPECT_EQ(line.actor, -1);
      EXPECT_EQ(line.state, state);
      state = dos_rng_step(state);
    }
    EXPECT_EQ(world.rng_main, state);

    const DosBirdFlock& flock = world.registry.ctx().get<DosBirdFlock>();
    EXPECT_EQ(flock.full_bank, 0);
    int used = 0;
    // An x of -1 marks a free slot.
    for (const DosBird& s : flock.slots) used += s.x != -1;
    EXPECT_EQ(used, detail == 3 ? 20 : 0);
  }
}

TEST(MissionRandomStart, BirdSlotsTakeTheirValuesFromTheDraws) {
  World world;
  test::make_dos_world(world);
  world.terrain_index = 2;  // city birds are of the other kind
  const DosMap map = empty_map();
  DosMissionInitInputs inputs;
  inputs.map = &map;
  std::uint16_t s = dos_rng_step(world.rng_main);  // the draw before the birds
  dos_mission_init_random(world, inputs);
  const DosBird& slot = world.registry.ctx().get<DosBirdFlock>().slots[0];
  // The state after a step is also the value drawn. Of the bird's four draws the first gives the
  // direction, the third y and the fourth x; the second is stepped over here because none of the
  // checks below use it.
  const std::uint16_t r1 = s = dos_rng_step(s);
  s = dos_rng_step(s);
  const std::uint16_t r3 = s = dos_rng_step(s);
  const std::uint16_t r4 = s = dos_rng_step(s);
  // The masks keep positions within 0 to 1023 and directions within 0 to 63.
  EXPECT_EQ(slot.x, r4 & 1023);
  EXPECT_EQ(slot.y, r3 & 1023);
  EXPECT_EQ(slot.direction, r1 & 63);
  EXPECT_EQ(slot.tick, 1);
  EXPECT_EQ(slot.tick_interval, 1);
  EXPECT_EQ(slot.flight_frame_first, 2621);  // the demo bank's birds on every terrain
  EXPECT_EQ(slot.flight_frame_end, 2626);
  EXPECT_EQ(slot.glide_sprite, 3672);
  EXPECT_EQ(slot.reserved, 255);
  EXPECT_EQ(slot.altitude_mode, 68);
  EXPECT_EQ(slot.step_count, 8);
}

TEST(MissionRandomStart, StepsRunInTheirOrderWithTheirOwnDraws) {
  World world;
  test::make_dos_world(world, 64, 64);
  DosMap map = empty_map();
  map.rock_tiles = {{3, 3, 0}, {4, 3, 0}};
  // A territory whose border crosses a tile of class 9 (its first corner, visited twice), one of
  // class 39 and ground of class 0 (hits without a draw): three draws.
  map.class_grid.assign(kDosMapGridBytes, 0);
  // Grid rows are 128 tiles apart even though this map is 64 wide, so this is tile (10, 10).
  map.class_grid[10 * 128 + 10] = 9;
  map.class_grid[10 * 128 + 11] = 0x80 | 39;  // bit 7 is not part of the class
  // One animation record with a random pause and a start delay, on two tiles.
  map.tile_animations[0] = 4;
  map.tile_animations[1] = 255;
  map.tile_animations[2] = 7;
  map.tile_animations[3] = 0;
  map.tile_animations[4] = 0xFF;
  map.tile_animations[5] = 0xFF;
  map.tile_animations[26] = 1;
  map.tile_grid[5] = 7;
  map.tile_grid[200] = 7;

  const Entity a = spawn_robot(world, nullptr, 0, 2, 1, 1, 2);
  const Entity b = spawn_robot(world, nullptr, 0, 2, 2, 1, 2);
  // The orders are added in reverse, b before a, so that the check below can tell drawing by slot
  // from drawing by the order of the components.
  world.registry.emplace<InitialAiOrder>(b);
  world.registry.emplace<InitialAiOrder>(a);
  const DosTerritoryRecord territory{10, 10, 12, 11, 0, 0, 0, 0, 0, 0};
  // A phase without an entity still costs its draw, the last one in the expected list.
  const std::vector<DecorPhase> decor = {{kNullEntity, 2.0f}};

  test::TraceCapture trace(world);
  DosMissionInitInputs inputs;
  inputs.map = &map;
  inputs.territories = {&territory, 1};
  inputs.decor_phases = decor;
  std::uint16_t s = world.rng_main;
  dos_mission_init_random(world, inputs);

  // Two draws at each of the first two sites, three for the territory border, a pause and a start
  // delay for each of the two animated tiles, and two for the orders.
  std::vector<unsigned> want = {0x4c4cb, 0x4c4cb, 0x407a5, 0x407a5, 0x280c9, 0x280c9, 0x280c9,
                                0x4a71e, 0x4a72e, 0x4a71e, 0x4a72e, 0x90246, 0x90246};
  const std::vector<unsigned> birds = bird_sequence();
  want.insert(want.end(), birds.begin(), birds.end());
  want.push_back(0x28bbb);
  EXPECT_EQ(trace.sites(), want);

  // Slot 0's order gets the first of the two order draws.
  for (int i = 0; i < 11; ++i) s = dos_rng_step(s);
  const std::uint16_t first_order = s = dos_rng_step(s);
  const std::uint16_t second_order = dos_rng_step(s);
  EXPECT_EQ(world.registry.get<InitialAiOrder>(a).variant, first_order & 7);
  EXPECT_EQ(world.registry.get<InitialAiOrder>(b).variant, second_order & 7);

  const DosTileAnimations& anims = world.registry.ctx().get<DosTileAnimations>();
  ASSERT_EQ(anims.entries.size(), 2u);
  EXPECT_EQ(anims.entries[0].tile, 5);
  EXPECT_EQ(anims.entries[1].tile, 200);
  EXPECT_EQ(anims.entries[0].pause % 2, 0);
  EXPECT_LT(anims.entries[0].start_delay, 16);
  EXPECT_EQ(anims.entries[0].frame_timer, 4);
  EXPECT_EQ(anims.entries[0].frame_delay, 4);
}

TEST(MissionRandomStart, TileAnimationsLaterRecordWinsCapAndPlainPause) {
  World world;
  test::make_dos_world(world, 128, 128);
  DosMap map = empty_map();
  map.width = map.height = 128;
  // Record 0 and record 1 both list tile 300 (0x8000 | 44 with bit 7 of the class byte); record 1
  // has no random pause and no start delay byte, so its start delay equals its pause (0).
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    map.tile_animations[at] = static_cast<std::uint8_t>(v);
    map.tile_animations[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  map.tile_animations[0] = 2;
  map.tile_animations[1] = 255;
  put16(2, 0x8000 | 44);
  put16(4, 0xFFFF);
  // Records are 34 bytes apart, so this is byte 0 of record 1.
  map.tile_animations[34] = 5;
  map.tile_animations[35] = 0;
  put16(36, 0x8000 | 44);
  put16(38, 0xFFFF);
  map.tile_animations[34 + 26] = 0;
  map.tile_animations[34 + 28] = 11;
  // The last tile written is 1199 * 13 = 15587, inside the 128 * 128 grid. With 1200 matches and
  // room for 1000 entries, the list has to stop at j = 999.
  for (std::size_t j = 0; j < 1200; ++j) {
    map.tile_grid[j * 13] = 44;
    map.class_grid[j * 13] = 0x81;
  }
  test::TraceCapture trace(world);
  DosMissionInitInputs inputs;
  inputs.map = &map;
  dos_mission_init_random(world, inputs);
  const DosTileAnimations& anims = world.registry.ctx().get<DosTileAnimations>();
  ASSERT_EQ(anims.entries.size(), 1000u);
  EXPECT_EQ(anims.entries.back().tile, static_cast<std::int16_t>(999 * 13));
  for (const DosTileAnimationEntry& e : anims.entries) {
    EXPECT_EQ(e.record, 1);
    EXPECT_EQ(e.pause, 0);
    EXPECT_EQ(e.start_delay, 0);
    EXPECT_EQ(e.extra_a, 11);
  }
  // With a fixed pause and no start delay the animations draw nothing, so the birds' draws alone
  // remain.
  EXPECT_EQ(trace.sites(), bird_sequence());
}

TEST(MissionRandomStart, RingScanVisitsBordersOnceEachButTheFirstCorner) {
  World world;
  std::vector<std::pair<int, int>> visits;
  const std::vector<TileRect> one = {{5, 6, 6, 7}};
  dos_ring_scan(world, one, [&](std::int32_t x, std::int32_t y) {
    visits.emplace_back(x, y);
    return 1;
  });
  // Each side stops short of its far end: the top run and the left run both begin at (5, 6), which
  // is why it comes twice, and the far corner (6, 7) is not visited.
  EXPECT_EQ(visits, (std::vector<std::pair<int, int>>{{5, 6}, {5, 6}, {6, 6}, {5, 7}}));

  // Tiles past 127 or below 0 are skipped without asking the visitor or drawing.
  visits.clear();
  test::TraceCapture trace(world);
  // The top run and the left side lie in row -1 and the right side in column 129. Of the bottom
  // run, 126 to 128, the first two tiles are on the grid.
  const std::vector<TileRect> edge = {{126, -1, 129, 0}};
  dos_ring_scan(world, edge, [&](std::int32_t x, std::int32_t y) {
    visits.emplace_back(x, y);
    return 9;
  });
  EXPECT_EQ(visits, (std::vector<std::pair<int, int>>{{126, 0}, {127, 0}}));
  EXPECT_EQ(trace.sites().size(), 2u);
}

TEST(MissionRandomStart, RingScanClassesAndTheHitLimit) {
  struct Case {
    int terrain_class;
    std::size_t draws;
  };
  // Class 0 counts as a hit but draws nothing, classes 1 and 45 draw nothing either, and 0x80 | 42
  // shows that bit 7 is dropped before the class is tested.
  for (const Case c : {Case{0, 0}, Case{9, 4}, Case{0x80 | 42, 4}, Case{76, 4}, Case{1, 0}, Case{109, 4}, Case{45, 0}}) {
    SCOPED_TRACE(c.terrain_class);
    World world;
    test::TraceCapture trace(world);
    const std::vector<TileRect> rect = {{0, 0, 2, 1}};  // 2 + 1 + 1 + 2 = 6 visits, 4 distinct tiles + corner
    int calls = 0;
    dos_ring_scan(world, rect, [&](std::int32_t, std::int32_t) {
      ++calls;
      // Later visits report class 1, which draws nothing, so a drawing class yields exactly four
      // draws.
      return calls <= 4 ? c.terrain_class : 1;
    });
    EXPECT_EQ(trace.sites().size(), c.draws);
  }
  // 4,096 hits at most per call: class-0 hits use the budget up, the class-9 tiles after them draw nothing.
  World world;
  test::TraceCapture trace(world);
  // A rectangle of height 0 has no left or right run. The 33 rectangles offer 33 * 256 = 8448
  // visits, well over the limit.
  std::vector<TileRect> rects(33, TileRect{0, 0, 128, 0});  // 128 top + 128 bottom tiles each
  int calls = 0;
  // The first 4090 visits are class-0 hits, which leaves 4096 - 4090 = 6 hits for class 9 and so
  // six draws.
  dos_ring_scan(world, rects, [&](std::int32_t, std::int32_t) { return ++calls <= 4090 ? 0 : 9; });
  EXPECT_EQ(trace.sites().size(), 6u);
}

TEST(MissionRandomStart, DecorationHoldsAndTheirDraws) {
  World world;
  test::make_dos_world(world);
  Registry& r = world.registry;
  const Entity anim = r.create();
  r.emplace<DecorAnim>(anim);
  const Entity plain = r.create();
  const std::vector<DecorPhase> decor = {{anim, 4.0f}, {plain, 1.0f}, {anim, 0.0f}};
  const DosMap map = empty_map();
  DosMissionInitInputs inputs;
  inputs.map = &map;
  // Just the first phase is passed, so its draw is number 82, right after the 81 of an empty
  // level.
  inputs.decor_phases = std::span<const DecorPhase>(decor.data(), 1);
  std::uint16_t s = world.rng_main;
  for (int i = 0; i < 81; ++i) s = dos_rng_step(s);
  const std::uint16_t r1 = dos_rng_step(s);
  test::TraceCapture trace(world);
  dos_mission_init_random(world, inputs);
  // The low seven bits become 0 to 126, with 0 and 1 both giving 0. The hold therefore stays below
  // the phase length: for 4.0 it is at most 4 * 126 / 127, about 3.97.
  const int v = std::max(r1 & 0x7F, 1) - 1;
  EXPECT_FLOAT_EQ(r.get<DecorAnim>(anim).hold, 4.0f * (static_cast<float>(v) / 127.0f));

  World second;
  test::make_dos_world(second);
  test::TraceCapture trace2(second);
  inputs.decor_phases = decor;
  dos_mission_init_random(second, inputs);  // handles not alive in this world still cost their draw
  // 81 draws plus one for each of the three phases, the one of length 0 included.
  EXPECT_EQ(trace2.sites().size(), 84u);
}

TEST(MissionRandomStart, EffectSlotAllocation) {
  DosBirdFlock flock;
  const DosEffectSprites set{10, 3, 20, 30, 40};
  flock.slots[0].x = 5;
  flock.slots[1].x = 6;
  flock.slots[2].altitude = 0x1234;
  flock.slots[2].glide_timer = 77;
  // Slots 0 and 1 have an x other than -1 and count as taken, so the first free index is 2.
  EXPECT_EQ(alloc_dos_effect_slot(flock, 100, 200, 9, 2, set, false), 2);
  const DosBird& s = flock.slots[2];
  EXPECT_EQ(s.x, 100);
  EXPECT_EQ(s.y, 200);
  // A slot is not cleared when it is handed out: the glide timer keeps its old value, and of the
  // altitude just the low byte is zeroed.
  EXPECT_EQ(s.glide_timer, 77);
  EXPECT_EQ(s.altitude, 0x1200);
  // The end frame is the first frame plus the frame count, 10 + 3.
  EXPECT_EQ(s.flight_frame_end, 13);
  EXPECT_EQ(s.landing_sprite, 20);
  EXPECT_EQ(s.walk_sprite, 30);
  EXPECT_EQ(s.frames_per_quarter, 3);
  EXPECT_EQ(s.direction, 9);
  EXPECT_EQ(s.altitude_mode, 0);

  // With no slot free the call returns -1 and must leave the flock as it was.
  for (auto& slot : flock.slots) slot.x = 1;
  const DosBirdFlock before = flock;
  EXPECT_EQ(alloc_dos_effect_slot(flock, 1, 2, 3, 4, set, true), -1);
  EXPECT_EQ(flock.slots, before.slots);
}

}  // namespace
}  // namespace vorn
