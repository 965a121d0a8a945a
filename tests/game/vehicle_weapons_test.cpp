// Vehicle weapons: the jeep gun's spread, point fire of tanks, launchers and carriers, the cooldown
// of a vehicle without a turret scan, and the crew fire through a carrier's ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/combat/gun_fire.hpp"
#include "game/combat/vehicle_weapons.hpp"
#include "game/combat_support.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;
using test::UnitKind;

// These numbers serve twice: as the crew kind of a carrier's driver and as the robot kind of its
// passengers, so the two must stay the same numbering.
constexpr std::uint8_t kRifleCrew = 0;
constexpr std::uint8_t kRocketCrew = 3;
constexpr std::uint8_t kFlamerCrew = 4;

// The vehicle has no DosTurretScan on purpose: without one, point fire waits on Combat's elapsed
// time, so tests that want the countdown add the scan themselves. The turret starts out pointing
// east.
Entity make_vehicle(CombatWorld& w, std::int32_t x, std::int32_t y, std::uint8_t kind, std::int32_t slot = 1,
                    std::uint8_t team = 1) {
  const Entity v = make_armed(w.world, x, y, team, UnitKind::kVehicle, kind, slot);
  w.r.emplace<DosVehicleTier>(v, DosVehicleTier{60, 60});
  w.r.emplace<VehicleTurret>(v);
  w.r.emplace<Animation>(v);
  Combat& c = w.r.get<Combat>(v);
  c.range = 96.0f;
  c.shot_speed = 140.0f;
  return v;
}

// A carrier with its crew's kind and `riders` passengers (members 2, 1, ... so that the order
// by member number shows).
Entity make_carrier(CombatWorld& w, std::uint8_t crew, int riders, std::vector<Entity>* passengers = nullptr) {
  const Entity v = make_vehicle(w, 400, 400, 4);
  w.r.emplace<Driver>(v).crew_kind = crew;
  for (int i = 0; i < riders; ++i) {
    // Riders stand at x 10000, far from the carrier at 400. Shots expected at the carrier's ports
    // therefore also show that a rider's own position isn't used.
    const Entity p = make_armed(w.world, 10000, 400, 1, UnitKind::kRobot, crew, 10 + i);
    // Member numbers run against the order of creation: with two riders the first gets 2 and the
    // second 1. The optional list keeps the order of creation, so tests can tell the two orders
    // apart.
    w.r.emplace<Minion>(p, Minion{v, 0, 0, static_cast<std::uint8_t>(riders - i)});
    if (passengers != nullptr) passengers->push_back(p);
  }
  return v;
}

// Counts the draws made at any of the given sites and ignores the others, so a test can look at
// one kind of draw in a longer trace.
std::size_t count_sites(const std::vector<unsigned>& sites, std::initializer_list<unsigned> of) {
  return static_cast<std::size_t>(std::count_if(sites.begin(), sites.end(), [&](unsigned s) {
    return std::find(of.begin(), of.end(), s) != of.end();
  }));
}

// Returns copies, so the results stay usable after the registry changes.
std::vector<Projectile> projectiles(Registry& r) {
  std::vector<Projectile> out;
  for (const Entity e : r.view<Projectile>()) out.push_back(r.get<Projectile>(e));
  return out;
}

// The gun spreads somewhere between 30 and 40 pixels: targets at 420 and 430 make no spread draws,
// and the one at 440 makes two, as does a far one at 600.
TEST(VehicleWeapons, AJeepShotSpreadsOnlyAtADistantTarget) {
  struct Case {
    std::int32_t target_x;
    std::size_t spread_draws;
  } cases[] = {{420, 0}, {430, 0}, {440, 2}, {600, 2}};
  for (const Case& c : cases) {
    CombatWorld w;
    w.r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 640, 480});
    test::SoundRecorder sounds;
    const Entity jeep = make_vehicle(w, 400, 400, 0);
    w.r.emplace<DosTurretScan>(jeep);
    const Entity q = make_armed(w.world, c.target_x, 400, 2, UnitKind::kRobot, 0, 2);
    test::TraceCapture trace(w.world);
    fire_jeep_gun(w.world, jeep, q);
    EXPECT_EQ(count_sites(trace.sites(), {0x5B0B5, 0x5B0C3}), c.spread_draws) << c.target_x;
    const std::vector<Projectile> shots = projectiles(w.r);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].kind, 0);
    // The shot flies 8 pixels further than the vehicle's range of 96. A tank shell below keeps
    // exactly 96.
    EXPECT_EQ(shots[0].range, 104.0f);
    // The start is the vehicle's position plus both offsets: 400 - 10 + 13 = 403 and 400 + 6 + 1 =
    // 407.
    EXPECT_EQ(shots[0].walk_start_x, 403);  // hull east (-10, 6) and turret east (13, 1)
    EXPECT_EQ(shots[0].walk_start_y, 407);
    // With spread the aim depends on the random draws, so it is checked only for the near targets,
    // where it is the target's x plus 12.
    if (c.spread_draws == 0) {
      EXPECT_EQ(shots[0].aim_x, c.target_x + 12);
    }
    EXPECT_EQ(sounds.lines, std::vector<std::string>{"sample JEEPMGUN 127 11025"});
  }
}

TEST(VehicleWeapons, ALaunchersPointFireMakesThreeParallelMissiles) {
  CombatWorld w;
  test::SoundRecorder sounds;
  const Entity v = make_vehicle(w, 400, 400, 5);
  w.r.emplace<DosTurretScan>(v);
  test::TraceCapture trace(w.world);
  fire_vehicle_at_point(w.world, v, 560, 480);
  // Point fire of a launcher uses no random draws, so it must not move the random sequence.
  EXPECT_TRUE(trace.sites().empty());
  const std::vector<Projectile> missiles = projectiles(w.r);
  ASSERT_EQ(missiles.size(), 3u);
  for (const Projectile& m : missiles) {
    EXPECT_EQ(m.kind, 3);
    // The missiles start at different places, so their aims are not compared directly. Equal
    // differences between aim and start mean that they fly in parallel.
    EXPECT_EQ(m.aim_x - m.arc_start_x, missiles[0].aim_x - missiles[0].arc_start_x);
    EXPECT_EQ(m.aim_y - m.arc_start_y, missiles[0].aim_y - missiles[0].arc_start_y);
    EXPECT_EQ(m.flat, 1);
  }
  // Firing leaves three marks: the fired flag for the caller, the countdown for the next shot, and
  // the firing state.
  EXPECT_EQ(w.r.get<DosTerrainFire>(v).fired, 1);
  EXPECT_EQ(w.r.get<DosTurretScan>(v).fire_countdown, 40);
  EXPECT_EQ(w.r.get<Combat>(v).firing, 1);
  EXPECT_EQ(sounds.lines, (std::vector<std::string>{"override 1 5 fire", "sound MOBIMISS.wav"}));
}

// The turret jumps straight to the direction of the point in this one call, from east to south,
// and does not turn step by step as in the pass-by-pass turret step.
TEST(VehicleWeapons, ATanksPointFireIsOneShellAndTurnsItsTurret) {
  struct Case {
    std::uint8_t kind;
    const char* sound;
  } cases[] = {{1, "sound LTANKGUN.wav"}, {2, "sound MTANKGUN.wav"}, {3, "sound HTANKGUN.wav"}};
  for (const Case& c : cases) {
    CombatWorld w;
    test::SoundRecorder sounds;
    const Entity v = make_vehicle(w, 400, 400, c.kind);
    w.r.emplace<DosTurretScan>(v);
    fire_vehicle_at_point(w.world, v, 400, 600);  // due south: DOS direction 4
    const std::vector<Projectile> shells = projectiles(w.r);
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0].kind, 1);
    EXPECT_EQ(shells[0].range, 96.0f);
    EXPECT_EQ(w.r.get<VehicleTurret>(v).direction, 2);  // stored (4 + 6) & 7
    // Only the last line is compared, as other sound lines may come before the gun's own.
    EXPECT_EQ(sounds.lines.back(), c.sound);
  }
}

// The carrier counts as a member of its own crew, so one rider makes two shooters. Each draws at
// the first site and then at the second, one shooter after the other, which gives the four draws
// in this order.
TEST(VehicleWeapons, ACarriersPointFireIsItsCrewFireWithoutAVehicleSound) {
  CombatWorld w;
  test::SoundRecorder sounds;
  const Entity v = make_carrier(w, kRifleCrew, 1);
  w.r.emplace<DosTurretScan>(v);
  test::TraceCapture trace(w.world);
  fire_vehicle_at_point(w.world, v, 560, 480);
  EXPECT_EQ(trace.sites(), (std::vector<unsigned>{kCrewFireFirstSite, kCrewFireSecondSite, kCrewFireFirstSite,
                                                  kCrewFireSecondSite}));
  EXPECT_TRUE(sounds.lines.empty());
  // The crew's fire still sets the fired and firing marks, so callers can treat a carrier like the
  // other vehicles.
  EXPECT_EQ(w.r.get<DosTerrainFire>(v).fired, 1);
  EXPECT_EQ(w.r.get<Combat>(v).firing, 1);
}

TEST(VehicleWeapons, WithoutATurretScanAVehicleWaitsForItsCooldownInPasses) {
  // Fire rate 60: 40 passes.
  struct Case {
    float passes_since;
    bool fires;
  } cases[] = {{0.0f, false}, {39.0f, false}, {39.9f, false}, {40.0f, true}, {55.0f, true}};
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity v = make_vehicle(w, 400, 400, 2);
    // Elapsed time is kept in seconds and a second has 17.5 passes, so 40 passes are about 2.29
    // seconds. The case of 39.9 shows that a part of a pass is not rounded up.
    w.r.get<Combat>(v).elapsed = c.passes_since / 17.5f;
    fire_vehicle_at_point(w.world, v, 400, 600);
    EXPECT_EQ(projectiles(w.r).size(), c.fires ? 1u : 0u) << c.passes_since;
    // The record exists even when the vehicle is still waiting, with fired at 0. A shot sets it to
    // 1 and starts the elapsed time again from 0.
    EXPECT_EQ(w.r.get<DosTerrainFire>(v).fired, c.fires ? 1 : 0);
    if (c.fires) {
      EXPECT_EQ(w.r.get<Combat>(v).elapsed, 0.0f);
    }
  }
}

// Each run sets one obstacle and clears the other, so either alone must be enough to stop the
// shot.
TEST(VehicleWeapons, ARetaliatingVehicleOrOneCoolingDownDoesNotFireAtAPoint) {
  for (const bool retaliating : {true, false}) {
    CombatWorld w;
    const Entity v = make_vehicle(w, 400, 400, 2);
    w.r.emplace<DosTurretScan>(v).fire_countdown = retaliating ? 0 : 3;
    w.r.get<CombatTarget>(v).engaged = retaliating ? 1 : 0;
    fire_vehicle_at_point(w.world, v, 400, 600);
    EXPECT_EQ(projectiles(w.r).size(), 0u);
    // The two refusals can be told apart: a retaliating vehicle leaves before its terrain fire
    // record is made, while one that is cooling down has the record but no shot.
    EXPECT_EQ(w.r.all_of<DosTerrainFire>(v), !retaliating);
  }
}

// The count moves on before it is tested and wraps at 16. Call 1 therefore tests count 1, call 16
// tests 0 and call 17 tests 1, so only the first burst is three long here.
TEST(VehicleWeapons, AFlamerCrewFiresAtCountsZeroToThreeAndHoldsAtFourToFifteen) {
  CombatWorld w;
  const Entity v = make_carrier(w, kFlamerCrew, 0);
  std::vector<int> fired;
  for (int call = 1; call <= 17; ++call) {
    test::TraceCapture trace(w.world);
    // A holding call also returns true: the result says that the target was accepted, not that
    // something was fired. The trace shows whether there was a shot.
    EXPECT_TRUE(apc_crew_fire(w.world, v, 560, 480, false));
    if (!trace.sites().empty()) fired.push_back(call);
  }
  // Counts after each call: 1, 2, 3 fire; 4 .. 15 hold; 0 and 1 fire again.
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3, 16, 17}));
  for (const Projectile& p : projectiles(w.r)) EXPECT_EQ(p.flame, 1);
  // Five firing calls with no riders on board give one flame each.
  EXPECT_EQ(projectiles(w.r).size(), 5u);
}

// With the last argument true, rifle and flamer crews refuse before any random draw. The rocket
// crew fires as usual: the carrier and one rider make two draws each, hence four draws and two
// rockets.
TEST(VehicleWeapons, ARifleOrFlamerCrewDeclinesAndARocketCrewDoesNot) {
  for (const std::uint8_t crew : {kRifleCrew, kFlamerCrew, kRocketCrew}) {
    CombatWorld w;
    const Entity v = make_carrier(w, crew, 1);
    test::TraceCapture trace(w.world);
    const bool fired = apc_crew_fire(w.world, v, 560, 480, true);
    EXPECT_EQ(fired, crew == kRocketCrew);
    EXPECT_EQ(trace.sites().size(), crew == kRocketCrew ? 4u : 0u);
    EXPECT_EQ(projectiles(w.r).size(), crew == kRocketCrew ? 2u : 0u);
    for (const Projectile& p : projectiles(w.r)) EXPECT_EQ(p.kind, 2);
  }
}

// Three members draw twice each whether or not a target was seen, so the random sequence stays the
// same. Only the shots depend on the side look: none without an entry, three with one.
TEST(VehicleWeapons, ARifleCrewFiresAtItsFrontSideLookOnly) {
  enum class Look { kNone, kLiving, kDead };
  for (const Look look : {Look::kNone, Look::kLiving, Look::kDead}) {
    CombatWorld w;
    std::vector<Entity> riders;
    const Entity v = make_carrier(w, kRifleCrew, 2, &riders);
    const Entity enemy = make_armed(w.world, 520, 300, 2, UnitKind::kRobot, 0, 30);
    // The side look holds actor slot numbers. Slot 30 is the living enemy; slot 31 has no living
    // actor here and is found through the dead actor records instead.
    DosApcSideLook& side = w.r.ctx().emplace<DosApcSideLook>();
    if (look == Look::kLiving) side.side[0] = 30;
    if (look == Look::kDead) {
      side.side[0] = 31;
      DosDeadActorRecords& dead = w.r.ctx().emplace<DosDeadActorRecords>();
      dead.records[31].entity = enemy;
      dead.records[31].x = 200;
      dead.records[31].y = 500;
    }
    test::TraceCapture trace(w.world);
    EXPECT_TRUE(apc_crew_fire(w.world, v, 560, 480, false));
    EXPECT_EQ(count_sites(trace.sites(), {kCrewFireFirstSite, kCrewFireSecondSite}), 6u);
    const std::vector<Projectile> shots = projectiles(w.r);
    EXPECT_EQ(shots.size(), look == Look::kNone ? 0u : 3u);
    for (const Projectile& p : shots) {
      EXPECT_EQ(p.kind, 0);
      // Port 0 lies at (27, 9) from the carrier, so the three shots start at (421, 403).
      EXPECT_EQ(p.walk_start_x, 400 + 27 - 6);  // front port 0 facing east, less 6
      EXPECT_EQ(p.walk_start_y, 400 + 9 - 6);
    }
    // Members fire in order: the carrier, then the passengers by member number.
    for (const Entity e : riders) EXPECT_EQ(w.r.get<DosApcShotCount>(e).count, 1);
    // The second rider has member number 1 and so comes before the first, right after the carrier
    // itself.
    EXPECT_EQ(vehicle_and_passengers(w.r, v), (std::vector<Entity>{v, riders[1], riders[0]}));
  }
}

// A laser bolt from the port at (100, 200) starts at (93, 193), while the other weapon starts at
// the port itself. The shift affects only the start: both aim at (130 + 8, 210 + 8).
TEST(VehicleWeapons, ACrewLaserBoltStartsSevenPixelsUpAndLeftOfThePort) {
  struct Case {
    std::int32_t weapon_class;
    std::uint8_t kind;
    std::int32_t start_x;
    std::int32_t start_y;
  } cases[] = {{kLaserClass, 7, 93, 193}, {0, 0, 100, 200}};
  for (const Case& c : cases) {
    CombatWorld w;
    // No driver or crew is needed, because the weapon class, port and target are passed in
    // directly.
    const Entity v = make_vehicle(w, 100, 200, 4);
    fire_crew_weapon(w.world, v, 100, 200, 130, 210, c.weapon_class);
    const std::vector<Projectile> shots = projectiles(w.r);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].kind, c.kind);
    EXPECT_EQ(shots[0].walk_start_x, c.start_x);
    EXPECT_EQ(shots[0].walk_start_y, c.start_y);
    EXPECT_EQ(shots[0].aim_x, 138);  // near: no spread, then 8 in
    EXPECT_EQ(shots[0].aim_y, 218);
  }
}

}  // namespace
}  // namespace vorn
