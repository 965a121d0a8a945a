// Gun emplacements: the turret range, keeping or dropping a unit target and the idle sweep, the
// point an attack-point order fires at, the aim spread, the shots by gun kind and the cooldown.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/config/settings.hpp"
#include "game/combat/gun_fire.hpp"
#include "game/combat_support.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;
using test::UnitKind;

// A gun with its DOS gun state, tier and combat record.
Entity make_gun(CombatWorld& w, std::int32_t x, std::int32_t y, std::uint8_t kind, float range = 64.0f) {
  const Entity g = make_armed(w.world, x, y, 1, UnitKind::kGun, kind, 1);
  w.r.emplace<DosGunState>(g);
  // Middling tier values; tests that depend on the intelligence or the fire rate overwrite them
  // after the gun is made.
  w.r.emplace<DosVehicleTier>(g, DosVehicleTier{60, 60});
  w.r.emplace<Animation>(g);
  Combat& c = w.r.get<Combat>(g);
  c.range = range;
  // 140 is 8 pixels a pass at 17.5 passes a second, which is why the shell test below expects an
  // arc speed of 8.
  c.shot_speed = 140.0f;
  return g;
}

int projectiles_of_kind(Registry& r, std::uint8_t kind) {
  int n = 0;
  for (const Entity e : r.view<Projectile>()) n += r.get<Projectile>(e).kind == kind ? 1 : 0;
  return n;
}

// A main-stream state whose next draws satisfy `want` (given the draws in order).
template <typename Want>
std::uint16_t state_where(Want&& want) {
  // Tries each nonzero 16-bit state in turn and returns the first whose six following draws suit
  // the caller. The counter is 32 bits wide because a 16-bit one would wrap before reaching 65536
  // and never end the loop. The 0 returned on failure is never a tried state.
  for (std::uint32_t s = 1; s < 65536; ++s) {
    std::uint16_t x = static_cast<std::uint16_t>(s);
    std::vector<std::uint16_t> draws;
    // The state is stepped before it is stored, so the first entry is the first draw and not the
    // seed itself.
    for (int i = 0; i < 6; ++i) draws.push_back(x = dos_rng_step(x));
    if (want(draws)) return static_cast<std::uint16_t>(s);
  }
  return 0;
}

TEST(GunFire, TurretRangeIsExactAtReachWithFourMoreForUnitsThatAreNotHulls) {
  // Range 64: reach 72. A robot is measured 4 px further, a vehicle or gun is not.
  struct Case {
    UnitKind what;
    std::int32_t gap;
    bool in;
  } cases[] = {{UnitKind::kRobot, 68, true},   {UnitKind::kRobot, 69, false}, {UnitKind::kVehicle, 72, true},
               {UnitKind::kVehicle, 73, false}, {UnitKind::kGun, 72, true},   {UnitKind::kGun, 73, false}};
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity g = make_gun(w, 600, 600, 0);
    // The target stands on the gun's own row, so the gap is the whole distance. For a robot 68 + 4
    // = 72 is just inside the reach and 69 + 4 = 73 just outside.
    const Entity n = make_armed(w.world, 600 - c.gap, 600, 2, c.what, 1);
    EXPECT_EQ(target_in_turret_range(w.r, g, n), c.in) << "gap " << c.gap;
  }
}

TEST(GunFire, ATargetInSightIsKeptAndOneBehindAWallIsDroppedWithoutSweep) {
  for (const bool wall : {false, true}) {
    CombatWorld w;
    const Entity g = make_gun(w, 320, 320, 0);
    const Entity q = make_armed(w.world, 400, 320, 2, UnitKind::kRobot, 0, 2);
    w.r.emplace<DosInfantry>(q);
    if (wall) {
      // Column 22 covers x 352 to 367, between the gun at 320 and the robot at 400, and rows 18 to
      // 22 cover y 288 to 367 on both sides of the line of sight at y 320.
      for (int row = 18; row <= 22; ++row) w.world.dos_map[static_cast<std::size_t>(row) * 128 + 22] = 6;
      // The tiles above were written straight into the map array, so the world has to be told that
      // they changed.
      note_dos_map_written(w.world);
    }
    CombatTarget& t = w.r.get<CombatTarget>(g);
    t.target = q;
    t.active = 1;
    t.engaged = 1;
    w.r.get<DosGunState>(g).ready = 1;
    const std::uint8_t heading = w.r.get<Heading>(g).direction;
    test::TraceCapture trace(w.world);
    const Entity got = turret_robot_target(w.world, g);
    // No random draw, no experience record and an unchanged heading together show that the idle
    // sweep was not entered, even in the run where the target is dropped.
    EXPECT_TRUE(trace.sites().empty());
    EXPECT_FALSE(w.r.all_of<DosGroupExperience>(g));
    EXPECT_EQ(w.r.get<Heading>(g).direction, heading);
    EXPECT_EQ(w.r.get<SquadCombat>(q).target, g);  // the squad learns who shoots at it either way
    if (!wall) {
      EXPECT_EQ(got, q);
      EXPECT_EQ(w.r.get<CombatTarget>(g).active, 1);
    } else {
      EXPECT_EQ(got, kNullEntity);
      EXPECT_EQ(w.r.get<CombatTarget>(g).active, 0);
      EXPECT_EQ(w.r.get<DosGunState>(g).ready, 0);  // it had been retaliating
    }
  }
}

TEST(GunFire, AGoneTargetGainsExperienceAndTheSweepDrawsInOrder) {
  // The second draw, masked to 0..127, is weighed against the tier's intelligence: with 0 any
  // nonzero value leads to the turn draw, with 127 none can. Bit 0 of the third draw then chooses
  // between drawing a new direction and turning back, which needs one draw fewer. The site list
  // fixes this order, so a reordered draw fails the test.
  struct Case {
    const char* name;
    std::uint8_t tier_intelligence;
    bool (*want)(const std::vector<std::uint16_t>&);
    std::vector<unsigned> sites;
  } cases[] = {
      {"new direction", 0,
       [](const std::vector<std::uint16_t>& d) { return (d[1] & 0x7F) > 0 && (d[2] & 1) == 1; },
       {kSweepLookSite, kSweepSkillSite, kSweepTurnSite, kSweepDirectionSite, kSweepStepSite, kSweepSpareSite}},
      {"turn back", 0, [](const std::vector<std::uint16_t>& d) { return (d[1] & 0x7F) > 0 && (d[2] & 1) == 0; },
       {kSweepLookSite, kSweepSkillSite, kSweepTurnSite, kSweepStepSite, kSweepSpareSite}},
      {"skilled", 127, [](const std::vector<std::uint16_t>&) { return true; },
       {kSweepLookSite, kSweepSkillSite, kSweepStepSite, kSweepSpareSite}},
  };
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity g = make_gun(w, 320, 320, 0);
    w.r.get<DosVehicleTier>(g).intelligence = c.tier_intelligence;
    DosGunState& s = w.r.get<DosGunState>(g);
    s.intelligence = 127;                       // every look may pick a new direction
    // A heading lies two steps behind the DOS direction: heading 0 is direction 2, and heading 7
    // wraps to 1 through the mask.
    s.sweep_direction = (w.r.get<Heading>(g).direction + 2) & 7;  // facing its sweep direction
    s.turn_delay = 1;    // the countdown runs out now
    s.search_delay = 0;  // and so does the search delay
    // Seeded after the setup, just before the call, so that the chosen draws are the ones the
    // sweep receives.
    w.world.rng_main = state_where(c.want);
    test::TraceCapture trace(w.world);
    EXPECT_EQ(turret_robot_target(w.world, g), kNullEntity);
    EXPECT_EQ(trace.sites(), c.sites) << c.name;
    EXPECT_TRUE(w.r.all_of<DosGroupExperience>(g)) << c.name;
    EXPECT_EQ(w.r.get<DosGunState>(g).turn_delay, 7);
    // The step is kept in an unsigned byte, so a step of -1 reads back as 255. Either way round is
    // allowed here.
    const std::uint8_t step = w.r.get<DosGunState>(g).sweep_step;
    EXPECT_TRUE(step == 1 || step == 255);
  }
}

TEST(GunFire, TheSweepTurnsOnOddPassesTowardItsDirection) {
  CombatWorld w;
  const Entity g = make_gun(w, 320, 320, 0);
  DosGunState& s = w.r.get<DosGunState>(g);
  s.sweep_direction = 5;  // sweep direction; the gun faces DOS direction 2
  s.sweep_step = 1;
  // Of passes 0 to 3 only 1 and 3 turn the gun, taking it from 2 to 3 to 4. The goal 5 is three
  // steps away, so it is not reached and the final direction counts the turns made.
  for (std::uint32_t pass = 0; pass < 4; ++pass) {
    w.world.dos_pass = pass;
    turret_robot_target(w.world, g);
  }
  EXPECT_EQ((w.r.get<Heading>(g).direction + 2) & 7, 4);  // two odd passes, one step each
}

// Map of open ground (class 0, not a ground tile) with ground only where listed.
struct PointCase {
  const char* name;
  std::vector<std::pair<int, int>> ground;  // tiles
  bool dropped;
  std::int32_t dx;  // of the point fired at, from the ordered point
  std::int32_t dy;
  std::size_t draws;
};

// The ordered tile is tried first and needs no draw. If it is not ground, one draw picks a
// neighbour, then the neighbours are searched in order, and the point is dropped if none will do.
// The draw is spent even when nothing is found.
TEST(GunFire, AnAttackPointFiresAtTheGroundOrANeighbourAndDropsOtherwise) {
  // The point is 324, four pixels into tile 20. Neighbours are whole tiles away, so the four
  // pixels are kept in the point fired at.
  const std::int32_t px = 20 * 16 + 4;
  const std::int32_t py = 20 * 16 + 4;
  // The draw picks neighbour P / 7282; state 0x1234's next value picks this one.
  const std::uint16_t pick = dos_rng_step(0x1234);
  // A 16-bit draw divided by 7282 gives 0 to 8, since 9 * 7282 = 65538 is just past the largest
  // draw. The remainder by 3 is the column and the quotient the row of a three by three block: 8
  // becomes +16, +16 and 0 becomes -16, -16.
  const std::int32_t k = pick / 7282;
  const std::int32_t kx = (k % 3 - 1) * 16;
  const std::int32_t ky = (k / 3 - 1) * 16;
  // A corner that is not the picked one. Being the only ground on the map, it can be found only by
  // the search that follows a failed pick.
  const int other = k == 8 ? 0 : 8;
  const std::int32_t ox = (other % 3 - 1) * 16;
  const std::int32_t oy = (other / 3 - 1) * 16;
  const PointCase cases[] = {
      {"the point itself", {{20, 20}}, false, 0, 0, 0},
      {"the picked neighbour", {{20 + kx / 16, 20 + ky / 16}}, false, kx, ky, 1},
      {"the first in order", {{20 + ox / 16, 20 + oy / 16}}, false, ox, oy, 1},
      {"nothing", {}, true, 0, 0, 1},
  };
  for (const PointCase& c : cases) {
    CombatWorld w;
    for (const auto& [tx, ty] : c.ground) w.world.dos_map[static_cast<std::size_t>(ty) * 128 + tx] = 1;
    note_dos_map_written(w.world);
    const Entity g = make_gun(w, 20 * 16 - 40, 20 * 16, 2, 120.0f);
    w.r.emplace<DosAttackPoint>(g);
    test::TraceCapture trace(w.world);
    const GunAttackPoint a = gun_attack_point(w.world, g, px, py);
    EXPECT_EQ(a.dropped, c.dropped) << c.name;
    EXPECT_EQ(a.aim, !c.dropped) << c.name;
    EXPECT_EQ(trace.sites().size(), c.draws) << c.name;
    if (!c.dropped) {
      EXPECT_EQ(a.x, px + c.dx) << c.name;
      EXPECT_EQ(a.y, py + c.dy) << c.name;
      EXPECT_EQ(w.r.get<CombatTarget>(g).held, 1);
    }
    // Dropping the point also removes the gun's order record; a point that is fired at keeps it.
    EXPECT_EQ(w.r.all_of<DosAttackPoint>(g), !c.dropped) << c.name;
  }
}

// Out of range is a third outcome beside aiming and dropping: both flags stay false and the target
// is not held. The point is 800 pixels away on each axis against a range of 32.
TEST(GunFire, AnAttackPointOutOfRangeChangesNothing) {
  CombatWorld w;
  const Entity g = make_gun(w, 100, 100, 2, 32.0f);
  const GunAttackPoint a = gun_attack_point(w.world, g, 900, 900);
  EXPECT_FALSE(a.dropped);
  EXPECT_FALSE(a.aim);
  EXPECT_EQ(w.r.get<CombatTarget>(g).held, 0);
}

TEST(GunFire, ABrokenBridgeDropsThePointAndAnIntactOneIsFiredAt) {
  for (const bool broken : {false, true}) {
    CombatWorld w;
    const Entity bridge = w.r.create();
    w.r.emplace<BridgeState>(bridge).state = broken ? 2 : 0;
    // The footprint covers tiles 20 and 21 both ways and so contains the point at 328, 328. No
    // ground tile is set, so the intact bridge alone makes the point valid.
    w.r.emplace<TileFootprint>(bridge, TileFootprint{20, 20, 2, 2});
    w.r.emplace<Health>(bridge);
    const Entity g = make_gun(w, 20 * 16 - 40, 20 * 16, 2, 120.0f);
    w.r.emplace<DosAttackPoint>(g);
    test::TraceCapture trace(w.world);
    const GunAttackPoint a = gun_attack_point(w.world, g, 20 * 16 + 8, 20 * 16 + 8);
    EXPECT_EQ(a.dropped, broken);
    EXPECT_EQ(a.aim, !broken);
    EXPECT_EQ(a.x, 20 * 16 + 8);
    // A broken bridge is dropped at once, without the neighbour draw that a point on unsuitable
    // terrain costs.
    EXPECT_TRUE(trace.sites().empty());
  }
}

TEST(GunFire, TheAimSpreadDrawsTwiceOnlyForADistantPoint) {
  // Six 8-pixel steps and less keep the point; seven and more spread it (the shift rounds the
  // difference down, so a point to the right is seven steps away from 49 pixels on).
  struct Case {
    // Worked from the gun at 100: a gap of 48 gives -48 >> 3 = -6 and stays exact, while 49 gives
    // -49 >> 3 = -7 and is spread. A spread takes two draws; without one the aim is returned
    // unchanged.
    std::uint16_t gap;
    std::size_t draws;
  } cases[] = {{0, 0}, {40, 0}, {48, 0}, {49, 2}, {56, 2}, {400, 2}};
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity g = make_gun(w, 100, 100, 0);
    test::TraceCapture trace(w.world);
    const GunAim a = aim_offset(w.world, g, 100, 100, static_cast<std::uint16_t>(100 + c.gap), 100);
    const std::vector<unsigned> sites = trace.sites();
    ASSERT_EQ(sites.size(), c.draws) << "gap " << c.gap;
    if (c.draws == 0) {
      EXPECT_EQ(a.x, 100 + c.gap);
      EXPECT_EQ(a.y, 100);
    } else {
      EXPECT_EQ(sites, (std::vector<unsigned>{0x5B0B5, 0x5B0C3}));
    }
  }
}

TEST(GunFire, TheCooldownFollowsTheFireRateAndTheScale) {
  struct Case {
    // The cooldown is 100 minus the rate, divided by the scale: 40 / 2 = 20, and 1 / 0.4 = 2.5
    // becomes 3. A zero scale acts like 0.01: rate 99 gives 1 / 0.01 = 100, and rate 60 would give
    // 4000 but stops at 255, the most a byte holds. A rate of 100 or more leaves no wait at any
    // scale.
    std::uint8_t rate;
    float scale;
    std::uint8_t passes;
  } cases[] = {{60, 1.0f, 40}, {60, 2.0f, 20}, {99, 0.4f, 3}, {60, 0.0f, 255},
               {99, 0.0f, 100}, {100, 0.0f, 0}, {100, 1.0f, 0}, {130, 1.0f, 0}};
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity g = make_gun(w, 100, 100, 0);
    w.r.get<DosVehicleTier>(g).fire_rate = c.rate;
    match_settings_for_edit(w.r).combat.fire_rate_scale = c.scale;
    const MatchSettingsScope settings(w.r);
    EXPECT_EQ(fire_cooldown_ticks(w.r, g), c.passes) << int(c.rate) << " at " << c.scale;
  }
}

struct ShotCase {
  std::uint8_t gun_kind;
  std::uint8_t projectile_kind;
  int projectiles;
  std::vector<std::string> sounds;
  std::uint8_t clip;
  std::uint8_t frame;
};

// Kinds 0 and 2 share a shot, a sound and a clip. Kind 1 fires another projectile and starts its
// clip at frame 1, and kind 3 launches two projectiles with a sound for each, staying at clip 0.
TEST(GunFire, EachGunKindFiresItsShotWithItsSound) {
  const ShotCase cases[] = {
      {0, 1, 1, {"sample LTGUN 100 11025"}, 2, 0},
      {1, 0, 1, {"sample GATTGUN 127 11025"}, 2, 1},
      {2, 1, 1, {"sample LTGUN 100 11025"}, 2, 0},
      {3, 5, 2, {"sample MOBIMIS2 127 11025", "sample MOBIMIS2 127 11025"}, 0, 0},
  };
  for (const ShotCase& c : cases) {
    CombatWorld w;
    // The viewport takes in both the gun at 100, 100 and the point aimed at, 300, 220.
    w.r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 640, 400});
    test::SoundRecorder sounds;
    const Entity g = make_gun(w, 100, 100, c.gun_kind);
    fire_cannon(w.world, g, 110, 100, 300, 220);
    EXPECT_EQ(projectiles_of_kind(w.r, c.projectile_kind), c.projectiles) << int(c.gun_kind);
    EXPECT_EQ(sounds.lines, c.sounds) << int(c.gun_kind);
    EXPECT_EQ(w.r.get<Combat>(g).firing, 1);
    EXPECT_EQ(w.r.get<Animation>(g).sequence, c.clip);
    EXPECT_EQ(w.r.get<Animation>(g).frame, c.frame);
  }
}

TEST(GunFire, AShellCarriesTheGunsRangeTeamAndDistanceClass) {
  CombatWorld w;
  const Entity g = make_gun(w, 100, 100, 2, 300.0f);
  // The aim is 260 pixels to the right of the muzzle at the same height, so only x adds to the
  // distance figures checked below.
  fire_cannon(w.world, g, 110, 100, 110 + 260, 100);
  std::vector<Entity> made;
  for (const Entity e : w.r.view<Projectile>()) made.push_back(e);
  ASSERT_EQ(made.size(), 1u);
  const Projectile& p = w.r.get<Projectile>(made.front());
  // The range is kept in steps of 8 pixels: 300 / 8 is 37 whole steps, the range class, and 37 * 8
  // = 296.
  EXPECT_EQ(p.range, 296.0f);
  EXPECT_EQ(p.range_class, 37);
  EXPECT_EQ(p.team, 1);
  EXPECT_EQ(p.shooter, g);
  EXPECT_EQ(p.arc_class, 2);  // (-260 >> 7)^2 = 9: n = 3, class n - 1
  EXPECT_EQ(p.arc_period, 260 / 5);
  EXPECT_EQ(p.arc_speed, 8);
  EXPECT_EQ(p.speed, 8 * 17.5f);
  EXPECT_EQ(p.straight_walker, 0);
}

TEST(GunFire, ASlowGunOrAPointBlankAimFiresNothing) {
  for (const float speed : {8.0f, 140.0f}) {
    CombatWorld w;
    const Entity g = make_gun(w, 100, 100, 1);
    w.r.get<Combat>(g).shot_speed = speed;
    // Each run has one reason not to fire. At speed 8 the aim is a fair 190 pixels from the
    // muzzle, but 8 / 17.5 is less than a pixel a pass; at speed 140 the aim is the muzzle point
    // itself.
    const std::int32_t aim = speed < 10.0f ? 300 : 110;
    fire_cannon(w.world, g, 110, 100, aim, 100);
    EXPECT_EQ(projectiles_of_kind(w.r, 0) + projectiles_of_kind(w.r, 1), 0) << speed;
    // The firing flag must stay 0 as well, since a shot that is not made must not leave the gun
    // marked as firing.
    EXPECT_EQ(w.r.get<Combat>(g).firing, 0);
  }
}

}  // namespace
}  // namespace vorn
