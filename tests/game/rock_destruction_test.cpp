/*
 * Checks the pass that removes rocks whose health has run out, by its effects on a small world:
 * each test adds rocks, runs one pass and reads what is left. The results show in the registry
 * (rock, parts, flying bodies), in the navigation costs, in the DOS tile map with its list of
 * changes, and in the trace of random draws. Death profiles are global, so each test holds a guard
 * that puts the rock profile back. Trace and sound recorders are set up before the pass, or they
 * would miss what it does.
 */
#include "game/terrain/rock_destruction.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/config/death_config.hpp"
#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "fixtures/rock_terrain.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Sites in the random draw trace, counted with count_site: one for laying rubble, one drawn for
// every boulder and particle, and one drawn only for boulders that are shown.
constexpr unsigned kRubbleSite = 0x405FA;
constexpr unsigned kRowSite = 0x405B3;
constexpr unsigned kSpinSite = 0x62701;

// Resets the global rock profile on entry and again on exit, so a test may edit it without
// changing the tests that run after it. Declare it before making such edits.
struct DefaultRockProfile {
  DefaultRockProfile() { death_profiles[kDeathRock] = death_profile_defaults[kDeathRock]; }
  ~DefaultRockProfile() { death_profiles[kDeathRock] = death_profile_defaults[kDeathRock]; }
};

// A health of 0 makes a rock that the next pass destroys; any positive value used here keeps it
// standing. The maximum is fixed at 100.
Entity add_rock(World& w, Rock rock, std::int32_t health) {
  const Entity e = w.registry.create();
  w.registry.emplace<Rock>(e, rock);
  w.registry.emplace<Health>(e, Health{health, 100});
  return e;
}

// A 128 x 128 DOS world of class 0 with a rock terrain whose record 0 has its origin at (0, 112)
// and the given height, and a rubble tile table 0x8001..0x8008 (the high flag set).
DosRockTerrain& dos_rock_world(World& w, std::uint8_t height) {
  fixtures::make_dos_world(w, 128, 128, 0);
  DosRockTerrain& t = w.registry.ctx().emplace<DosRockTerrain>();
  t.rock_records[0].x = 0;
  t.rock_records[0].y = 100;
  t.rock_records[0].height = height;
  t.record_count = 1;
  for (std::size_t i = 0; i < 8; ++i) t.rubble_tiles[i] = static_cast<std::uint16_t>(0x8001 + i);
  return t;
}

std::size_t count_site(const std::vector<unsigned>& sites, unsigned site) {
  return static_cast<std::size_t>(std::count(sites.begin(), sites.end(), site));
}

// Counts the blast bodies of one kind whose sprite base is in the list. Each body counts once,
// whichever of the listed bases it has.
std::size_t bodies(Registry& r, std::int32_t kind, std::initializer_list<std::int32_t> sprites) {
  std::size_t n = 0;
  for (const Entity e : r.view<BlastBody>()) {
    const BlastBody& b = r.get<BlastBody>(e);
    if (b.kind == kind && std::find(sprites.begin(), sprites.end(), b.sprite_base) != sprites.end()) ++n;
  }
  return n;
}

// A type that was never stored has no storage and counts as zero, so a test can ask for effects
// that must not appear.
template <typename T>
std::size_t count_of(Registry& r) {
  const Storage<T>* s = r.find_storage<T>();
  return s == nullptr ? 0 : s->size();
}

// Each rock spans three rows, so the upper one (rows 10 to 12) and the lower one (rows 12 to 14)
// share row 12. The upper rock gives back 46 and 100 to rows 10 and 11, but its third saved cost
// must not open row 12 while the lower rock stands.
TEST(RockDestruction, UpperOfTwoStackedRocksKeepsTheLowerOnesCells) {
  DefaultRockProfile profile;
  World w;
  fixtures::make_dos_world(w, 32, 32, 0);
  w.dos_map.clear();  // a world without DOS data: rocks keep their own saved costs
  for (int row = 10; row <= 14; ++row) w.nav_grid.cost[static_cast<std::size_t>(row) * 32 + 5] = 0;
  const Entity upper = add_rock(w, Rock{5, 10, -1, {kNullEntity, kNullEntity, kNullEntity}, {46, 100, 100}}, 0);
  const Entity lower = add_rock(w, Rock{5, 12, -1, {kNullEntity, kNullEntity, kNullEntity}, {100, 100, 100}}, 50);
  run_rock_destruction_pass(w, false);
  EXPECT_FALSE(w.registry.valid(upper));
  EXPECT_TRUE(w.registry.valid(lower));
  EXPECT_EQ(w.nav_grid.cost_at(5, 10), 46);
  EXPECT_EQ(w.nav_grid.cost_at(5, 11), 100);
  EXPECT_EQ(w.nav_grid.cost_at(5, 12), 0);
  EXPECT_EQ(w.nav_grid.cost_at(5, 13), 0);
}

TEST(RockDestruction, PartsAreDestroyedWithTheRock) {
  DefaultRockProfile profile;
  World w;
  const Entity top = w.registry.create();
  const Entity mid = w.registry.create();
  // The third part is null, so the pass also has to cope with a rock that has fewer than three
  // parts.
  add_rock(w, Rock{3, 3, -1, {top, mid, kNullEntity}, {100, 100, 100}}, 0);
  run_rock_destruction_pass(w, false);
  EXPECT_FALSE(w.registry.valid(top));
  EXPECT_FALSE(w.registry.valid(mid));
}

// Draws and changes are separate because a row below the map still takes its random draw but
// changes no tile.
struct RubbleCase {
  const char* name;
  std::int32_t x, y;
  std::uint8_t right_class;
  bool right_covered;
  std::size_t draws;
  std::size_t changes;
};

TEST(RockDestruction, DosRockLaysRubbleInItsColumnAndTheNext) {
  const RubbleCase cases[] = {
      {"both columns", 10, 110, 0, false, 6, 6},
      {"neighbour class refused", 10, 110, 7, false, 3, 3},
      {"neighbour covered by a rock", 10, 110, 0, true, 3, 3},
      {"rows past the map still draw", 10, 126, 0, false, 6, 4},
      {"right edge: no second column", 127, 110, 0, false, 3, 3},
  };
  // A record of height 2 gives three rows per column, so two columns make 6 draws. From row 126
  // the rows are 126, 127 and 128; the last is off the 128-row map, which leaves 2 x 2 = 4
  // changes.
  for (const RubbleCase& c : cases) {
    DefaultRockProfile profile;
    World w;
    DosRockTerrain& t = dos_rock_world(w, 2);
    // The record moves with the rock, always 10 less in x and y, so the covered cell keeps its
    // place within the record's area: row 110 gives 100 and row 126 gives 116.
    t.rock_records[0].y = static_cast<std::uint16_t>(c.y - 10);
    t.rock_records[0].x = static_cast<std::uint16_t>(c.x - 10);
    fixtures::cover_rock_cell(t.rock_records[0], c.x, c.y);
    if (c.right_covered) fixtures::cover_rock_cell(t.rock_records[0], c.x + 1, c.y);
    // Column 127 has no right neighbour: the index plus one would be column 0 of the next row.
    if (c.x < 127) w.dos_map[static_cast<std::size_t>(c.y) * 128 + c.x + 1] = c.right_class;
    // Starts at 0 so that the cost of 100 checked below must come from the pass.
    w.nav_grid.cost[static_cast<std::size_t>(c.y) * 128 + c.x] = 0;
    add_rock(w, Rock{static_cast<std::uint16_t>(c.x), static_cast<std::uint16_t>(c.y), 0}, 0);
    test::TraceCapture trace(w);
    run_rock_destruction_pass(w, false);
    EXPECT_EQ(count_site(trace.sites(), kRubbleSite), c.draws) << c.name;
    ASSERT_EQ(t.changes.size(), c.changes) << c.name;
    for (const DosTileChange& ch : t.changes) {
      // 22 with bit 0x80 set is 0x96, and both the change record and the map must hold it.
      EXPECT_EQ(ch.terrain_class, 0x80 | 22) << c.name;
      // The table entries lack this bit (0x8001 & 0x100 is 0), so a bare copy of an entry would
      // fail here.
      EXPECT_EQ(ch.picture & 0x100, 0x100) << c.name;
      EXPECT_EQ(w.dos_map[static_cast<std::size_t>(ch.row) * 128 + ch.column], 0x80 | 22) << c.name;
      EXPECT_EQ(w.nav_grid.cost_at(ch.column, ch.row), 100) << c.name;
    }
    // The record must give up the cell too, not just the tile map.
    EXPECT_FALSE(rock_record_covers(t, 0, c.x, c.y)) << c.name;
  }
}

TEST(RockDestruction, DamagedRecordsLeaveTheTerrainAlone) {
  // A record index past the table, a claimed count past the 20 records, a cell outside the area.
  for (std::int32_t record : {25, 0}) {
    DefaultRockProfile profile;
    World w;
    DosRockTerrain& t = dos_rock_world(w, 1);
    // With this count, index 25 looks valid (25 < 1000) although the table holds 20 records, so
    // checking against the count alone would not stop it.
    t.record_count = 1000;
    t.rock_records[0].x = 100;  // (10, 110) lies outside record 0's area
    const Entity rock = add_rock(w, Rock{10, 110, record}, 0);
    run_rock_destruction_pass(w, false);
    EXPECT_TRUE(t.changes.empty()) << record;
    // The rock itself still goes, even though its terrain record cannot be used.
    EXPECT_FALSE(w.registry.valid(rock)) << record;
  }
  // A level claiming 1,000 records is read as 20: record 19 still blocks the second column.
  DefaultRockProfile profile;
  World w;
  DosRockTerrain& t = dos_rock_world(w, 0);
  t.record_count = 1000;
  fixtures::cover_rock_cell(t.rock_records[0], 10, 110);
  t.rock_records[19].x = 11;
  t.rock_records[19].y = 110;
  fixtures::cover_rock_cell(t.rock_records[19], 11, 110);
  add_rock(w, Rock{10, 110, 0}, 0);
  run_rock_destruction_pass(w, false);
  // Height 0 means one row, so two free columns would give 2 changes. Record 19, the last in the
  // table, covers (11, 110) and leaves only the rock's own column.
  EXPECT_EQ(t.changes.size(), 1u);
}

TEST(RockDestruction, DefaultProfileShowsBouldersChunksAndChipsOnly) {
  DefaultRockProfile profile;
  test::SoundRecorder sounds;
  World w;
  dos_rock_world(w, 1);
  add_rock(w, Rock{10, 110, -1}, 0);
  run_rock_destruction_pass(w, false);
  // The 2 boulders are kind 8; the two groups of 16 smaller pieces are kind 1 and differ only in
  // their sprite bases.
  EXPECT_EQ(bodies(w.registry, 8, {2452, 2464}), 2u);
  EXPECT_EQ(bodies(w.registry, 1, {2476, 2484}), 16u);
  EXPECT_EQ(bodies(w.registry, 1, {2492, 2500}), 16u);
  EXPECT_EQ(count_of<DeathEffect>(w.registry), 0u);
  EXPECT_TRUE(sounds.lines.empty());
  // Headless: no sprite bank, so no rubble sprite and no textures.
  for (const Entity e : w.registry.view<Sprite>()) EXPECT_EQ(w.registry.get<Sprite>(e).texture, nullptr);
}

TEST(RockDestruction, QuietFlagStillTakesTheBoulderDraws) {
  for (const bool quiet : {false, true}) {
    DefaultRockProfile profile;
    World w;
    dos_rock_world(w, 1);
    add_rock(w, Rock{10, 110, -1}, 0);
    test::TraceCapture trace(w);
    run_rock_destruction_pass(w, quiet);
    const std::vector<unsigned> sites = trace.sites();
    // The 34 draws are the same with and without the flag, so being quiet does not shift this part
    // of the random sequence. Only the spin draws and the boulder bodies go away.
    EXPECT_EQ(count_site(sites, kRowSite), 2u + 16u + 16u) << quiet;
    EXPECT_EQ(count_site(sites, kSpinSite), quiet ? 0u : 2u) << quiet;
    EXPECT_EQ(bodies(w.registry, 8, {2452, 2464}), quiet ? 0u : 2u) << quiet;
  }
}

TEST(RockDestruction, DetailLevelSetsTheParticleCounts) {
  // Each level doubles the count of both particle groups, from 2 at level 0 to 16 at level 3.
  // Boulders go from one to two at level 2.
  const std::pair<std::int32_t, std::size_t> cases[] = {{0, 2}, {1, 4}, {2, 8}, {3, 16}};
  for (const auto& [detail, n] : cases) {
    DefaultRockProfile profile;
    World w;
    w.fx_detail = detail;
    add_rock(w, Rock{10, 10, -1}, 0);
    run_rock_destruction_pass(w, false);
    EXPECT_EQ(bodies(w.registry, 1, {2476, 2484}), n) << detail;
    EXPECT_EQ(bodies(w.registry, 1, {2492, 2500}), n) << detail;
    EXPECT_EQ(bodies(w.registry, 8, {2452, 2464}), detail >= 2 ? 2u : 1u) << detail;
  }
}

TEST(RockDestruction, ConfiguredProfileAddsFireballsAndSound) {
  DefaultRockProfile profile;
  death_profiles[kDeathRock].fireballs = 3;
  // The names are split at the comma and the space is dropped; the pass then asks for one random
  // pick from both, not for two sounds.
  death_profiles[kDeathRock].sfx = "ROCKA, ROCKB";
  test::SoundRecorder sounds;
  World w;
  add_rock(w, Rock{10, 10, -1}, 0);
  run_rock_destruction_pass(w, false);
  EXPECT_EQ(count_of<DeathEffect>(w.registry), 3u);
  ASSERT_EQ(sounds.lines.size(), 1u);
  EXPECT_EQ(sounds.lines[0], "random ROCKA ROCKB");
}

TEST(RockDestruction, LivingRocksStay) {
  DefaultRockProfile profile;
  World w;
  // Health 1 is the smallest living value, so this pins the limit at which a rock is destroyed.
  const Entity rock = add_rock(w, Rock{10, 10, -1}, 1);
  run_rock_destruction_pass(w, false);
  EXPECT_TRUE(w.registry.valid(rock));
  EXPECT_EQ(count_of<BlastBody>(w.registry), 0u);
}

}  // namespace
}  // namespace vorn
