// Zone capture: which flag a unit stands on, which zone it takes, the hold-off, the radar blink, what
// changes hands with the zone, the border scan's draws and the capture's sounds and voices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/dos_world_support.hpp"
#include "game/mission/zone_capture.hpp"
#include "game/sound_recorder.hpp"
#include "game/territory_support.hpp"
#include "support/log_capture.hpp"
#include "world/components/context_records.hpp"

namespace vorn {
namespace {

struct CaptureWorld {
  World world;
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  explicit CaptureWorld(bool dos_map = true) {
    if (dos_map) test::make_dos_world(world, 32, 32, 1);
    sounds.now_ms = 10000;
  }
  std::uint8_t owner(Entity e) const { return r.get<OwnerTeam>(e).team; }
};

TEST(ZoneCapture, FlagTileRoundsOnAnEightPixelGridZoneTileDoesNot) {
  struct Case {
    std::int32_t x;
    std::uint8_t owner_a, owner_b;
  };
  // Zone A holds tile column 0, zone B columns 1..7; only B's flag stands at row 2 (tile (1,2)).
  const Case cases[] = {
      {7, 0, 0},    // flag tile 0: no flag there
      {8, 1, 0},    // flag tile 1, zone tile 0: A is taken
      {15, 1, 0},   //
      {16, 0, 1},   // both tile 1
      {23, 0, 1},   //
  };
  for (const Case& c : cases) {
    CaptureWorld w;
    const Entity a = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 1, .y1 = 8, .flag_x = 0, .flag_y = 6});
    const Entity b = test::make_zone(w.r, {.id = 2, .x0 = 1, .y0 = 0, .x1 = 8, .y1 = 8, .flag_x = 1, .flag_y = 2});
    const Entity unit = test::make_robot(w.r, 1, c.x, 32);
    dos_capture_zone(w.world, unit);
    EXPECT_EQ(w.owner(a), c.owner_a) << "x = " << c.x;
    EXPECT_EQ(w.owner(b), c.owner_b) << "x = " << c.x;
  }
}

TEST(ZoneCapture, VehicleTakesAFlagUnderItsOtherThreeTiles) {
  struct Case {
    std::int32_t x, y;
    bool vehicle;
    bool taken;
  };
  // The flag stands at tile (5, 5); a unit's rounded tile is its top-left tile.
  const Case cases[] = {
      {80, 80, true, true},   // on it
      {64, 80, true, true},   // left of it
      {80, 64, true, true},   // above it
      {64, 64, true, true},   // left and above
      {48, 64, true, false},  // two tiles left
      {96, 80, true, false},  // right of it
      {80, 96, true, false},  // below it
      {64, 64, false, false},  // a robot covers one tile
  };
  // A second flag far away makes the flags' box too large to map tile by tile.
  for (const bool far_flag : {false, true}) {
    for (const Case& c : cases) {
      CaptureWorld w;
      const Entity zone = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .flag_x = 5, .flag_y = 5});
      if (far_flag) test::make_zone(w.r, {.id = 2, .x0 = 200, .y0 = 200, .x1 = 255, .y1 = 255, .flag_x = 3000, .flag_y = 3000});
      const Entity unit = c.vehicle ? test::make_vehicle(w.r, 2, c.x, c.y) : test::make_robot(w.r, 2, c.x, c.y);
      dos_capture_zone(w.world, unit);
      EXPECT_EQ(w.owner(zone) == 2, c.taken) << c.x << "," << c.y << (c.vehicle ? " vehicle" : " robot")
                                             << (far_flag ? " with a far flag" : "");
    }
  }
}

// The World keeps the flags' tiles between tests: a flag moved, added, dying or back must be seen
// at once (test builds also check every kept answer against the walk over the flags).
TEST(ZoneCapture, FlagsChangedBetweenTwoTestsAreSeen) {
  {
    CaptureWorld w;
    const Entity zone = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .flag_x = 5, .flag_y = 5});
    const Entity unit = test::make_robot(w.r, 1, 32, 32);
    dos_capture_zone(w.world, unit);
    EXPECT_EQ(w.owner(zone), 0);
    TileFootprint& tile = w.r.get<TileFootprint>(zone);
    tile.tile_x = 2;
    tile.tile_y = 2;
    dos_capture_zone(w.world, unit);
    EXPECT_EQ(w.owner(zone), 1) << "moved flag";
  }
  {
    CaptureWorld w;
    test::make_zone(w.r, {.id = 3, .x0 = 8, .y0 = 0, .x1 = 16, .y1 = 16, .flag_x = 12, .flag_y = 5});
    const Entity unit = test::make_robot(w.r, 1, 32, 32);
    dos_capture_zone(w.world, unit);
    const Entity added = test::make_zone(w.r, {.id = 2, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 16, .flag_x = 2, .flag_y = 2});
    w.r.emplace<Dying>(added);
    dos_capture_zone(w.world, unit);
    EXPECT_EQ(w.owner(added), 0) << "dying flag";
    w.r.remove<Dying>(added);
    dos_capture_zone(w.world, unit);
    EXPECT_EQ(w.owner(added), 1) << "added flag";
  }
  {
    // The tiles were first kept while no flag had a footprint, perhaps before any footprint was made.
    CaptureWorld w;
    const Entity zone = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .flag_x = -1, .flag_y = -1});
    const Entity unit = test::make_robot(w.r, 1, 32, 32);
    dos_capture_zone(w.world, unit);
    EXPECT_EQ(w.owner(zone), 0);
    w.r.emplace<TileFootprint>(zone, TileFootprint{2, 2, 1, 1});
    dos_capture_zone(w.world, unit);
    EXPECT_EQ(w.owner(zone), 1) << "footprint given later";
  }
}

TEST(ZoneCapture, OverlappingZonesGiveTheSmallestId) {
  for (const bool small_first : {true, false}) {
    CaptureWorld w;
    Entity small = kNullEntity, big = kNullEntity;
    if (small_first) small = test::make_zone(w.r, {.id = 2, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8});
    big = test::make_zone(w.r, {.id = 5, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .flag_x = 3, .flag_y = 3});
    if (!small_first) small = test::make_zone(w.r, {.id = 2, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8});
    EXPECT_EQ(zone_at(w.r, 3, 3), small);
    EXPECT_EQ(zone_at(w.r, 10, 3), big);
    EXPECT_EQ(zone_at(w.r, -1, 3), kNullEntity);
    dos_capture_zone(w.world, test::make_robot(w.r, 1, 48, 48));
    EXPECT_EQ(w.owner(small), 1);
    EXPECT_EQ(w.owner(big), 0);
  }
}

TEST(ZoneCapture, KeptZonesFollowFlagsChangedBetweenLookUps) {
  CaptureWorld w;
  const Entity a = test::make_zone(w.r, {.id = 2, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8});
  const Entity b = test::make_zone(w.r, {.id = 5, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .flag_x = 3, .flag_y = 3});
  struct Step {
    const char* change;
    void (*apply)(Registry&, Entity a, Entity b);
    int expected;  // 0 none, 1 a, 2 b
  };
  const Step steps[] = {
      {"as made", [](Registry&, Entity, Entity) {}, 1},
      {"a's id above b's", [](Registry& r, Entity a, Entity) { r.get<DosZone>(a).id = 7; }, 2},
      {"b's rectangle moved off the tile", [](Registry& r, Entity, Entity b) { r.get<Flag>(b).x0 = 4; }, 1},
      {"a dying", [](Registry& r, Entity a, Entity) { r.emplace<Dying>(a); }, 0},
      {"a back, without its zone", [](Registry& r, Entity a, Entity) {
         r.remove<Dying>(a);
         r.remove<DosZone>(a);
       }, 0},
      {"b's rectangle back", [](Registry& r, Entity, Entity b) { r.get<Flag>(b).x0 = 0; }, 2},
  };
  for (const Step& step : steps) {
    step.apply(w.r, a, b);
    const Entity expected = step.expected == 0 ? kNullEntity : step.expected == 1 ? a : b;
    EXPECT_EQ(kept_zones(w.r).at(3, 3), expected) << step.change;
    EXPECT_EQ(zone_at(w.r, 3, 3), expected) << step.change;
  }
}

TEST(ZoneCapture, HoldOffRefusesASecondCaptureButRunnersAreReleased) {
  CaptureWorld w;
  const Entity zone = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .flag_x = 5, .flag_y = 5});
  dos_capture_zone(w.world, test::make_robot(w.r, 1, 80, 80));
  ASSERT_EQ(w.owner(zone), 1);
  EXPECT_EQ(w.r.get<DosZone>(zone).countdown, kZoneHoldOff);

  const Entity runner_in = test::make_robot(w.r, 2, 32, 32, 7);
  const Entity runner_no_slot = test::make_robot(w.r, 2, 40, 32);
  const Entity runner_other_team = test::make_robot(w.r, 3, 32, 32, 2);
  const Entity runner_other_zone = test::make_robot(w.r, 2, 300, 300, 1);
  for (const Entity e : {runner_in, runner_no_slot, runner_other_team, runner_other_zone}) w.r.emplace<DosFlagRunner>(e);
  const Entity attacker = test::make_robot(w.r, 2, 80, 80);
  // 42 passes later the hold-off is 468: still refused.
  w.r.get<DosZone>(zone).countdown = 468;
  dos_capture_zone(w.world, attacker);
  EXPECT_EQ(w.owner(zone), 1);
  EXPECT_FALSE(w.r.all_of<DosFlagRunner>(runner_in));
  EXPECT_FALSE(w.r.all_of<DosFlagRunner>(runner_no_slot));
  EXPECT_TRUE(w.r.all_of<DosFlagRunner>(runner_other_team));
  EXPECT_TRUE(w.r.all_of<DosFlagRunner>(runner_other_zone));
  // At 467 (43 passes) it is taken.
  w.r.get<DosZone>(zone).countdown = 467;
  dos_capture_zone(w.world, attacker);
  EXPECT_EQ(w.owner(zone), 2);
  // A zone already owned by the unit's team is not taken again: the hold-off stays.
  w.r.get<DosZone>(zone).countdown = 0;
  dos_capture_zone(w.world, attacker);
  EXPECT_EQ(w.r.get<DosZone>(zone).countdown, 0);
}

TEST(ZoneCapture, BlinkKeepsItsParityAndTheOlderOwnerList) {
  CaptureWorld w;
  const Entity a = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .owner = 3, .flag_x = 2, .flag_y = 2});
  const Entity b = test::make_zone(w.r, {.id = 2, .x0 = 8, .y0 = 0, .x1 = 16, .y1 = 8, .flag_x = 10, .flag_y = 2});
  using Owners = std::vector<ZoneBlinkOwner>;
  const auto owners_of = [&](std::uint8_t ta, std::uint8_t tb) {
    Owners o{{to_integral(a), ta}, {to_integral(b), tb}};
    std::sort(o.begin(), o.end(), [](const ZoneBlinkOwner& x, const ZoneBlinkOwner& y) { return x.flag < y.flag; });
    return o;
  };
  const auto listed = [&] {
    Owners o = w.world.zone_blink_owners;
    std::sort(o.begin(), o.end(), [](const ZoneBlinkOwner& x, const ZoneBlinkOwner& y) { return x.flag < y.flag; });
    return o;
  };

  w.world.dos_pass = 100;
  dos_capture_zone(w.world, test::make_robot(w.r, 1, 32, 32));
  EXPECT_EQ(w.world.zone_blink_pass, 100u);
  EXPECT_EQ(w.world.zone_blink_left, 34);
  EXPECT_EQ(listed(), owners_of(3, 0));  // owners before the capture

  // Five passes on, 29 are left (odd): the new length keeps the phase, the list stays.
  w.world.dos_pass = 105;
  dos_capture_zone(w.world, test::make_robot(w.r, 1, 160, 32));
  EXPECT_EQ(w.world.zone_blink_left, 35);
  EXPECT_EQ(listed(), owners_of(3, 0));
  w.world.dos_pass = 104;  // a counter behind the blink's pass reads the length unchanged
  EXPECT_EQ(zone_blink_passes_left(w.world), 35);

  // After the blink ran out a new one takes a fresh list.
  w.world.dos_pass = 200;
  w.r.get<DosZone>(a).countdown = 0;
  dos_capture_zone(w.world, test::make_robot(w.r, 2, 32, 32));
  EXPECT_EQ(w.world.zone_blink_left, 34);
  EXPECT_EQ(listed(), owners_of(1, 1));
}

TEST(ZoneCapture, WhatChangesHandsWithTheZone) {
  struct Case {
    const char* name;
    std::uint8_t kind;  // 255: a unit, not a building
    std::uint16_t tx, ty, w, h;
    std::uint8_t team;
    bool vehicle;
    bool changes;
  };
  // The zone holds tiles 0..9 on both axes.
  const Case cases[] = {
      {"radar centred inside", 2, 7, 2, 4, 3, 3, false, true},
      {"radar centred on the right edge (cx = x1)", 2, 8, 2, 4, 3, 3, false, false},
      {"radar centred on the bottom edge (cy = y1)", 2, 2, 8, 4, 4, 3, false, false},
      {"neutral building", 4, 2, 2, 4, 5, 0, false, true},
      {"fort front", 0, 2, 2, 4, 4, 3, false, false},
      {"fort back", 1, 2, 2, 4, 4, 3, false, false},
      {"vertical bridge", 6, 2, 2, 1, 4, 3, false, false},
      {"horizontal bridge", 7, 2, 2, 4, 1, 3, false, false},
      {"unknown kind above 7", 9, 2, 2, 2, 2, 3, false, true},
      {"neutral robot", 255, 3, 3, 0, 0, 0, false, true},
      {"neutral robot outside", 255, 12, 3, 0, 0, 0, false, false},
      {"enemy robot", 255, 3, 3, 0, 0, 3, false, false},
      {"neutral vehicle", 255, 3, 3, 0, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    CaptureWorld w;
    const Entity zone = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 10, .y1 = 10, .flag_x = 5, .flag_y = 5});
    Entity e;
    if (c.kind == 255) {
      e = c.vehicle ? test::make_vehicle(w.r, c.team, c.tx * 16, c.ty * 16) : test::make_robot(w.r, c.team, c.tx * 16, c.ty * 16);
    } else {
      e = test::make_building(w.r, c.kind, c.team, c.tx, c.ty, c.w, c.h);
    }
    run_capture_system(w.world, zone, 1, kNullEntity);
    EXPECT_EQ(w.owner(e) == 1, c.changes) << c.name;
  }
}

TEST(ZoneCapture, HeldFactoryRestartsItemZeroOthersKeepTheirWork) {
  CaptureWorld w;
  const Entity zone = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 20, .y1 = 20, .flag_x = 5, .flag_y = 5});
  const Entity held = test::make_building(w.r, 5, 3, 1, 1, 4, 5);
  const Entity queued = test::make_building(w.r, 4, 3, 8, 1, 4, 5);
  const Entity busy = test::make_building(w.r, 4, 3, 14, 1, 4, 5);
  Production hold;
  hold.item = ProductionItem{0, 3, 0};
  hold.hold = 1;
  w.r.emplace<Production>(held, hold);
  Production q = hold;
  q.gun_queue[0] = 2;
  w.r.emplace<Production>(queued, q);
  Production b;
  b.item = ProductionItem{0, 4, 0};
  b.active = 1;
  b.remaining = 12.5f;
  w.r.emplace<Production>(busy, b);

  run_capture_system(w.world, zone, 1, kNullEntity);
  const Production& h = w.r.get<Production>(held);
  EXPECT_EQ(h.item.vehicle, 1);
  EXPECT_EQ(h.item.kind, 0);
  EXPECT_EQ(h.item.cannon, 0);
  EXPECT_EQ(h.hold, 0);
  EXPECT_EQ(h.active, 1);
  EXPECT_EQ(w.r.get<Production>(queued).item.kind, 3);  // a gun waits in its queue
  EXPECT_EQ(w.r.get<Production>(queued).hold, 1);
  EXPECT_EQ(w.r.get<Production>(busy).item.kind, 4);
  EXPECT_EQ(w.r.get<Production>(busy).remaining, 12.5f);
}

TEST(ZoneCapture, LogsTheCaptureAndEndsAFlagRun) {
  CaptureWorld w;
  test::LogCapture logs;
  const Entity zone = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .owner = 2, .flag_x = 5, .flag_y = 5});
  const Entity leader = test::make_robot(w.r, 1, 0, 0);
  const Entity unit = test::make_robot(w.r, 1, 80, 80);
  DosInfantry& inf = w.r.emplace<DosInfantry>(unit);
  inf.pickup_kind = 5;
  inf.pickup_target = static_cast<std::int32_t>(to_integral(zone));
  w.r.emplace<DosItemOrder>(unit, DosItemOrder{zone});
  w.r.emplace<Minion>(unit, Minion{leader, 8, 0, 1});
  PathFollow& path = w.r.emplace<PathFollow>(unit);
  path.nodes.resize(3);
  path.next = 2;
  w.r.emplace<DosDetour>(unit);

  dos_capture_zone(w.world, unit);
  EXPECT_THAT(logs.texts(), testing::Contains("zone captured: flag (5,5) team 2 -> 1 by entity " +
                                              std::to_string(to_integral(unit))));
  EXPECT_EQ(w.r.get<Flag>(zone).countdown, 85);
  EXPECT_FALSE(w.r.all_of<DosItemOrder>(unit));
  EXPECT_EQ(w.r.get<DosInfantry>(unit).pickup_kind, 0);
  EXPECT_EQ(w.r.get<DosInfantry>(unit).pickup_target, 0);
  EXPECT_TRUE(w.r.get<PathFollow>(unit).nodes.empty());
  EXPECT_EQ(w.r.get<PathFollow>(unit).next, 0u);
  EXPECT_FALSE(w.r.all_of<DosDetour>(unit));
}

TEST(ZoneCapture, BorderScanDrawsPerCountedTileUpTo4096) {
  struct Case {
    const char* name;
    bool dos_map;
    bool rock_terrain;
    int zones;
    std::size_t draws;
  };
  // Class 9 everywhere draws once per border tile: 256 tiles per zone of the whole 128 x 128 map
  // (the right column and bottom row lie past the map).
  const Case cases[] = {
      {"one zone", true, false, 1, 256},
      {"twenty zones stop at 4096", true, false, 20, 4096},
      {"no map: the rock terrain copy", false, true, 1, 256},
      {"no map, no rock terrain", false, false, 1, 0},
  };
  for (const Case& c : cases) {
    test::SoundRecorder sounds;
    const auto set_up = [&](World& world) {
      if (c.dos_map) test::make_dos_world(world, 128, 128, 9);
      if (c.rock_terrain) std::fill_n(world.registry.ctx().emplace<DosRockTerrain>().class_layer.begin(), 128 * 128, 9);
      Entity first = kNullEntity;
      for (int i = 0; i < c.zones; ++i) {
        const Entity z = test::make_zone(world.registry, {.id = static_cast<std::uint8_t>(i + 1), .x0 = 0, .y0 = 0,
                                                          .x1 = 128, .y1 = 128, .flag_x = 5, .flag_y = 5});
        if (i == 0) first = z;
      }
      return first;
    };
    World world;
    const Entity first = set_up(world);
    test::TraceCapture trace(world);
    dos_capture_zone(world, test::make_robot(world.registry, 1, 80, 80));
    ASSERT_EQ(world.registry.get<OwnerTeam>(first).team, 1) << c.name;
    const std::vector<unsigned> sites = trace.sites();
    EXPECT_EQ(sites.size(), c.draws) << c.name;
    EXPECT_EQ(static_cast<std::size_t>(std::count(sites.begin(), sites.end(), 0x280c9u)), c.draws) << c.name;
    // Without a trace the draws are made in one jump of the stream: it ends in the same state.
    World untraced;
    set_up(untraced);
    dos_capture_zone(untraced, test::make_robot(untraced.registry, 1, 80, 80));
    EXPECT_EQ(untraced.rng_main, world.rng_main) << c.name;
  }
}

TEST(ZoneCapture, SoundsOncePerOneAndAHalfSecondsNativeVoicesOnDosMaps) {
  {
    CaptureWorld w(false);
    const Entity a = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .flag_x = 2, .flag_y = 2});
    const Entity b = test::make_zone(w.r, {.id = 2, .x0 = 8, .y0 = 0, .x1 = 16, .y1 = 8, .flag_x = 10, .flag_y = 2});
    const auto taken = [&] { return std::count(w.sounds.lines.begin(), w.sounds.lines.end(), "sound territory_taken.wav"); };
    w.sounds.audio = false;  // without an audio manager the clock is left alone
    run_capture_system(w.world, a, 1, kNullEntity);
    EXPECT_EQ(taken(), 0);
    w.sounds.audio = true;
    w.sounds.now_ms = 10100;
    run_capture_system(w.world, b, 1, kNullEntity);
    EXPECT_EQ(taken(), 1);
    w.sounds.now_ms = 11600;  // 1500 ms later: still quiet
    run_capture_system(w.world, a, 1, kNullEntity);
    EXPECT_EQ(taken(), 1);
    w.sounds.now_ms = 11601;
    run_capture_system(w.world, b, 1, kNullEntity);
    EXPECT_EQ(taken(), 2);
    run_capture_system(w.world, b, 3, kNullEntity);  // lost by the local team: announcement 8
    EXPECT_THAT(w.sounds.lines, testing::Contains("announce 8 11601"));
  }
  {
    CaptureWorld w;
    const Entity a = test::make_zone(w.r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 16, .y1 = 16, .owner = 2, .flag_x = 2, .flag_y = 2});
    test::make_building(w.r, 2, 2, 4, 4, 4, 3);  // a radar
    const Entity capturer = test::make_robot(w.r, 1, 32, 32);
    run_capture_system(w.world, a, 1, capturer);
    run_capture_system(w.world, a, 2, capturer);
    run_capture_system(w.world, a, 1, capturer);
    const std::string voice = "voice " + std::to_string(to_integral(capturer)) + " 7";
    EXPECT_EQ(std::count(w.sounds.lines.begin(), w.sounds.lines.end(), voice), 2);
    EXPECT_EQ(std::count(w.sounds.lines.begin(), w.sounds.lines.end(), "sound territory_taken.wav"), 0);
    // The radar announcement keeps its own clock: once within 1.5 s.
    EXPECT_EQ(std::count(w.sounds.lines.begin(), w.sounds.lines.end(), "announce 9 10000"), 1);
  }
}

}  // namespace
}  // namespace vorn
