// Vehicle chassis and tread animation, territory flags and fort flags: colours by team, the wave
// cycle, fort flags leaving with their fort, the standing jeep's flicker and the damaged hulls.
#include <gtest/gtest.h>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_decor.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/ambient/vehicle_flag_anim.hpp"
#include "game/bank_scope.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/spawn/spawners.hpp"
#include "game/units/vehicle_sprites.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// Checks which picture the flag and vehicle animation passes leave in each Sprite, and how frames
// and timers move. Each case builds a small world, sets the components a pass reads, runs that
// pass once or a few times and compares the result with a texture looked up directly in the bank.
// A step of 0 seconds refreshes pictures without moving time. The flag and vehicle passes take the
// bank as an argument, where null means a headless run; the fort flag pass has no such argument
// and depends on the BankScope being alive.
constexpr int kBankRecords = 3600;

// The flag gets no Transform, since these tests look only at its cloth and wave.
Entity make_flag(Registry& r, int team) {
  const Entity e = r.create();
  r.emplace<Flag>(e);
  r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(team)});
  r.emplace<Sprite>(e);
  return e;
}

// Teams 1 to 4 map to 16 times their number, so team 3 gives 48; team 0 and numbers above 4 share
// ramp 77. With no time passing the flag stays on its first frame, which is why the expected
// texture uses the base record itself.
TEST(FlagAnimation, ClothTakesTheOwnersRampAndGreyForAnyOtherTeam) {
  test::BankScope scope(kBankRecords);
  const struct {
    int team;
    int ramp;
  } cases[] = {{0, 77}, {1, 16}, {2, 32}, {3, 48}, {4, 64}, {5, 77}, {8, 77}};
  for (const auto& c : cases) {
    World w;
    const Entity flag = make_flag(w.registry, c.team);
    run_flag_anim_pass(w, &scope.bank, 0.0f);
    const Sprite& s = w.registry.get<Sprite>(flag);
    EXPECT_EQ(flag_ramp_base(c.team), c.ramp) << "team " << c.team;
    ASSERT_NE(s.texture, nullptr);
    EXPECT_EQ(s.texture, scope.bank.texture_recoloured(cfg::unit_anim.flag.base, c.ramp)) << "team " << c.team;
    EXPECT_FLOAT_EQ(s.scale, cfg::fort.zone_scale);
  }
}

TEST(FlagAnimation, WaveStepsOncePerFrameTimeAndZeroFramesMeanFour) {
  World w;
  // The edit belongs to this world's registry and must come before the first pass. A count of 0
  // would otherwise leave nothing to wrap around; the sequence 1, 2, 3, 0 shows it acting as 4.
  match_settings_for_edit(w.registry).unit_anim.flag.frames = 0;
  const Entity e = make_flag(w.registry, 1);
  const float t = builtin_match_settings().unit.flag_wave_frame;
  const std::uint8_t expected[] = {1, 2, 3, 0, 1};
  for (const std::uint8_t frame : expected) {
    run_flag_anim_pass(w, nullptr, t);
    EXPECT_EQ(w.registry.get<Flag>(e).wave_frame, frame);
  }
  // From frame 1, three and a half frame times move the cloth through 2 and 3 to 0. The timer then
  // holds a whole frame time, not the half that was left over.
  run_flag_anim_pass(w, nullptr, 3.0f * t + t / 2);  // several frames in one step
  EXPECT_EQ(w.registry.get<Flag>(e).wave_frame, 0);
  EXPECT_FLOAT_EQ(w.registry.get<Flag>(e).wave_frame_time, t);
  EXPECT_EQ(w.registry.get<Sprite>(e).texture, nullptr);  // headless: nothing to draw with
}

// One state of the fort and whether its flag should survive it. The dying mark and the demolition
// record are set separately, because a dying fort without a record loses its flag at once.
struct FortCase {
  const char* name;
  bool dying;
  int phase;  // < 0: no demolition record
  bool destroyed;
  bool flag_stays;
};

// Phase 16 is the last one that keeps the flag and 17 the first that removes it, so the two
// demolition cases pin both sides of the limit.
TEST(FortFlagAnimation, FlagStaysWithItsFortUntilTheRubbleBurst) {
  test::BankScope scope(kBankRecords);
  const FortCase cases[] = {
      {"standing fort", false, -1, false, true},       {"demolition at step 16", true, 16, false, true},
      {"demolition past step 16", true, 17, false, false}, {"dying without demolition", true, -1, false, false},
      {"fort gone", false, -1, true, false},
  };
  for (const FortCase& c : cases) {
    World w;
    Registry& r = w.registry;
    const Entity fort = r.create();
    r.emplace<Transform>(fort, Transform{320, 160});
    r.emplace<OwnerTeam>(fort, OwnerTeam{3});
    if (c.dying) r.emplace<Dying>(fort);
    if (c.phase >= 0) r.emplace<FortDestruction>(fort).phase = c.phase;
    const Entity flag = r.create();
    // The flag starts with a default position and no owner, so the place and the colour checked
    // below can only come from its fort.
    r.emplace<Transform>(flag);
    r.emplace<Sprite>(flag);
    r.emplace<FortFlag>(flag, FortFlag{fort, 0, 0.0f});
    // Destroying the fort after the flag has stored its handle leaves the flag pointing at an
    // entity that is no longer valid.
    if (c.destroyed) r.destroy(fort);
    run_fort_flag_pass(w, 0.0f);
    // A fatal check, because the reads below need a live flag; cases where it should be gone stop
    // at the next line.
    ASSERT_EQ(r.valid(flag), c.flag_stays) << c.name;
    if (!c.flag_stays) continue;
    EXPECT_EQ(r.get<Transform>(flag).x, 320 + cfg::fort.flag_x) << c.name;
    EXPECT_EQ(r.get<Transform>(flag).y, 160 + cfg::fort.flag_y) << c.name;
    EXPECT_EQ(r.get<Sprite>(flag).texture, scope.bank.texture_recoloured(cfg::unit_anim.flag.base, 48)) << c.name;
  }
}

// No BankScope is alive here. The flag has no fort either, much like the "fort gone" case that
// removes it, yet the pass must leave it in place.
TEST(FortFlagAnimation, WithoutASpriteBankNothingHappens) {
  World w;
  const Entity flag = w.registry.create();
  w.registry.emplace<Sprite>(flag);
  w.registry.emplace<FortFlag>(flag, FortFlag{kNullEntity, 0, 0.0f});
  run_fort_flag_pass(w, 1.0f);
  EXPECT_TRUE(w.registry.valid(flag));
}

TEST(VehicleAnimation, StandingJeepFlickersEveryTwoClockStepsAndATankKeepsItsFrame) {
  test::BankScope scope(kBankRecords);
  World w;
  Registry& r = w.registry;
  const Entity jeep = spawn_vehicle(w, &scope.bank, 0, 1, 4, 4, 2);
  const Entity tank = spawn_vehicle(w, &scope.bank, 3, 1, 8, 4, 2);
  r.get<Animation>(tank).frame = 2;
  // The two jeep frames must have different textures, or the flicker checks below would pass
  // whatever frame was shown.
  ASSERT_NE(resolve_vehicle_part_texture(&scope.bank, 0, 1, 2, 0), resolve_vehicle_part_texture(&scope.bank, 0, 1, 2, 1));
  const struct {
    double clock;
    int jeep_frame;
  } cases[] = {{0.0, 0}, {1.0, 0}, {2.0, 1}, {3.5, 1}, {4.0, 0}, {5.9, 0}, {6.0, 1}};
  // The jeep's frame is the number of whole pairs of clock steps, odd or even: 3.5 holds one pair
  // and shows frame 1, 5.9 holds two and shows frame 0, 6.0 holds three and shows frame 1.
  for (const auto& c : cases) {
    // The clock is set by hand and the pass runs with 0 seconds, so it sees exactly this value.
    r.ctx().emplace<AnimationClock>().steps = c.clock;
    run_vehicle_anim_pass(w, &scope.bank, 0.0f);
    EXPECT_EQ(r.get<Sprite>(jeep).texture, resolve_vehicle_part_texture(&scope.bank, 0, 1, 2, c.jeep_frame))
        << "clock " << c.clock;
    EXPECT_EQ(r.get<Animation>(tank).frame, 2);
    EXPECT_EQ(r.get<Sprite>(tank).texture, resolve_vehicle_part_texture(&scope.bank, 3, 1, 2, 2));
  }
  // Each second of elapsed time is 17.5 clock steps.
  run_vehicle_anim_pass(w, &scope.bank, 2.0f);
  // The last case left the clock at 6, and 2 seconds add 2 x 17.5 = 35 steps, making 41.
  EXPECT_DOUBLE_EQ(r.ctx().get<AnimationClock>().steps, 6.0 + 35.0);
}

// The limit is inclusive: 25 of 100 shows the damaged hull and 26 does not. Kind 2 has one as
// well, but not for team 0, and kind 3 keeps its normal hull even at 10.
TEST(VehicleAnimation, LightTankShowsItsDamagedHullAtAQuarterOfItsHealth) {
  test::BankScope scope(kBankRecords);
  const struct {
    int kind;
    int team;
    int health;
    bool damaged;
  } cases[] = {{1, 2, 25, true}, {1, 2, 26, false}, {2, 1, 25, true}, {2, 0, 10, false}, {3, 1, 10, false}};
  for (const auto& c : cases) {
    World w;
    const Entity v = spawn_vehicle(w, &scope.bank, c.kind, c.team, 4, 4, 2);
    w.registry.get<Health>(v) = Health{c.health, 100};
    run_vehicle_anim_pass(w, &scope.bank, 0.0f);
    SDL_Texture* expected = resolve_vehicle_part_texture(&scope.bank, c.kind, c.team, 2, 0);
    if (c.damaged) {
      const std::int32_t frame = resolve_vehicle_chassis_frame(c.kind, 2, 0);
      // A negative frame would mean no record, and adding the offset to it would name an unrelated
      // picture.
      ASSERT_GE(frame, 0);
      // The damaged picture lies a fixed distance after the normal chassis frame, 28 records for
      // kind 1 and 12 for kind 2, and is drawn in the team's palette.
      expected = scope.bank.texture(frame + (c.kind == 1 ? 28 : 12), team_palette(c.team));
    }
    EXPECT_EQ(w.registry.get<Sprite>(v).texture, expected) << "kind " << c.kind << " health " << c.health;
  }
}

// Each case passes two frame times in one call, so wrapping or holding must work for every frame
// stepped, not just the last. Kind 1 with heading 6 goes from 0 back to 2 and then 1; held with
// heading 2 it goes from 1 to 2 and stays there.
TEST(VehicleAnimation, MovingTreadsStepForwardOrBackWithoutDosMapData) {
  const struct {
    int kind;
    int heading;
    std::int32_t finish;
    std::uint8_t start;
    std::uint8_t after_two;
  } cases[] = {
      {1, 2, kFinishBuiltin, 0, 2},  // heading 2..5 steps forward
      {1, 6, kFinishBuiltin, 0, 1},  // otherwise backward, wrapping
      {4, 6, kFinishBuiltin, 2, 1},  // the carrier always forward: 2 -> 0 -> 1
      {1, 2, kFinishHold, 1, 2},     // held at the last frame
      {1, 7, kFinishHold, 1, 0},     // held at frame 0 going back
  };
  for (const auto& c : cases) {
    World w;
    // Only the chassis row of this vehicle kind is changed, and before the vehicle is spawned.
    match_settings_for_edit(w.registry).unit_anim.units[kFirstVehicleRow + c.kind][kPartChassis].finish = c.finish;
    const Entity v = spawn_vehicle(w, nullptr, c.kind, 1, 4, 4, c.heading);
    w.registry.get<Animation>(v).frame = c.start;
    // A velocity other than zero is what makes the vehicle count as moving; the standing tank
    // above keeps its frame.
    w.registry.get<Velocity>(v) = Velocity{1.0f, 0.0f};
    const float t = builtin_match_settings().unit.vehicle_tread_frame;
    run_vehicle_anim_pass(w, nullptr, 2.0f * t);
    EXPECT_EQ(w.registry.get<Animation>(v).frame, c.after_two) << "kind " << c.kind << " heading " << c.heading;
    EXPECT_EQ(w.registry.get<Animation>(v).frame_count, 3);
    EXPECT_EQ(w.registry.get<Sprite>(v).texture, nullptr);
  }
}

}  // namespace
}  // namespace vorn
