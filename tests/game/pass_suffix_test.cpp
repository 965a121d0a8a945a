// The steps after the turns of a DOS pass that belong to the pass itself: countdowns, crews
// mounting and their fresh copies, vehicles pushed apart, lids, sand spurts, fauna dives, random
// site draws and the flame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "dos/tables/fx_list.hpp"
#include "ecs/registry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_pass/pass_suffix.hpp"
#include "game/sound_recorder.hpp"
#include "game/walk_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/flame_sound.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/sand_spurts.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// About 0.057, the step that all calls of run_pass_suffix here are given.
constexpr float kPassDt = 4.0f / 70.0f;

// Unstacking goes over vehicles that have a slot, position, team and health; without the Health
// added here a tank would be passed over.
Entity tank(World& world, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot) {
  const Entity e = test::make_walker(world, x, y, 60, true, team, slot);
  world.registry.emplace<Health>(e);
  return e;
}

// Unstacking does not move a vehicle itself but gives it an active waypoint, so that is where a
// push shows.
bool pushed(World& world, Entity e) { return world.registry.get<Waypoint>(e).active == 1; }

TEST(PassSuffix, NothingRunsOnALegacyMap) {
  World world;
  Registry& r = world.registry;
  const Entity zone = r.create();
  r.emplace<DosZone>(zone).countdown = 5;
  r.emplace<Flag>(zone).countdown = 5;
  const Entity a = tank(world, 100, 100, 1, 0);
  // Stands exactly on the first tank and is of its team, so a pass that did unstack would have
  // something to push.
  tank(world, 100, 100, 1, 1);
  run_movement_pass(world, 0.05f);
  EXPECT_EQ(r.get<DosZone>(zone).countdown, 5);
  EXPECT_EQ(r.get<Flag>(zone).countdown, 5);
  EXPECT_EQ(r.get<Transform>(a).x, 100);
  // The same world becomes a DOS map, and the same two countdowns now drop from 5 to 4. That shows
  // the records were fit to be counted all along and only the kind of map held them back.
  test::make_dos_world(world, 128, 128, 0);
  run_pass_suffix(world, kPassDt);
  EXPECT_EQ(r.get<DosZone>(zone).countdown, 4);
  EXPECT_EQ(r.get<Flag>(zone).countdown, 4);
}

TEST(PassSuffix, VehiclesOfOneTeamStandingOnEachOtherArePushedApart) {
  struct Case {
    std::int32_t dx, dy;
    std::uint8_t other_team;
    bool pushed;
  };
  // Eight pixels along one axis still count as standing on each other, but (8, 1) does not, so the
  // limit is not 8 on each axis separately. Vehicles of different teams are left alone even at
  // distance 0.
  for (const Case& c : {Case{8, 0, 1, true}, Case{8, 1, 1, false}, Case{0, 0, 2, false}, Case{0, 8, 1, true}}) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    const Entity a = tank(world, 400, 400, 1, 0);
    const Entity b = tank(world, 400 + c.dx, 400 + c.dy, c.other_team, 1);
    unstack_idle_vehicles(world);
    // Either of the two may be the one that gets the waypoint, so the test accepts both.
    EXPECT_EQ(pushed(world, a) || pushed(world, b), c.pushed) << c.dx << "," << c.dy;
  }
}

// A vehicle's neighbour is the first of its team, in slot order, standing on it, with distances
// taken in 16 bits: a vehicle 65536 pixels off counts as standing on it. Here the far one (slot 3)
// comes before the near one (slot 5), cannot be pushed off the map, and then pushes the first.
TEST(PassSuffix, TheNeighbourIsTheFirstInSlotOrderWithSixteenBitDistances) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  const Entity a = tank(world, 400, 400, 1, 0);
  const Entity near = tank(world, 404, 400, 1, 5);
  // In 16 bits the x distance of 65536 is 0, which leaves only the 2 pixels in y. It is created
  // after the near tank but has the lower slot, so an order by creation would pick the wrong
  // neighbour.
  const Entity far = tank(world, 400 + 65536, 402, 1, 3);
  tank(world, 401, 401, 2, 1);  // another team's never counts
  unstack_idle_vehicles(world);
  EXPECT_TRUE(pushed(world, a));
  EXPECT_FALSE(pushed(world, near));
  EXPECT_FALSE(pushed(world, far));
}

TEST(PassSuffix, TheFirstPushDirectionComesFromOneTracedDraw) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  test::TraceCapture trace(world);
  tank(world, 400, 400, 1, 7);
  const Entity b = tank(world, 400, 400, 1, 9);
  // Set after both tanks are made, so that the draw under test starts from a known state.
  world.rng_main = 0x4321;
  unstack_idle_vehicles(world);
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].site, 79556u);
  EXPECT_EQ(lines[0].actor, 7);  // traced against the first vehicle's slot
  // The slot is set only for the draw; afterwards the trace must name no actor again, or later
  // draws would be credited to this vehicle.
  EXPECT_EQ(world.trace_actor, -1);
  static constexpr std::int32_t kOffsets[8][2] = {{-32, -32}, {0, -32}, {32, -32}, {-32, 0},
                                                  {32, 0},    {-32, 32}, {0, 32},  {32, 32}};
  // Bits 3 to 5 of the new state choose one of the eight directions. Index 4, for example, is (32,
  // 0) and sends the vehicle from (400, 400) to (432, 400). The open map accepts the first
  // direction, so there is no second draw.
  const auto* offset = kOffsets[(world.rng_main >> 3) & 7];  // the drawn (new) state
  const Waypoint& wp = world.registry.get<Waypoint>(b);
  EXPECT_EQ(wp.x, 400 + offset[0]);
  EXPECT_EQ(wp.y, 400 + offset[1]);
}

TEST(PassSuffix, AVehicleInARepairBayStays) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity bay = r.create();
  r.emplace<Building>(bay, Building{.kind = 3, .record = 2});
  // With 16-pixel tiles the footprint spans 384 to 463 in x and 384 to 447 in y, so both tanks at
  // (400, 400) stand inside it.
  r.emplace<TileFootprint>(bay, TileFootprint{.tile_x = 24, .tile_y = 24, .w = 5, .h = 4});
  r.emplace<Health>(bay);
  const Entity a = tank(world, 400, 400, 1, 0);
  const Entity b = tank(world, 400, 400, 1, 1);
  unstack_idle_vehicles(world);
  EXPECT_FALSE(pushed(world, a) || pushed(world, b));
  // Only the kind changes; footprint, health and tanks stay as they are, so the push that follows
  // is due to the kind alone.
  r.get<Building>(bay).kind = 2;  // a radar does not hold anyone
  unstack_idle_vehicles(world);
  EXPECT_TRUE(pushed(world, a) || pushed(world, b));
}

// Unstacking only reads the vehicles: a counted write of every vehicle's slot, position, team and
// health would send the sighting index to compare them all again.
TEST(PassSuffix, UnstackingCountsNoWriteOfTheVehiclesItReads) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  // The three tanks stand 200 pixels or more apart, so no push happens and any counted write would
  // come from the search itself.
  tank(world, 400, 400, 1, 0);
  tank(world, 600, 400, 1, 1);
  tank(world, 400, 600, 2, 2);
  const auto counts = [&r] {
    return std::array<std::uint64_t, 4>{r.storage<DosActorSlot>().write_count(), r.storage<Transform>().write_count(),
                                        r.storage<OwnerTeam>().write_count(), r.storage<Health>().write_count()};
  };
  const auto before = counts();
  unstack_idle_vehicles(world);
  EXPECT_EQ(counts(), before);
}

// Storage order decides outcomes, so unstacking makes the storages it reads in the order a view
// over them would, even in a world that has none of them yet.
TEST(PassSuffix, UnstackingMakesItsStoragesInViewOrder) {
  World unstacked;
  unstack_idle_vehicles(unstacked);
  World viewed;
  // Making the view creates the storages as a side effect; its result is not needed. The order of
  // the types here is the order unstacking must keep.
  viewed.registry.view<Vehicle, DosActorSlot, Transform, OwnerTeam, Health>(exclude<Dying>);
  // Compares type names rather than storages, because the two worlds own separate storage objects.
  const auto names = [](const Registry& r) {
    std::vector<std::string_view> out;
    for (const StorageBase* s : r.storages()) out.push_back(s->type_name());
    return out;
  };
  EXPECT_EQ(names(unstacked.registry), names(viewed.registry));
}

TEST(PassSuffix, ACrewMountsFromTwentyPixelsNotOneFarther) {
  for (const std::int32_t dx : {20, 21}) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    Registry& r = world.registry;
    const Entity hull = r.create();
    r.emplace<DosItem>(hull, DosItem{.slot = 3, .kind = 22, .x = 200 + dx, .y = 200});
    // The hull is of team 0 and the robot of team 1, and the robot may board it all the same.
    r.emplace<OwnerTeam>(hull, OwnerTeam{0});
    const Entity robot = test::make_walker(world, 200, 200, 50, false, 1, 4);
    r.emplace<DosItemOrder>(robot, DosItemOrder{hull});
    r.emplace<DosMountReady>(robot, DosMountReady{hull});
    const auto boarded = mount_ready_crews(world);
    EXPECT_EQ(boarded.size(), dx == 20 ? 1u : 0u);
    // The readiness is used up either way: a robot that stood at 21 pixels does not board and is
    // no longer ready.
    EXPECT_FALSE(r.all_of<DosMountReady>(robot));
  }
}

TEST(PassSuffix, AFreshParkedCrewIsCopiedOnceUnderANewEntity) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity hull = r.create();
  const Entity crew = r.create();
  // The fresh flag is what asks for the copy. The pass makes a new entity with the flag cleared
  // and destroys this one, so the old handle goes dead.
  r.emplace<DosParkedCrew>(crew, DosParkedCrew{.kind = 3, .team = 2, .hull = hull, .fresh = 1});
  r.emplace<Health>(crew, Health{42, 100});
  run_pass_suffix(world, kPassDt);
  EXPECT_FALSE(r.valid(crew));
  const Storage<DosParkedCrew>* crews = r.find_storage<DosParkedCrew>();
  // This has to stop the test on failure, since the next line takes the first entity of the
  // storage.
  ASSERT_EQ(crews->size(), 1u);
  const Entity copy = crews->entities()[0];
  EXPECT_NE(copy, crew);
  EXPECT_EQ(r.get<DosParkedCrew>(copy).fresh, 0);
  EXPECT_EQ(r.get<DosParkedCrew>(copy).kind, 3);
  EXPECT_EQ(r.get<Health>(copy).current, 42);
  // The copy is no longer fresh, so a second pass must keep the same entity instead of copying it
  // again.
  run_pass_suffix(world, kPassDt);
  EXPECT_TRUE(r.valid(copy));
  // Its hull gone, the parked crew goes too.
  r.destroy(hull);
  run_pass_suffix(world, kPassDt);
  EXPECT_FALSE(r.valid(copy));
}

TEST(PassSuffix, OddPassesLeaveLidsAndSpurtFramesAlone) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity item = r.create();
  r.emplace<DosItem>(item, DosItem{.lid_frame = 2, .lid_step = 1});
  DosSandSpurts& spurts = r.ctx().emplace<DosSandSpurts>();
  spurts.slots[4] = DosSandSpurt{100, 100, 0, 0};
  // The test sets the pass number by hand before each call, as its parity decides whether lids and
  // spurts advance: 1 leaves both at their start, 2 and 4 move them one frame each.
  world.dos_pass = 1;
  run_pass_suffix(world, kPassDt);
  EXPECT_EQ(r.get<DosItem>(item).lid_frame, 2);
  EXPECT_EQ(spurts.slots[4].frame, 0);
  world.dos_pass = 2;
  run_pass_suffix(world, kPassDt);
  EXPECT_EQ(r.get<DosItem>(item).lid_frame, 3);
  EXPECT_EQ(spurts.slots[4].frame, 1);
  world.dos_pass = 4;
  run_pass_suffix(world, kPassDt);
  EXPECT_EQ(r.get<DosItem>(item).lid_frame, 4);
  EXPECT_EQ(r.get<DosItem>(item).lid_step, 0);  // open: the lid rests
  // A spurt of kind 0 on terrain set 3 lasts six frames.
  for (std::uint32_t pass = 6; pass <= 14; pass += 2) {
    // Passes 2 and 4 have already advanced the spurt twice; the five even passes from 6 to 14
    // carry it beyond its sixth frame, and a freed slot is marked by x -1.
    world.dos_pass = pass;
    run_pass_suffix(world, kPassDt);
  }
  EXPECT_EQ(spurts.slots[4].x, -1);
}

TEST(PassSuffix, SpurtEntitiesDoNotDependOnTheView) {
  std::uint64_t hashes[2] = {};
  std::size_t alive[2] = {};
  // The first view contains the spurt at (100, 100) but not the one at (1600, 1600), and the
  // second the other way round, so each spurt is once in view and once out of it.
  const UnitSpeechViewport views[2] = {{0, 0, 640, 400}, {1500, 1500, 320, 200}};
  for (int v = 0; v < 2; ++v) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    Registry& r = world.registry;
    r.ctx().emplace<UnitSpeechViewport>(views[v]);
    r.ctx().emplace<FactoryViewport>(FactoryViewport{views[v].x, views[v].y, views[v].w, views[v].h});
    DosSandSpurts& spurts = r.ctx().emplace<DosSandSpurts>();
    spurts.slots[0] = DosSandSpurt{100, 100, 0, 0};
    spurts.slots[7] = DosSandSpurt{1600, 1600, 0, 1};
    run_pass_suffix(world, kPassDt);
    // A new entity's handle depends on which ids were handed out and freed before it. Mixing it
    // into the hash reveals a difference in entity creation that the state hash alone might not
    // show.
    const Entity after = r.create();
    hashes[v] = world_state_hash(world) ^ to_integral(after);
    alive[v] = r.alive();
    // Both spurts must own an entity in both runs, including the one that is out of view.
    EXPECT_TRUE(r.valid(spurts.entities[0]));
    EXPECT_TRUE(r.valid(spurts.entities[7]));
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(alive[0], alive[1]);
}

TEST(PassSuffix, AFaunaDiveShowsThreeFramesTwoPassesEach) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity dive = r.create();
  r.emplace<DosFaunaDive>(dive);
  r.emplace<Sprite>(dive);
  int passes = 0;
  // The bound of 20 keeps a dive that never ends from hanging the test; the final count would then
  // fail.
  while (r.valid(dive) && passes < 20) {
    fauna_dives(world);
    ++passes;
    // After passes 2, 4 and 6 the frame is 1, 2 and 3. Pass 8 removes the entity, so its frame may
    // no longer be read.
    if (r.valid(dive) && passes % 2 == 0) {
      EXPECT_EQ(r.get<DosFaunaDive>(dive).frame, passes / 2);
    }
  }
  EXPECT_EQ(passes, 8);
}

TEST(PassSuffix, TwoHundredSitesDrawIndicesBelow32800) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  r.ctx().emplace<DosRandomSites>().tiles.resize(200);
  test::TraceCapture trace(world);
  int index_draws = 0;
  // Not every pass need draw an index, so 200 passes are run to collect some.
  for (int pass = 0; pass < 200; ++pass) random_site_draws(world);
  const auto lines = trace.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].site != 510063u) continue;
    ++index_draws;
    // An index is drawn again until its state is below 32800, so only the last draw of an unbroken
    // run may be below it. States 40000, 33000, 1200 in a row would be two refusals and one
    // accepted draw.
    const bool last_of_pass = i + 1 == lines.size() || lines[i + 1].site != 510063u;
    EXPECT_EQ(lines[i].state < 32800u, last_of_pass) << lines[i].state;
  }
  // Without an index draw the loop above would check nothing and still pass.
  EXPECT_GT(index_draws, 0);
}

TEST(PassSuffix, TheFlameLoopStartsAndStopsOnChange) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  DosFxList& list = r.ctx().emplace<DosFxList>();
  list.entries[42] = DosFxEntry{"FLAMLOOP", 22050, 90};
  DosFlameSound& flame = r.ctx().emplace<DosFlameSound>();
  // The request is raised again before the second call because it holds for one call only. The
  // first call starts the loop, the second finds it playing and adds nothing, and the calls
  // without a request stop it once.
  flame.requested = 1;
  flame_loop_sound(world);
  flame.requested = 1;
  flame_loop_sound(world);
  flame_loop_sound(world);
  flame_loop_sound(world);
  // Four calls leave just two lines, one for the start and one for the stop; the recorder writes
  // volume before rate, the reverse of the entry above.
  EXPECT_EQ(sounds.lines, (std::vector<std::string>{"loop FLAMLOOP 90 22050", "loop  127 11025"}));
  EXPECT_EQ(flame.playing, 0);
}

}  // namespace
}  // namespace vorn
