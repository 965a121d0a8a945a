// The ambient life of animals on worlds without DOS map data: squashing, walking, blocked steps,
// looks, roaming points and the World's own generator; nothing at all on DOS maps.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/config/settings_decor.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/ambient/animal_pass.hpp"
#include "game/bank_scope.hpp"
#include "game/dos_world_support.hpp"
#include "game/spawn/spawners.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A world without DOS map data whose navigation grid is open, 32 x 32 tiles.
void make_native_world(World& w, std::int16_t cost = kNavOpen) {
  // The width must stay equal to the row stride of 32 in set_cost. Passing kNavBlocked as the cost
  // gives a world with nowhere to walk.
  w.nav_grid.width = 32;
  w.nav_grid.height = 32;
  w.nav_grid.cost.assign(32 * 32, cost);
}

// Rows lie one after another, so tile (6, 5) is element 5 * 32 + 6 = 166. Both coordinates must be
// within 0 to 31.
void set_cost(World& w, int tx, int ty, std::int16_t cost) {
  w.nav_grid.cost[static_cast<std::size_t>(ty) * 32 + static_cast<std::size_t>(tx)] = cost;
}

// The generator of a World, stepped n times from `state`.
std::uint32_t stepped(std::uint32_t state, int n) {
  // Unsigned arithmetic wraps modulo 2^32, which is part of the sequence. With n = 0 the state
  // comes back unchanged.
  for (int i = 0; i < n; ++i) state = state * 1664525u + 1013904223u;
  return state;
}

// Predicts the next draw without advancing the caller's state. The low 8 bits are dropped and the
// other 24 divided by 2^24 - 1, so the result runs from 0 to 1 inclusive. State 0 steps to
// 1013904223, which gives 3960563 / 16777215, about 0.236.
float next_draw(std::uint32_t state) {
  return static_cast<float>(stepped(state, 1) >> 8) / 16777215.0f;
}

// Takes pixels, while spawn_animal takes tiles: an animal at tile (5, 5) stands at pixel (80, 80).
Entity vehicle_at(Registry& r, std::int32_t x, std::int32_t y) {
  const Entity v = r.create();
  r.emplace<Vehicle>(v);
  r.emplace<Transform>(v, Transform{x, y});
  return v;
}

// The vehicle stands right on the animal and the dwell is 0, so on a native world this pass would
// both squash and decide. The unchanged generator, state and dwell show that neither happens here.
TEST(AnimalPass, OnADosMapNothingChangesAndNothingIsDrawn) {
  World w;
  test::make_dos_world(w, 32, 32, 1);
  const Entity a = spawn_animal(w, 0, 5, 5);
  vehicle_at(w.registry, 80, 80);
  const std::uint32_t generator = w.animal_lcg;
  run_animal_pass(w, 1.0f);
  EXPECT_EQ(w.animal_lcg, generator);
  EXPECT_EQ(w.registry.get<Animal>(a).state, 0);
  EXPECT_EQ(w.registry.get<Animal>(a).dwell, 0.0f);
}

// The offsets are vehicle minus animal, and the cases pin both edges on each axis: 16 and -8 still
// squash, 17 and -9 do not.
TEST(AnimalPass, AVehicleWithinSixteenPixelsRightAndBelowSquashes) {
  const struct {
    std::int32_t dx, dy;
    bool squashed;
  } cases[] = {{16, 16, true}, {17, 16, false}, {16, 17, false}, {-8, -8, true}, {-9, 0, false}, {0, -9, false}};
  for (const auto& c : cases) {
    World w;
    make_native_world(w);
    const Entity a = spawn_animal(w, 1, 5, 5);
    w.registry.get<Animal>(a).dwell = 10.0f;
    // Set to walking so that the check after a squash can tell that the pass cleared the flag.
    w.registry.get<Animal>(a).walking_or_idle = 1;
    vehicle_at(w.registry, 80 + c.dx, 80 + c.dy);
    run_animal_pass(w, 0.01f);
    const Animal& animal = w.registry.get<Animal>(a);
    EXPECT_EQ(animal.state, c.squashed ? 1 : 0) << c.dx << "," << c.dy;
    if (c.squashed) {
      EXPECT_EQ(animal.walking_or_idle, 0);
    }
  }
  World w;
  make_native_world(w);
  const Entity a = spawn_animal(w, 1, 5, 5);
  w.registry.get<Animal>(a).dwell = 10.0f;
  // An offset of 0 lies well inside the squashing range, so the Dying component alone makes the
  // difference.
  w.registry.emplace<Dying>(vehicle_at(w.registry, 80, 80));
  run_animal_pass(w, 0.01f);
  EXPECT_EQ(w.registry.get<Animal>(a).state, 0) << "a dying wreck squashes nothing";
}

// The target is 0.4 px away and the step length is 0, so arrival must come from the distance test
// and not from movement. The animal snaps onto the target, goes idle and spends exactly one draw
// on its new dwell.
TEST(AnimalPass, ATargetUnderHalfAPixelAwayIsReachedAtOnce) {
  World w;
  make_native_world(w);
  const Entity e = spawn_animal(w, 0, 5, 5);
  Animal& a = w.registry.get<Animal>(e);
  a.walking_or_idle = 1;
  a.pos_x = 80.4f;
  a.pos_y = 80.0f;
  a.frame = 2;
  const std::uint32_t before = w.animal_lcg;
  run_animal_pass(w, 0.0f);  // no time at all: speed x dt is 0
  EXPECT_EQ(w.registry.get<FineLocation>(e).x, 80.4f);
  EXPECT_EQ(a.walking_or_idle, 0);
  EXPECT_EQ(a.frame, 2) << "arriving steps no frame";
  EXPECT_FLOAT_EQ(a.dwell, builtin_match_settings().ambient.idle_min + builtin_match_settings().ambient.idle_range * next_draw(before));
  EXPECT_EQ(w.animal_lcg, stepped(before, 1));
}

// The heading starts at 4 so that the turn to 0, east toward the target, is visible although the
// animal does not move. The frame still steps, and the wait is the fixed idle_coll, so the
// generator stays where it was.
TEST(AnimalPass, ABlockedStepTurnsTowardTheTargetAndWaits) {
  World w;
  make_native_world(w);
  set_cost(w, 6, 5, kNavBlocked);
  const Entity e = spawn_animal(w, 3, 5, 5);
  Animal& a = w.registry.get<Animal>(e);
  a.walking_or_idle = 1;
  a.pos_x = 160.0f;
  a.pos_y = 80.0f;
  w.registry.get<Heading>(e).direction = 4;
  const std::uint32_t before = w.animal_lcg;
  run_animal_pass(w, 1.0f);  // 15 px east: into tile 6
  EXPECT_EQ(w.registry.get<FineLocation>(e).x, 80.0f);
  EXPECT_EQ(a.walking_or_idle, 0);
  EXPECT_FLOAT_EQ(a.dwell, builtin_match_settings().ambient.idle_coll);
  EXPECT_EQ(w.registry.get<Heading>(e).direction, 0);
  EXPECT_EQ(a.frame, 1);
  EXPECT_EQ(w.animal_lcg, before);

  // A free step moves along the line and rounds the position down into the Transform.
  set_cost(w, 6, 5, kNavOpen);
  // The blocked step ended the walk, so it has to be switched on again. Half a second at 15 px/s
  // is 7.5 px south: y goes from 80 to 87.5 in FineLocation and to 87 in the Transform.
  a.walking_or_idle = 1;
  a.pos_x = 80.0f;
  a.pos_y = 160.0f;
  run_animal_pass(w, 0.5f);
  EXPECT_FLOAT_EQ(w.registry.get<FineLocation>(e).y, 87.5f);
  EXPECT_EQ(w.registry.get<Transform>(e).y, 87);
  EXPECT_EQ(w.registry.get<Heading>(e).direction, 2);
}

// Each pass lasts exactly one look_frame, so it advances the look by one frame. The fourth step
// ends the look and returns the frame to 0 instead of showing a frame 4.
TEST(AnimalPass, ALookLastsFourFramesThenTheDwellIsDrawn) {
  World w;
  make_native_world(w);
  const Entity e = spawn_animal(w, 0, 5, 5);
  Animal& a = w.registry.get<Animal>(e);
  a.looking_or_resting = 1;
  const float t = builtin_match_settings().ambient.look_frame;
  for (const std::uint8_t frame : {1, 2, 3}) {
    run_animal_pass(w, t);
    EXPECT_EQ(a.frame, frame);
    EXPECT_EQ(a.looking_or_resting, 1);
  }
  // Saved after the third frame, because the dwell is made from the first draw of the pass that
  // ends the look.
  const std::uint32_t before = w.animal_lcg;
  run_animal_pass(w, t);
  EXPECT_EQ(a.looking_or_resting, 0);
  EXPECT_EQ(a.frame, 0);
  EXPECT_FLOAT_EQ(a.dwell, builtin_match_settings().ambient.idle_min + builtin_match_settings().ambient.idle_range * next_draw(before));
}

// A look is drawn with a chance of 0.2, so 500 decisions give about 100 looks. The limits of 60
// and 140 lie more than four standard deviations (about 9 each) away from that.
TEST(AnimalPass, SpeciesTwoNeverLooksAndTheOthersLookAboutOneTimeInFive) {
  for (int species = 0; species < 4; ++species) {
    World w;
    make_native_world(w);
    int looks = 0;
    for (int i = 0; i < 500; ++i) {
      const Entity e = spawn_animal(w, species, 16, 16);
      run_animal_pass(w, 0.0f);  // dwell 0: every standing animal decides now
      looks += w.registry.get<Animal>(e).looking_or_resting;
      // Removing the animal leaves a single one per pass, while the World and its generator carry
      // on, so the next decision uses fresh draws.
      w.registry.destroy(e);
    }
    if (species == 2) {
      EXPECT_EQ(looks, 0);
    } else {
      EXPECT_GT(looks, 60) << "species " << species;
      EXPECT_LT(looks, 140) << "species " << species;
    }
  }
}

// A try for a roaming point costs two draws, as the open-ground part below shows, so 16 draws are
// eight failed tries. Species 0 first spends one more on the look, which makes 17; species 2 skips
// that draw. The wait after giving up is the fixed idle_retry.
TEST(AnimalPass, WithoutARoamingPointSixteenDrawsOrSeventeenWithTheLook) {
  for (const int species : {2, 0}) {
    World w;
    make_native_world(w, kNavBlocked);
    // A seed whose look draw says "no look".
    while (next_draw(w.animal_lcg) < 0.2f) w.animal_lcg = stepped(w.animal_lcg, 1);
    const Entity e = spawn_animal(w, species, 5, 5);
    const std::uint32_t before = w.animal_lcg;
    run_animal_pass(w, 0.0f);
    const Animal& a = w.registry.get<Animal>(e);
    EXPECT_EQ(w.animal_lcg, stepped(before, species == 2 ? 16 : 17)) << "species " << species;
    EXPECT_EQ(a.walking_or_idle, 0);
    EXPECT_FLOAT_EQ(a.dwell, builtin_match_settings().ambient.idle_retry);
  }
  // With open ground the first try wins: a tile-aligned point near home.
  World w;
  make_native_world(w);
  const Entity e = spawn_animal(w, 2, 16, 16);
  const std::uint32_t before = w.animal_lcg;
  run_animal_pass(w, 0.0f);
  const Animal& a = w.registry.get<Animal>(e);
  EXPECT_EQ(w.animal_lcg, stepped(before, 2));
  EXPECT_EQ(a.walking_or_idle, 1);
  EXPECT_EQ(std::fmod(a.pos_x, 16.0f), 0.0f);
  // Home is tile 16, pixel 256. Moving a point onto a 16 px grid shifts it by less than 16 px per
  // axis, under 23 px diagonally, so the 28 px allowed beyond roam_px cover it.
  const float distance = std::hypot(a.pos_x - 256.0f, a.pos_y - 256.0f);
  EXPECT_LE(distance, builtin_match_settings().ambient.roam_px + 16.0f + 12.0f);
}

TEST(AnimalPass, SpritesFollowTheStripsAndStayNullHeadless) {
  {
    World w;
    make_native_world(w);
    const Entity e = spawn_animal(w, 0, 5, 5);
    w.registry.get<Animal>(e).dwell = 10.0f;
    run_animal_pass(w, 0.1f);
    EXPECT_EQ(w.registry.get<Sprite>(e).texture, nullptr);
    EXPECT_EQ(w.registry.get<Sprite>(e).z, 8);
  }
  test::BankScope scope(2700);
  // Row one: heading 2 plus offset 2 is slot 4, at four frames a slot 16, plus frame 1 gives 1906.
  // Row two: (4 & 6) << 1 is 8, plus frame 1 gives 1930. The squashed rows add no frame although
  // it is 1: 1971 and 2556.
  const struct {
    int species;
    std::uint8_t looking;
    std::uint8_t squashed;
    std::int32_t sprite;
  } cases[] = {
      {0, 0, 0, 1889 + 16 + 1},  // facing 2 with offset 2: slot 4, frame 1
      {0, 1, 0, 1921 + 8 + 1},   // looking strip: (4 & 6) << 1
      {2, 0, 1, 1939 + 32},      {3, 0, 1, 2508 + 48},
  };
  for (const auto& c : cases) {
    World w;
    make_native_world(w);
    const Entity e = spawn_animal(w, c.species, 5, 5);
    Animal& a = w.registry.get<Animal>(e);
    a.dwell = 10.0f;
    a.frame = 1;
    // Together with a dt of 0 this keeps the frame at the 1 set above, which the expected sprite
    // numbers count on.
    a.timer = -100.0f;
    a.looking_or_resting = c.looking;
    a.state = c.squashed;
    w.registry.get<Heading>(e).direction = 2;
    run_animal_pass(w, 0.0f);
    EXPECT_EQ(w.registry.get<Sprite>(e).texture, scope.bank.texture(c.sprite, 0)) << "species " << c.species;
  }
}

// Spreads 40 animals of four species over the open grid; the last, i = 39, is species 3 at tile
// (23, 19). The generator goes at the end of the text, so an extra draw shows even when no animal
// looks different.
std::string animate(int passes) {
  World w;
  make_native_world(w);
  for (int i = 0; i < 40; ++i) spawn_animal(w, i % 4, 4 + i % 20, 6 + i / 3);
  std::ostringstream out;
  for (int p = 0; p < passes; ++p) run_animal_pass(w, 1.0f / 17.5f);
  for (const Entity e : w.registry.view<Animal>()) {
    const Animal& a = w.registry.get<Animal>(e);
    const FineLocation& f = w.registry.get<FineLocation>(e);
    out << int(a.walking_or_idle) << int(a.looking_or_resting) << int(a.frame) << ' ' << a.dwell << ' ' << f.x << ','
        << f.y << ' ' << int(w.registry.get<Heading>(e).direction) << ';';
  }
  out << w.animal_lcg;
  return out.str();
}

TEST(AnimalPass, TwoNativeWorldsOneAfterTheOtherAnimateAlike) {
  const std::string first = animate(400);
  const std::string second = animate(400);
  EXPECT_EQ(first, second);
  // Guards the equality above: if the passes changed nothing, two runs would agree just as well.
  EXPECT_NE(first, animate(0));
}

}  // namespace
}  // namespace vorn
