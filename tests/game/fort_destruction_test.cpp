// The demolition of a fallen fort: the phase clock, the hail at 15, the rubble at 16 with the wrecked
// fort's picture, the body cap, the shared explosion sound and the traced draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/tables/fx_list.hpp"
#include "game/dos_world_support.hpp"
#include "game/mission/fort_destruction.hpp"
#include "game/sound_recorder.hpp"
#include "game/territory_support.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"

namespace vorn {
namespace {

// Runs the demolition pass of a fallen fort on small worlds and checks what each phase leaves
// behind. A fort is placed at a chosen phase, the pass is called with a time step, and the tests
// then read the phase, the blast bodies in the registry, the recorded sound lines or the traced
// random draws. The pass advances a phase for each 1/17.5 s, which is what kStep is (4/70 =
// 1/17.5), so a fort placed at 14 reaches the hail at 15 on the first call and the rubble at 16 on
// the second.
constexpr float kStep = 4.0f / 70.0f;

// World comes before the reference into its registry because members are initialised in the order
// they are declared. The sound recorder lives as long as the world, so explosions() can be read
// after the passes.
struct DemolitionWorld {
  World world;
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  // With dos_map false no DOS map is made and the pass treats the world as a native one. The
  // viewport of 1000 x 1000 decides which forts can be heard, and entry 1 of the effect list needs
  // the name EXPLODE, as explosions() looks for it.
  explicit DemolitionWorld(bool dos_map = true) {
    if (dos_map) test::make_dos_world(world, 128, 128, 1);
    r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 1000, 1000});
    r.ctx().emplace<DosFxList>().entries[1].name = "EXPLODE";
  }
  // The pass needs no building or health here: a place, an owner and the phase record are enough.
  // Apart from the phase the record keeps its defaults, with both burst flags on.
  Entity fort(std::int32_t phase, std::uint8_t team = 1, std::int32_t x = 400, std::int32_t y = 300) {
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    FortDestruction d;
    d.phase = phase;
    r.emplace<FortDestruction>(e, d);
    return e;
  }
  // A registry that has no storage for blast bodies gives null, which counts as no bodies.
  std::size_t bodies() const {
    const Storage<BlastBody>* s = r.find_storage<BlastBody>();
    return s == nullptr ? 0 : s->size();
  }
  // Compares whole lines, so an explosion recorded with any other numbers would not be counted.
  std::size_t explosions() const {
    return static_cast<std::size_t>(std::count(sounds.lines.begin(), sounds.lines.end(), "sample EXPLODE 127 11025"));
  }
};

TEST(FortDestruction, HailAtFifteenRubbleAtSixteenByDetailLevel) {
  struct Case {
    int detail;
    std::size_t hail, rubble;
  };
  // The rubble is twice the hail plus one body for the fort's picture: 2 x 4 + 1 = 9 at detail 0,
  // 2 x 12 + 1 = 25 at detail 3. Levels above 3 give no more than level 3. The counts in the row
  // for -2 are not reached, since its cap is 0.
  const Case cases[] = {{0, 4, 9}, {1, 6, 13}, {2, 8, 17}, {3, 12, 25}, {7, 12, 25}, {-2, 4, 9}};
  for (const Case& c : cases) {
    DemolitionWorld w;
    w.world.fx_detail = c.detail;
    const Entity e = w.fort(14);
    run_fort_destruction_pass(w.world, kStep);
    EXPECT_EQ(w.r.get<FortDestruction>(e).phase, 15);
    EXPECT_EQ(w.bodies(), c.detail < 0 ? 0u : c.hail) << "detail " << c.detail;  // a negative level caps at 0
    if (c.detail < 0) continue;
    run_fort_destruction_pass(w.world, kStep);
    EXPECT_EQ(w.bodies(), c.hail + c.rubble) << "detail " << c.detail;
    // The first of these two passes reaches 17 and the second stays there; neither may add bodies.
    run_fort_destruction_pass(w.world, kStep);
    run_fort_destruction_pass(w.world, kStep);
    EXPECT_EQ(w.r.get<FortDestruction>(e).phase, 17);
    EXPECT_EQ(w.bodies(), c.hail + c.rubble);
  }
}

TEST(FortDestruction, BodiesAndTheWreckedFortPicture) {
  for (const std::uint8_t team : {1, 2, 0}) {
    DemolitionWorld w;
    w.world.fx_detail = 0;
    // Starting at 15 skips the hail, so the nine bodies are the rubble alone: eight pieces and the
    // picture.
    w.fort(15, team);
    run_fort_destruction_pass(w.world, kStep);
    std::vector<BlastBody> bodies;
    for (const Entity b : w.r.view<BlastBody>()) bodies.push_back(w.r.get<BlastBody>(b));
    ASSERT_EQ(bodies.size(), 9u);
    // The picture is the one body with a single frame; the flying pieces have strips of 12. It is
    // searched for by that, so the test does not depend on the order of the view.
    const auto last = std::find_if(bodies.begin(), bodies.end(), [](const BlastBody& b) { return b.frame_count == 1; });
    ASSERT_NE(last, bodies.end());
    // Team 1 has its own picture; team 2 and the ownerless fort share the other.
    EXPECT_EQ(last->sprite_base, team == 1 ? 1145 : 1149);
    EXPECT_EQ(last->base_x, 400 - 83);
    EXPECT_EQ(last->base_y, 300 - 59);
    for (const BlastBody& b : bodies) {
      EXPECT_EQ(b.kind, 5);
      EXPECT_EQ(b.life, 400);
      EXPECT_EQ(b.gravity_countdown, 4);
      EXPECT_NE(b.spin, 0);
      EXPECT_LE(b.vz, -4);
      if (b.frame_count != 1) {
        EXPECT_EQ(b.frame_count, 12);
        // The five strips start 12 apart, as long as one strip, so no piece runs into the frames
        // of the next.
        EXPECT_THAT(b.sprite_base, testing::AnyOf(1479, 1491, 1503, 1515, 1527));
        EXPECT_GE(b.base_x, 400 - 160);
        EXPECT_LE(b.base_x, 400 - 160 + 127);
      }
    }
    // On the pass that makes it, a body is drawn at its base plus (160, 100): a piece with base_x
    // 240 appears at 400, the fort's own x.
    const Entity first = *w.r.view<BlastBody>().begin();
    const BlastBody& b = w.r.get<BlastBody>(first);
    EXPECT_EQ(w.r.get<Transform>(first).x, b.base_x + 160);
    EXPECT_EQ(w.r.get<Transform>(first).y, b.base_y + 100);
  }
}

TEST(FortDestruction, TraceIdsAndPositionDrawsAtTheCap) {
  DemolitionWorld w;
  w.world.fx_detail = 0;
  w.fort(14);
  // The capture starts after the fort is placed and before the first pass, so it holds the draws
  // of the two bursts and nothing else.
  test::TraceCapture trace(w.world);
  run_fort_destruction_pass(w.world, kStep);
  run_fort_destruction_pass(w.world, kStep);
  std::vector<unsigned> expected;
  // Each hail body takes two position draws and then three of its own. A rubble piece takes three
  // and three. The picture has a fixed position and so takes only the last three: 4 x 5 + 8 x 6 +
  // 3 = 71 draws in all.
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0x13323, 0x1332a, 0x623c0, 0x623d5, 0x62881});
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {0x1340b, 0x13428, 0x13432, 0x623c0, 0x623d5, 0x62881});
  expected.insert(expected.end(), {0x623c0, 0x623d5, 0x62881});
  EXPECT_EQ(trace.sites(), expected);

  // At the cap of 500 x (detail + 1) bodies only the position draws are made.
  DemolitionWorld full;
  full.world.fx_detail = 0;
  // Fills the world exactly to the cap, so the very first hail body finds no room.
  for (int i = 0; i < 500; ++i) full.r.emplace<BlastBody>(full.r.create());
  full.fort(14);
  test::TraceCapture capped(full.world);
  run_fort_destruction_pass(full.world, kStep);
  run_fort_destruction_pass(full.world, kStep);
  // The position is drawn before the cap is looked at, so 4 x 2 + 8 x 3 = 32 draws remain. Moving
  // the cap test ahead of them would shift the random stream for everything drawn later.
  std::vector<unsigned> positions;
  for (int i = 0; i < 4; ++i) positions.insert(positions.end(), {0x13323, 0x1332a});
  for (int i = 0; i < 8; ++i) positions.insert(positions.end(), {0x1340b, 0x13428, 0x13432});
  EXPECT_EQ(capped.sites(), positions);
  EXPECT_EQ(full.bodies(), 500u);
}

TEST(FortDestruction, OneSoundPerDosPassBothOnNativeWorlds) {
  for (const bool dos_map : {true, false}) {
    DemolitionWorld w(dos_map);
    w.fort(14, 1, 100, 100);
    w.fort(14, 2, 500, 100);
    w.fort(14, 3, 5000, 100);  // out of view: silent, and it does not claim the gate
    // Both steps are one phase long, so all three forts reach 15 in the same call, where the
    // explosion sounds.
    run_fort_destruction_pass(w.world, dos_map ? kStep : 1.0f / 17.5f);
    EXPECT_EQ(w.explosions(), dos_map ? 1u : 2u) << dos_map;
  }
}

TEST(FortDestruction, PhaseClock) {
  struct Case {
    const char* name;
    std::int32_t start;
    float step;
    int calls;
    std::int32_t phase;
    std::size_t bodies;  // detail 0
  };
  // The clock may take several phases in one call and must not skip a burst on the way: 13 plus
  // three phases passes 15 and 16 and leaves 4 + 9 = 13 bodies. A burst belongs to entering its
  // phase, so a fort that starts at 16 makes none. Steps of zero or less leave the clock alone.
  const Case cases[] = {
      {"zero step", 1, 0.0f, 3, 1, 0},
      {"negative step", 1, -1.0f, 3, 1, 0},
      {"one phase per fixed step", 1, kStep, 13, 14, 0},
      {"a long frame runs both bursts", 13, 3.0f / 17.5f, 1, 16, 13},
      {"starting at 15: only the rubble", 15, kStep, 5, 17, 9},
      {"starting at 16: neither", 16, kStep, 5, 17, 0},
      {"stops at 17", 1, 10.0f, 1, 17, 13},
  };
  for (const Case& c : cases) {
    DemolitionWorld w(false);
    w.world.fx_detail = 0;
    const Entity e = w.fort(c.start);
    for (int i = 0; i < c.calls; ++i) run_fort_destruction_pass(w.world, c.step);
    EXPECT_EQ(w.r.get<FortDestruction>(e).phase, c.phase) << c.name;
    EXPECT_EQ(w.bodies(), c.bodies) << c.name;
  }
  // With both burst flags clear the phases still run, silent and without bodies.
  DemolitionWorld w;
  const Entity e = w.fort(1);
  w.r.get<FortDestruction>(e).builtin_sequence = 0;
  w.r.get<FortDestruction>(e).builtin_debris = 0;
  // Sixteen passes lead from 1 to 17; the four more show that it stays there.
  for (int i = 0; i < 20; ++i) run_fort_destruction_pass(w.world, kStep);
  EXPECT_EQ(w.r.get<FortDestruction>(e).phase, 17);
  EXPECT_EQ(w.bodies(), 0u);
  EXPECT_TRUE(w.sounds.lines.empty());
}

}  // namespace
}  // namespace vorn
