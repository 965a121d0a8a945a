// The end-of-turn step of the DOS pass: the ground effects and tread frame of a moving vehicle,
// point and turret fire, a carrier's side ports and the deferred infantry steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_pass/turn_end.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/vehicle_effects.hpp"
#include "game/movement/get_or_add.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/components/vehicle_effect_records.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// What the step asked of the turret and the weapons.
struct Call {
  char what = 0;  // 't' turret step, 'p' point fire, 'c' crew weapon
  // A point fire fills a and b with its target; a crew weapon fills a and b with the muzzle, c and
  // d with the target. Fields a callback doesn't fill stay 0, so whole calls can be compared.
  std::int32_t a = 0, b = 0, c = 0, d = 0, weapon = 0;
  friend bool operator==(const Call&, const Call&) = default;
};
// The recording callbacks capture nothing, so they share this log. Each TurnEndWorld empties it,
// which means two such worlds can't be recorded side by side in one test.
std::vector<Call> g_calls;

// These callbacks only write down their arguments. No shot is carried out, so health and targets
// stay as the test set them.
const TurnEndCalls kRecording{
    [](World&, Entity) { g_calls.push_back({'t'}); },
    [](World&, Entity, std::int32_t x, std::int32_t y) { g_calls.push_back({'p', x, y}); },
    [](World&, Entity, std::int32_t fx, std::int32_t fy, std::int32_t tx, std::int32_t ty, std::int32_t w) {
      g_calls.push_back({'c', fx, fy, tx, ty, w});
    }};

// The Heading byte of a DOS direction.
std::uint8_t heading_of(std::uint8_t d) { return static_cast<std::uint8_t>((d + 6) & 7); }

// Trace sites told apart by the full-table test: there kC1 and kC4 may appear, and kC2, kC3 and
// kC5 must not.
constexpr std::uint32_t kC1 = 0x74A97, kC2 = 0x74687, kC3 = 0x746A6, kC4 = 0x746B9, kC5 = 0x746E8;
constexpr std::uint32_t kDust = 0x74504;

// The fixture owns a fresh world for one case. The member order matters: r is bound to
// world.registry, so world has to be declared first.
struct TurnEndWorld {
  World world;
  Registry& r = world.registry;
  std::int32_t next_slot = 1;

  TurnEndWorld() {
    test::make_dos_world(world, 64, 64, 0);  // class 0 keeps marks
    // The log outlives a test, so calls left by an earlier case would otherwise count in this one.
    g_calls.clear();
  }

  Entity vehicle(std::uint8_t kind, std::uint8_t d, std::int32_t x = 300, std::int32_t y = 300, std::uint8_t team = 1) {
    const Entity e = test::make_armed(world, x, y, team, test::UnitKind::kVehicle, kind);
    // The stored heading is the direction shifted by six steps of eight: d = 2 is stored as 0, and
    // d = 5 as 11 & 7 = 3.
    r.get<Heading>(e).direction = heading_of(d);
    r.emplace<Animation>(e);
    // Slots count up from 1, so vehicles made by one fixture never share a slot.
    r.emplace<DosActorSlot>(e, DosActorSlot{next_slot++});
    return e;
  }

  // One turn that moved the actor by (dx, dy).
  TurnEndReport drive(Entity e, std::int32_t dx, std::int32_t dy) {
    Transform& t = r.get<Transform>(e);
    // The start position is copied before the transform moves. The step learns of the movement
    // from the difference, so taking it afterwards would make every drive look like standing
    // still.
    TurnEndReport report{.world = world, .entity = e, .start_x = t.x, .start_y = t.y};
    t.x += dx;
    t.y += dy;
    finish_actor_turn(world, report, kRecording);
    return report;
  }

  // For tests that fill in the report themselves, with flags or a start position that drive()
  // can't give.
  void finish(TurnEndReport& report) { finish_actor_turn(world, report, kRecording); }
};

// A set drops the order and the number of draws, which is enough to ask whether a site was reached
// at all. Tests that count draws read trace.lines() instead.
std::set<unsigned> sites_of(test::TraceCapture& trace) {
  std::set<unsigned> out;
  for (const unsigned s : trace.sites()) out.insert(s);
  return out;
}

TEST(TurnEndGroundEffects, StandingEmitsNothingAndAWaitingVehicleOnlyRefreshesTheTail) {
  for (const bool waiting : {false, true}) {
    TurnEndWorld f;
    DosRockTerrain& rocks = f.r.ctx().emplace<DosRockTerrain>();
    // Rock record 0 feeds the tail checked below: row 5 times 16 pixels gives 80, and coverage 1
    // above height 3 gives 0x0103.
    rocks.rock_records[0].y = 5;
    rocks.rock_records[0].height = 3;
    rocks.rock_records[0].coverage[0] = 1;
    const Entity tank = f.vehicle(1, 5);
    // Any tread step would change this frame: a tank at d = 5 counts up, so 1 would become 2.
    f.r.get<Animation>(tank).frame = 1;
    if (waiting) f.r.emplace<PathPending>(tank);
    test::TraceCapture trace(f.world);
    f.drive(tank, waiting ? 2 : 0, 0);
    EXPECT_TRUE(trace.lines().empty()) << waiting;
    EXPECT_EQ(f.r.get<Animation>(tank).frame, 1) << waiting;
    const DosVehicleEffects* fx = f.r.ctx().find<DosVehicleEffects>();
    // The effects record is made on demand. A standing tank must not even create it, while a
    // waiting one creates it and leaves its slots free.
    ASSERT_EQ(fx != nullptr, waiting);
    if (waiting) {
      EXPECT_EQ(fx->tail[0], 80);
      EXPECT_EQ(fx->tail[1], 0x0103);
      EXPECT_TRUE(std::all_of(fx->slots.begin(), fx->slots.end(), [](const auto& s) { return s.x == -1; }));
    }
  }
}

// A turn may hand over the vehicle record it holds: it is taken while the layout count it was found
// at stands, and looked up again once something was added or removed. A moving vehicle waiting for
// its path shows which: only the effects' record is made for it.
TEST(TurnEndGroundEffects, AHeldVehicleRecordStandsOnlyWhileTheLayoutDoes) {
  // The presence of the effects record tells whether the step treated the entity as a vehicle, so
  // each case needs a new world without one.
  struct Case {
    const char* name;
    bool hold_record;  // else the turn holds "no vehicle"
    bool stale;        // a component was added since the record was found
    bool effects;
  };
  const Case cases[] = {
      {"held record", true, false, true},
      {"held as none", false, false, false},
      {"held as none, stale", false, true, true},
  };
  for (const Case& c : cases) {
    TurnEndWorld f;
    const Entity tank = f.vehicle(1, 5);
    f.r.emplace<PathPending>(tank);
    // A null pointer is an answer in itself, "not a vehicle", and is believed as long as the
    // layout count still matches. That is why the second case makes no effects although the tank
    // has a Vehicle record.
    const Vehicle* held = c.hold_record ? &std::as_const(f.r).get<Vehicle>(tank) : nullptr;
    // The count is read after PathPending was added and before DosRouteBonus is. Read any later,
    // the stale case would look current and the null pointer would be believed.
    const std::uint64_t found_at = f.r.layout_changes();
    if (c.stale) f.r.emplace<DosRouteBonus>(tank);
    Transform& t = f.r.get<Transform>(tank);
    // The start is set 2 pixels to the left, which counts as movement without touching the
    // transform.
    TurnEndReport report{.world = f.world, .entity = tank, .start_x = t.x - 2, .start_y = t.y};
    finish_actor_turn(f.world, report, kRecording, held, found_at);
    EXPECT_EQ(f.r.ctx().find<DosVehicleEffects>() != nullptr, c.effects) << c.name;
  }
}

// A jeep suits this because its wheel frame advances on every moving turn: a frame still at 0
// after 3 pixels shows that the effects were skipped, not merely that nothing was drawn.
TEST(TurnEndGroundEffects, AnArrivedOrDyingVehicleEmitsNothing) {
  for (const int variant : {0, 1}) {
    TurnEndWorld f;
    const Entity jeep = f.vehicle(0, 2);
    if (variant == 1) f.r.emplace<Dying>(jeep);
    Transform& t = f.r.get<Transform>(jeep);
    TurnEndReport report{.world = f.world, .entity = jeep, .start_x = t.x - 3, .start_y = t.y};
    // Variant 0 sets the arrival flag alone and variant 1 the Dying record alone, so each is shown
    // to be enough by itself.
    report.arrived = variant == 0 ? 1 : 0;
    test::TraceCapture trace(f.world);
    f.finish(report);
    EXPECT_TRUE(trace.lines().empty()) << variant;
    EXPECT_EQ(f.r.get<Animation>(jeep).frame, 0) << variant;
  }
}

// The jeep cycles through four frames and the other kinds through three. Counting down wraps from
// 0 to 2, so a tank of kind 2 at d = 0 shows 2, 1, 0, 2, 1.
TEST(TurnEndGroundEffects, TreadFramesCountByKindAndDirection) {
  struct Case {
    std::uint8_t kind, d, start;
    std::vector<std::uint8_t> frames;  // after each moving turn
  };
  const Case cases[] = {
      {0, 0, 0, {1, 2, 3, 0, 1}},  // a jeep's wheel, either direction
      {0, 6, 0, {1, 2, 3, 0, 1}},
      {1, 4, 0, {1, 2, 0, 1, 2, 0}},  // tanks driving d >= 4 count up
      {3, 7, 0, {1, 2, 0, 1}},
      {2, 0, 0, {2, 1, 0, 2, 1}},  // and d < 4 down
      {1, 3, 2, {1, 0, 2, 1}},
      {4, 1, 0, {1, 2, 0, 1}},  // carrier, launcher and crane always up
      {5, 2, 0, {1, 2, 0}},
      {6, 0, 0, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    TurnEndWorld f;
    const Entity v = f.vehicle(c.kind, c.d);
    f.r.get<Animation>(v).frame = c.start;
    std::uint8_t before = c.start;
    for (std::size_t turn = 0; turn < c.frames.size(); ++turn) {
      // A new capture for each turn keeps the sites of earlier turns out of the dust check.
      test::TraceCapture trace(f.world);
      f.drive(v, 1, 0);
      const std::uint8_t frame = f.r.get<Animation>(v).frame;
      EXPECT_EQ(frame, c.frames[turn]) << int(c.kind) << " d" << int(c.d) << " turn " << turn;
      // Dust follows only on the turn the frame turns over (every turn for nothing but the jeep).
      const bool wrapped = c.kind == 0 ? frame == 0 : (frame == 0 && before == 2) || (frame == 2 && before == 0);
      const std::set<unsigned> sites = sites_of(trace);
      // Dust can be drawn at either of two sites, and one of them is enough.
      const bool dust = sites.count(kDust) != 0 || sites.count(0x7459A) != 0;
      // An upward count turns over at 2 to 0 and a downward one at 0 to 2. A jeep is expected to
      // raise dust on every turn, whether its wheel wrapped or not.
      EXPECT_EQ(dust, c.kind == 0 || wrapped) << int(c.kind) << " turn " << turn;
      before = frame;
    }
  }
}

// The wheel frame runs 1, 2, 3, 0, so the fourth turn is the first to wrap. The three turns before
// it show that an undamaged jeep leaves the first smoke slot free.
TEST(TurnEndGroundEffects, AJeepsWrapPuffReplacesItsGauge) {
  TurnEndWorld f;
  const Entity jeep = f.vehicle(0, 2);
  for (int turn = 1; turn <= 4; ++turn) {
    test::TraceCapture trace(f.world);
    f.drive(jeep, 2, 0);
    const std::set<unsigned> sites = sites_of(trace);
    const DosVehicleEffects& fx = f.r.ctx().get<DosVehicleEffects>();
    if (turn < 4) {
      // Full health: no smoke at all.
      EXPECT_EQ(fx.slots[kGroundEffectSlots].x, -1) << turn;
      EXPECT_EQ(sites.count(0x7509C), 0u) << turn;
    } else {
      // The wrap puff sits in the first smoke slot; its free neighbour reads as a gauge of 0 of 0,
      // which sends the jeep into the heaviest smoke branch.
      const DosVehicleEffectSlot& puff = fx.slots[kGroundEffectSlots];
      // Four turns of 2 pixels bring the jeep from 300 to 308, and the puff lies 18 pixels to its
      // left, at 290.
      EXPECT_EQ(puff.x, 308 - 18);  // d = 2, variant 0
      EXPECT_EQ(puff.y, 300);
      EXPECT_EQ(puff.style, 2);
      EXPECT_EQ(sites.count(0x7509C), 1u);
    }
  }
}

// With no free ground slot, no mark can be laid, but the random draws that come before the search
// still have to happen. Leaving them out would shift the later values of the stream and break the
// parity trace.
TEST(TurnEndGroundEffects, FullGroundSlotsStillDrawTheDriftGates) {
  TurnEndWorld f;
  DosVehicleEffects& fx = f.r.ctx().emplace<DosVehicleEffects>();
  // A free slot has x = -1, so setting x to 0 is enough to make it taken. The smoke slots, which
  // start at kGroundEffectSlots, are left as they are.
  for (std::size_t i = 0; i < kGroundEffectSlots; ++i) fx.slots[i].x = 0;
  const Entity tank = f.vehicle(2, 4);
  test::TraceCapture trace(f.world);
  std::size_t odd_gates = 0;
  for (int turn = 0; turn < 40; ++turn) {
    // At d = 4 a tank counts up from 0 to 1, so resetting the frame before each turn means it
    // never turns over.
    f.r.get<Animation>(tank).frame = 0;  // keeps the turn short of dust and smoke
    f.drive(tank, 1, 0);
  }
  const std::vector<test::TraceLine> lines = trace.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].site == kC1 || lines[i].site == kC4) << std::hex << lines[i].site;
    if (lines[i].site == kC4) ++odd_gates;
  }
  // Without this check the loop above would also pass if the second gate were never reached in the
  // 40 turns.
  EXPECT_GT(odd_gates, 0u);
  for (const std::uint32_t never : {kC2, kC3, kC5}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.site == never; }), 0);
  }
}

// A full table is not searched again on every turn; a slot the aging pass frees is found again.
TEST(TurnEndGroundEffects, ASlotFreedByAgingIsTakenAgain) {
  TurnEndWorld f;
  DosVehicleEffects& fx = f.r.ctx().emplace<DosVehicleEffects>();
  for (std::size_t i = 0; i < kGroundEffectSlots; ++i) fx.slots[i] = {0, 0, 50, 0};
  fx.slots[7].age = 0;  // dust whose time is up at the next aging
  const Entity tank = f.vehicle(2, 4);
  // Eight turns against a full table let the step find out that no slot is free. Slot 7 must still
  // hold its old dust afterwards.
  for (int turn = 0; turn < 8; ++turn) f.drive(tank, 1, 0);
  EXPECT_EQ(fx.slots[7].x, 0);
  f.world.dos_pass = 1;
  // Aging frees slot 7 by setting its x to -1. Whatever the step remembers about the table being
  // full has to give way here, or the tank would never lay a mark again.
  run_vehicle_effects_pass(f.world, 1);
  ASSERT_EQ(fx.slots[7].x, -1);
  // Not every moving turn lays a mark, so the tank gets up to 40 turns and the loop stops at the
  // first one that does.
  for (int turn = 0; turn < 40 && fx.slots[7].x == -1; ++turn) f.drive(tank, 1, 0);
  EXPECT_NE(fx.slots[7].x, -1);
  // The tank started at x = 300 and drives right, so its marks lie near there, while the old dust
  // was at 0.
  EXPECT_GT(fx.slots[7].x, 250);  // a mark of the tank's, not the old dust
}

// Each limit belongs to the heavier branch: with a maximum of 100, health 81 gives no smoke, 80
// and 61 the first site, and 60 already the second. The next steps are at 40 and 20.
TEST(TurnEndGroundEffects, DamageSmokeBranchesAtFourAndTwoFifths) {
  struct Case {
    std::int32_t health;
    std::uint32_t site;  // 0: no smoke draw
  };
  const Case cases[] = {{81, 0}, {80, 0x74C9A}, {61, 0x74C9A}, {60, 0x74DBD}, {41, 0x74DBD},
                        {40, 0x74F5B}, {21, 0x74F5B}, {20, 0x7509C}, {1, 0x7509C}};
  const std::set<unsigned> smoke_sites = {0x74C9A, 0x74DBD, 0x74F5B, 0x7509C};
  for (const Case& c : cases) {
    TurnEndWorld f;
    const Entity carrier = f.vehicle(4, 3);
    f.r.get<Health>(carrier) = Health{c.health, 100};
    // The carrier always counts up, so this turn goes from 2 to 0.
    f.r.get<Animation>(carrier).frame = 2;  // this turn turns the frame over
    test::TraceCapture trace(f.world);
    f.drive(carrier, 0, 1);
    std::set<unsigned> seen;
    for (const unsigned s : sites_of(trace)) {
      // Marks and dust are drawn on the same turn, so only smoke sites are kept. Comparing whole
      // sets also shows that no second smoke branch ran.
      if (smoke_sites.count(s) != 0) seen.insert(s);
    }
    EXPECT_EQ(seen, c.site == 0 ? std::set<unsigned>{} : std::set<unsigned>{c.site}) << c.health;
  }
}

// A carrier at (500, 500) facing north (d = 0) with enemies to its north, east and west.
struct PortWorld : TurnEndWorld {
  Entity carrier;
  Entity north, east, west;
  PortWorld() {
    // The carrier must exist before any passenger is made, because each passenger's Minion record
    // stores its entity.
    carrier = vehicle(4, 0, 500, 500);
    // The enemies stand 40 pixels away, well within this reach, so a test removes one by moving
    // it.
    r.get<Combat>(carrier).range = 64.0f;
    north = enemy(500, 460, 40);
    // This slot number doesn't fit in a byte: the side look keeps its low byte, 0x51.
    east = enemy(540, 500, 0x151);
    west = enemy(460, 500, 7);
  }
  Entity enemy(std::int32_t x, std::int32_t y, std::int32_t slot) {
    const Entity e = test::make_armed(world, x, y, 2);
    r.emplace<DosActorSlot>(e, DosActorSlot{slot});
    return e;
  }
  Entity passenger(std::uint8_t member) {
    // Passengers are put far off the map, which is 64 * 16 = 1024 pixels wide. The expected
    // muzzles lie beside the carrier, so a shot fired from a passenger's own position would show
    // at once.
    const Entity e = test::make_armed(world, 10000, 10000, 1);
    r.emplace<Minion>(e, Minion{carrier, 0, 0, member});
    return e;
  }
  // Runs one turn with the ports ready and returns the crew shots in firing order. The carrier
  // stands still, so ground effects play no part, and other recorded calls, such as a turret step,
  // are filtered out.
  std::vector<Call> volley() {
    g_calls.clear();
    // Without this reset a second volley could fall into the cooldown left by the first and come
    // back empty.
    get_or_add<DosTurretScan>(r, carrier).fire_countdown = 0;
    drive(carrier, 0, 0);
    std::vector<Call> shots;
    for (const Call& c : g_calls) {
      if (c.what == 'c') shots.push_back(c);
    }
    return shots;
  }
};

TEST(TurnEndSidePorts, MembersFireAtTheFoundSidesInTurn) {
  PortWorld f;
  f.passenger(2);
  f.passenger(1);
  // The carrier and its two passengers make three shooters, one for each side that has an enemy.
  const std::vector<Call> shots = f.volley();
  // j = 0: side 0 (north), port 0; j = 1: side 1 (east); side 2 is empty, so j = 3: side 3 (west).
  const std::vector<Call> expected = {{'c', 505, 496, 500, 460, 0}, {'c', 520, 499, 540, 500, 0},
                                      {'c', 498, 499, 460, 500, 0}};
  EXPECT_EQ(shots, expected);
  const DosApcSideLook& look = f.r.ctx().get<DosApcSideLook>();
  // The sides run north, east, south, west, and 255 stands for no enemy. East shows 0x51, the low
  // byte of slot 0x151.
  EXPECT_EQ(look.side, (std::array<std::uint8_t, 4>{40, 0x51, 255, 7}));
  // The volley starts the ports' cooldown, and the next turn waits for it.
  if (f.r.get<DosTurretScan>(f.carrier).fire_countdown != 0) {
    g_calls.clear();
    // The turn is driven directly, since volley() would set the countdown back to 0 and hide the
    // cooldown.
    f.drive(f.carrier, 0, 0);
    EXPECT_TRUE(std::none_of(g_calls.begin(), g_calls.end(), [](const Call& c) { return c.what == 'c'; }));
  }
}

TEST(TurnEndSidePorts, OneSideTakesAtMostThreeShotsAndOutOfRangeIsNotFound) {
  PortWorld f;
  // The enemy was at 540; at 565 it is 565 - 500 = 65 pixels away, one past the limit.
  f.r.get<Transform>(f.east).x = 565;  // 65 px: beyond the reach of 64
  f.r.get<Transform>(f.west).y = 9000;
  for (std::uint8_t m = 1; m <= 4; ++m) f.passenger(m);
  const std::vector<Call> shots = f.volley();
  // Five shooters are ready, the carrier and four passengers, but only the north side has a
  // target, so the limit for one side cuts the volley to three.
  ASSERT_EQ(shots.size(), 3u);
  // The ports of one side lie 3 pixels apart: the shots leave from x = 505, 508 and 511.
  EXPECT_EQ(shots[0].a, 500 + 11 - 6);
  EXPECT_EQ(shots[1].a, 500 + 14 - 6);
  EXPECT_EQ(shots[2].a, 500 + 17 - 6);
  EXPECT_EQ(f.r.ctx().get<DosApcSideLook>().side, (std::array<std::uint8_t, 4>{40, 255, 255, 255}));
}

// The count goes up before it is tested. From 8 it becomes 9 and the crew fires, from 9 it becomes
// 10 and the crew holds, and from 15 it wraps to 0 and fires again.
TEST(TurnEndSidePorts, AFlamerCrewHoldsFireOnCountsTenToFifteen) {
  struct Case {
    std::uint8_t count_before;
    bool fires;
  };
  for (const Case c : {Case{0, true}, Case{8, true}, Case{9, false}, Case{14, false}, Case{15, true}}) {
    PortWorld f;
    f.r.emplace<Driver>(f.carrier).crew_kind = 4;  // flamer crew
    f.r.emplace<DosApcShotCount>(f.carrier).count = c.count_before;
    const std::vector<Call> shots = f.volley();
    // There are no passengers here, so the carrier's own crew gives one shot at most.
    EXPECT_EQ(shots.size(), c.fires ? 1u : 0u) << int(c.count_before);
    if (c.fires) {
      EXPECT_EQ(shots[0].weapon, 15);
    }
    // The count advances on held turns as well; otherwise the crew would stay stuck at 10 and
    // never fire again.
    EXPECT_EQ(f.r.get<DosApcShotCount>(f.carrier).count, (c.count_before + 1) & 15);
  }
}

TEST(TurnEndSidePorts, AGunTargetIsAimedAtEightPixelsRight) {
  PortWorld f;
  f.r.emplace<Cannon>(f.north);
  const std::vector<Call> shots = f.volley();
  ASSERT_FALSE(shots.empty());
  // The enemy itself stands at x = 500, the aim point when it has no Cannon record.
  EXPECT_EQ(shots[0].c, 508);
}

// One turn either fires at the ordered point, steps the turret, or does neither. A dropped target
// or a sighting that still runs holds back both, and fighting back puts the turret ahead of an
// armed point.
TEST(TurnEndFire, PointFireAndTurretStep) {
  struct Case {
    const char* name;
    bool point;
    std::uint8_t mode;
    std::uint8_t engaged;
    std::uint8_t target_dropped;
    std::uint32_t sighting_expiry;  // 0: no sighting
    std::vector<char> calls;
    bool resumed;
  };
  const Case cases[] = {
      {"no order", false, 0, 0, 0, 0, {'t'}, false},
      {"target dropped", false, 0, 0, 1, 0, {}, false},
      {"sighting still running", false, 0, 0, 0, 11, {}, false},
      {"sighting over", false, 0, 0, 0, 10, {'t'}, false},
      {"point not armed", true, 0, 0, 0, 0, {'t'}, false},
      {"point armed", true, 1, 0, 0, 0, {'p'}, true},
      {"point armed, retaliating", true, 1, 1, 0, 0, {'t'}, false},
  };
  for (const Case& c : cases) {
    TurnEndWorld f;
    // A sighting runs while its expiry is greater than the pass: at pass 10, an expiry of 11 still
    // holds the turret and one of 10 no longer does.
    f.world.dos_pass = 10;
    const Entity tank = f.vehicle(1, 0);
    f.r.emplace<VehicleTurret>(tank);
    // Every case carries a group order that could be resumed, so a missing dispatch record can't
    // be put down to a missing order.
    f.r.emplace<DosGroupOrder>(tank, DosGroupOrder{.kind = 1, .x = 320, .y = 400, .dispatch = 1});
    f.r.get<CombatTarget>(tank).engaged = c.engaged;
    if (c.point) {
      f.r.emplace<DosVehiclePointFire>(tank, DosVehiclePointFire{100, 200, c.mode});
      f.r.emplace<DosTerrainFire>(tank);
    }
    if (c.sighting_expiry != 0) f.r.emplace<DosVehicleSighting>(tank, DosVehicleSighting{kNullEntity, c.sighting_expiry});
    TurnEndReport report{.world = f.world, .entity = tank, .start_x = 300, .start_y = 300};
    report.target_dropped = c.target_dropped;
    f.finish(report);
    std::vector<char> calls;
    for (const Call& call : g_calls) calls.push_back(call.what);
    EXPECT_EQ(calls, c.calls) << c.name;
    if (!g_calls.empty() && g_calls[0].what == 'p') {
      EXPECT_EQ(g_calls[0], (Call{'p', 100, 200})) << c.name;
    }
    // An armed point order is used up on this turn even if the tank is fighting back and doesn't
    // fire at it. An unarmed one keeps both records for a later turn.
    const bool armed = c.point && c.mode == 1;
    EXPECT_EQ(f.r.all_of<DosVehiclePointFire>(tank), c.point && !armed) << c.name;
    EXPECT_EQ(f.r.all_of<DosTerrainFire>(tank), c.point && !armed) << c.name;
    // Retaliation stands the resume down; plain point fire takes the move order up again.
    EXPECT_EQ(f.r.all_of<DosPendingDispatch>(tank), c.resumed) << c.name;
    if (c.resumed) {
      const Waypoint& w = f.r.get<Waypoint>(tank);
      EXPECT_EQ(w.order_code, 1);
      EXPECT_EQ(w.order_x, 320);
      EXPECT_EQ(w.order_y, 400);
      // The route kind comes from the group order's dispatch value, and the waypoint fields above
      // from its kind and point.
      EXPECT_EQ(f.r.get<DosPendingDispatch>(tank).route_kind, 1);
    }
  }
}

// An engaged tank normally doesn't take up its group order again, but order code 12 overrides
// that. A held target blocks the resume even with code 12.
TEST(TurnEndFire, ResumeStandsDownWhileFightingBack) {
  struct Case {
    std::int8_t resume_code;
    std::uint8_t engaged, held;
    bool resumes;
  };
  for (const Case c : {Case{0, 0, 0, true}, Case{0, 1, 0, false}, Case{12, 1, 0, true}, Case{12, 0, 1, false}}) {
    TurnEndWorld f;
    const Entity tank = f.vehicle(1, 0);
    f.r.emplace<DosGroupOrder>(tank, DosGroupOrder{.kind = 2, .x = 50, .y = 60});
    // The old order code is what the decision reads. A successful resume overwrites it with the
    // group order's kind, 2.
    f.r.get<Waypoint>(tank).order_code = c.resume_code;
    f.r.get<CombatTarget>(tank).engaged = c.engaged;
    f.r.get<CombatTarget>(tank).held = c.held;
    resume_group_order(f.world, tank);
    EXPECT_EQ(f.r.all_of<DosPendingDispatch>(tank), c.resumes) << int(c.resume_code) << int(c.engaged) << int(c.held);
    if (c.resumes) {
      EXPECT_EQ(f.r.get<Waypoint>(tank).order_code, 2);
    }
  }
}

// With a walk check, an active waypoint turns the formation to the unit's heading. An inactive one
// runs the arrival instead, unless a path is still pending, and the two never happen in the same
// case.
TEST(TurnEndInfantry, DeferredStepsFollowTheReport) {
  struct Case {
    const char* name;
    std::uint8_t walk_check, leader_walk_check, arrived;
    std::uint8_t waypoint_active;
    bool path_pending;
    bool formation_turned;
    bool arrival_ran;
  };
  const Case cases[] = {
      {"walking", 1, 0, 0, 1, false, true, false},
      {"walking, arrived", 1, 0, 1, 1, false, true, false},
      {"walk over", 1, 0, 0, 0, false, false, true},
      {"walk over, path pending", 1, 0, 0, 0, true, false, false},
      {"leader walk check", 0, 1, 0, 1, false, false, false},
      {"nothing", 0, 0, 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    TurnEndWorld f;
    const Entity unit = test::make_armed(f.world, 100, 100, 1);
    f.r.get<Heading>(unit).direction = heading_of(5);
    // The 7 is only a marker that isn't 0, so that the arrival's reset can be seen.
    f.r.emplace<DosInfantry>(unit).action_code = 7;
    f.r.get<Waypoint>(unit).active = c.waypoint_active;
    DosGroupFormation& formation = f.r.emplace<DosGroupFormation>(unit);
    formation.reform_countdown = 0;
    if (c.path_pending) f.r.emplace<PathPending>(unit);
    TurnEndReport report{.world = f.world, .entity = unit, .start_x = 100, .start_y = 100};
    report.walk_check = c.walk_check;
    report.leader_walk_check = c.leader_walk_check;
    report.arrived = c.arrived;
    f.finish(report);
    const DosGroupFormation& after = f.r.get<DosGroupFormation>(unit);
    // Both fields must change: the facing takes the unit's direction, 5, and the reform flag is
    // raised.
    EXPECT_EQ(after.facing == 5 && after.reform == 1, c.formation_turned) << c.name;
    // The arrival at a waypoint ends the unit's walk state.
    EXPECT_EQ(f.r.get<DosInfantry>(unit).action_code == 0, c.arrival_ran) << c.name;
  }
}

// An actor can be destroyed during its own turn while the report still names it. The step has to
// check that the entity exists before it reads any of its records.
TEST(TurnEndSteps, AnActorThatIsGoneIsLeftAlone) {
  TurnEndWorld f;
  const Entity tank = f.vehicle(1, 0);
  f.r.destroy(tank);
  TurnEndReport report{.world = f.world, .entity = tank, .start_x = 1, .start_y = 1};
  // This flag gives the step a reason to do vehicle work, so an empty log and trace come from the
  // missing entity and not from an idle report.
  report.vehicle_walked = 1;
  test::TraceCapture trace(f.world);
  f.finish(report);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(trace.lines().empty());
}

}  // namespace
}  // namespace vorn
