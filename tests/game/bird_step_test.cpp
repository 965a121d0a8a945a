// The bird flock's step: detail level, tick cadence, a falling bird and its replacement, the swoop
// over infantry and the bird call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/tables/fx_list.hpp"
#include "ecs/registry.hpp"
#include "game/ambient/bird_flock_step.hpp"
#include "game/dos_world_support.hpp"
#include "game/mission/mission_start.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Drives the flock step one call at a time on a small world and reads back the bird records, the
// traced random draws and the recorded sounds. Most tests build a BirdWorld, whose flock record
// sits in the registry context, place birds with bird() and then call run_bird_flock. A
// TraceCapture has to exist before the step runs, because a draw is recognised afterwards by its
// site number and by the pass it was made in. The choice of swoop targets is tested apart from the
// step, on bare infantry entities.
constexpr unsigned kFlightDraw = 520671;  // the first draw of every flight update
constexpr unsigned kCrashDraw = 404421;

// The world is declared first because r and flock are references into it and members are bound in
// declaration order.
struct BirdWorld {
  World world;
  Registry& r = world.registry;
  DosBirdFlock& flock;
  BirdWorld() : flock(r.ctx().emplace<DosBirdFlock>()) { test::make_dos_world(world, 64, 64, 0); }
  // A bird at (x, y) flying east; `moving` sets the moving and shadow bits.
  DosBird& bird(std::int16_t x, std::int16_t y, bool moving = true) {
    const std::int32_t slot = alloc_dos_effect_slot(flock, x, y, 64, 2, dos_bird_sprites(3, false), moving);
    return flock.slots[static_cast<std::size_t>(slot)];
  }
};

// The call of the step (1-based) in which each traced draw of `site` was made.
std::vector<std::uint32_t> calls_drawing(BirdWorld& w, unsigned site, std::uint32_t calls) {
  test::TraceCapture trace(w.world);
  for (std::uint32_t i = 1; i <= calls; ++i) {
    // The trace stamps each draw with trace_pass, so numbering the calls here lets the loop below
    // tell which call made a draw.
    w.world.trace_pass = i;
    run_bird_flock(w.world);
  }
  std::vector<std::uint32_t> out;
  for (const test::TraceLine& line : trace.lines()) {
    // A call that draws twice at the site appears twice in the result, so comparing with a
    // one-element list also proves a single draw.
    if (line.site == site) out.push_back(line.pass);
  }
  return out;
}

TEST(BirdStep, BirdsRestBelowTheHighestDetailLevel) {
  for (const std::int32_t detail : {2, 3}) {
    BirdWorld w;
    w.world.fx_detail = detail;
    DosBird& b = w.bird(300, 300);
    // A tick of 0 makes the bird due on the first call, so a bird that stays at x 300 was held
    // back by the detail level and not by its cadence.
    b.tick = 0;
    // A leftover entry from an earlier step; it must be gone at both levels, so the list is
    // cleared even when the birds rest.
    w.flock.draws.push_back(DosBirdDraw{});
    test::TraceCapture trace(w.world);
    for (int i = 0; i < 6; ++i) run_bird_flock(w.world);
    EXPECT_EQ(trace.lines().empty(), detail == 2) << detail;
    EXPECT_EQ(b.x == 300, detail == 2) << detail;
    EXPECT_TRUE(w.flock.draws.empty()) << "an old draw list is never shown again";
  }
}

TEST(BirdStep, ABirdUpdatesWhenItsTickRunsOut) {
  struct Case {
    std::uint8_t tick;
    std::uint32_t first_update;
  };
  // The expected calls fit a tick lowered first and then tested as a signed byte for zero or less.
  // 5 reaches 0 on call 5, and 0 becomes -1 on call 1. 129 is -127 and is due at once, but 128 is
  // -128, wraps to 127 and needs 127 more calls, which makes 128.
  for (const Case c : {Case{5, 5}, Case{1, 1}, Case{0, 1}, Case{129, 1}, Case{255, 1}, Case{128, 128}, Case{2, 2}}) {
    BirdWorld w;
    DosBird& b = w.bird(300, 300, false);
    b.tick = c.tick;
    b.tick_interval = 100;  // no second update in the calls looked at
    // One call more than needed, so an update that came again right after the first would show up
    // in the list.
    const std::vector<std::uint32_t> updates = calls_drawing(w, kFlightDraw, c.first_update + 1);
    EXPECT_EQ(updates, std::vector<std::uint32_t>{c.first_update}) << int(c.tick);
  }
}

TEST(BirdStep, AFallingBirdBurstsAndANewBirdStarts) {
  struct Case {
    std::int16_t altitude;
    bool earlier_free_record;
    bool crashes;
  };
  for (const Case c : {Case{1, false, true}, Case{0, false, true}, Case{1, true, true}, Case{3, false, false}}) {
    BirdWorld w;
    std::size_t falling = 0;
    if (c.earlier_free_record) {
      for (int i = 0; i < 3; ++i) w.bird(100, 100, false);
      // An x of -1 marks a record as free. Freeing slot 0 while the falling bird is in slot 2
      // gives the replacement an earlier place to go.
      w.flock.slots[0].x = -1;
      falling = 2;
    }
    DosBird& b = c.earlier_free_record ? w.flock.slots[falling] : w.bird(300, 300, false);
    b.state = 0x80;
    b.altitude = c.altitude;
    b.tick = 1;
    test::TraceCapture trace(w.world);
    run_bird_flock(w.world);
    const auto lines = trace.lines();
    const std::size_t feathers = w.r.storage<BlastBody>().size();
    if (!c.crashes) {
      // A fall takes 2 off the altitude per update: 3 becomes 1 and the bird stays up, while 1 and
      // 0 end in a crash.
      EXPECT_EQ(b.altitude, c.altitude - 2);
      EXPECT_EQ(feathers, 0u);
      continue;
    }
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0].site, kCrashDraw);
    // The traced state is the one at the crash draw, and the generator's next step from it gives
    // the feather count, between 32 and 47.
    EXPECT_EQ(feathers, 32u + (dos_rng_step(static_cast<std::uint16_t>(lines[0].state)) & 15u));
    // The new bird takes the first free record. With none earlier it reuses the falling bird's own
    // slot and waits 100; in slot 0 it waits 0, and the fallen bird's record stays free.
    const std::size_t replacement = c.earlier_free_record ? 0 : falling;
    const DosBird& fresh = w.flock.slots[replacement];
    EXPECT_EQ(fresh.x, 256);
    EXPECT_EQ(fresh.y, -64);
    EXPECT_EQ(fresh.direction, 128);
    EXPECT_EQ(fresh.tick_interval, 2);
    EXPECT_EQ(fresh.altitude_mode, 68);
    EXPECT_EQ(fresh.wait, c.earlier_free_record ? 0 : 100);
    if (c.earlier_free_record) { EXPECT_EQ(w.flock.slots[falling].x, -1); }
  }
}

TEST(BirdStep, ASwoopStartlesIdleInfantryWithinSixteenPixels) {
  struct Case {
    std::int32_t dx, dy;
    std::uint8_t action;
    bool dying;
    bool flinches;
  };
  // The diagonal pairs rule out a square box: (11, 11) is about 15.6 pixels away and is hit, (12,
  // 12) is about 17.0 away and is not. Actions 0 and 1 count as idle and action 2 does not, and a
  // dying unit is left out even at distance 0.
  const Case cases[] = {
      {0, 16, 0, false, true},   {0, 17, 0, false, false}, {-16, 0, 1, false, true}, {12, 12, 0, false, false},
      {11, 11, 0, false, true},  {0, 0, 2, false, false},  {0, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    World world;
    Registry& r = world.registry;
    const Entity u = r.create();
    r.emplace<DosActorSlot>(u, DosActorSlot{4});
    r.emplace<Transform>(u, Transform{500 + c.dx, 300 + c.dy});
    r.emplace<DosInfantry>(u).action_code = c.action;
    if (c.dying) r.emplace<Dying>(u);
    EXPECT_EQ(swoop_targets(r, 500, 300).size(), c.flinches ? 1u : 0u) << c.dx << "," << c.dy;
  }
  World world;
  Registry& r = world.registry;
  std::vector<Entity> units;
  // Slots are given out of order to show that the result is sorted by actor slot (2, 5, 9) and not
  // by creation.
  for (const std::int32_t slot : {9, 2, 5}) {
    const Entity u = r.create();
    r.emplace<DosActorSlot>(u, DosActorSlot{slot});
    r.emplace<Transform>(u, Transform{500, 300});
    r.emplace<DosInfantry>(u);
    units.push_back(u);
  }
  EXPECT_EQ(swoop_targets(r, 500, 300), (std::vector<Entity>{units[1], units[2], units[0]}));
}

TEST(BirdStep, ABirdInViewCallsOnlyWhenTheCosmeticDrawHasItsLowSevenBitsClear) {
  // Cosmetic states whose next state has the low seven bits clear, and one whose next has not.
  std::uint16_t calling = 1;
  while ((dos_rng_step(calling) & 0x7F) != 0) ++calling;
  std::uint16_t silent = 1;
  while ((dos_rng_step(silent) & 0x7F) == 0) ++silent;
  struct Case {
    std::uint16_t cosmetic;
    bool in_view;
    bool calls;
  };
  for (const Case c : {Case{calling, true, true}, Case{silent, true, false}, Case{calling, false, false}}) {
    BirdWorld w;
    test::SoundRecorder sounds;
    w.r.ctx().emplace<DosFxList>().entries[122] = DosFxEntry{"BIRDCALL", 11025, 100};
    // The view is 320 x 200 pixels. From x 200 it contains the bird at (300, 300); from x 800 the
    // bird lies to its left.
    w.r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{c.in_view ? 200 : 800, 200, 320, 200});
    // With 50 ticks left no flight update falls due, so the call and the draw entry come from the
    // part of the step that runs on every call.
    w.bird(300, 300).tick = 50;
    w.world.rng_cosmetic = c.cosmetic;
    run_bird_flock(w.world);
    EXPECT_EQ(sounds.lines.size(), c.calls ? 1u : 0u) << c.cosmetic << " " << c.in_view;
    EXPECT_EQ(w.flock.draws.size(), c.in_view ? 1u : 0u);
    // Out of view the cosmetic state must not move at all, even when its next value would have
    // produced a call.
    EXPECT_EQ(w.world.rng_cosmetic != c.cosmetic, c.in_view) << "only a bird in view draws";
  }
}

}  // namespace
}  // namespace vorn
