/*
 * Checks the crane's rebuilding job from the order to the finished building or bridge. Small
 * helpers place zones, ruins, a collapsed bridge and cranes in a bare World, and most tests then
 * attach a CraneWork record by hand to enter the job at a chosen state. run_crane_pass moves that
 * record on: state 0 waits for arrival, state 1 adds work to the site and state 2 finishes it on
 * the next pass. The work done per pass comes from global unit tables, so tests that depend on it
 * clear them first.
 */
#include "game/terrain/cranes.hpp"

#include <gtest/gtest.h>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/crane_support.hpp"
#include "game/units/unit_stats.hpp"
#include "world/commands/player_command.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/crane_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::make_crane;

// Corners are tile coordinates and both ends belong to the zone: with x1 = 10, column 10 is still
// inside and column 11 is not.
Entity make_zone(World& w, std::uint8_t x0, std::uint8_t y0, std::uint8_t x1, std::uint8_t y1, std::uint8_t team) {
  Registry& r = w.registry;
  const Entity z = r.create();
  r.emplace<DosZone>(z);
  Flag f;
  f.x0 = x0;
  f.y0 = y0;
  f.x1 = x1;
  f.y1 = y1;
  r.emplace<Flag>(z, f);
  r.emplace<OwnerTeam>(z, OwnerTeam{team});
  return z;
}

// Makes a 3 x 3 tile ruin with its top left tile at (tx, ty). The record number is 40 + tx, so
// ruins in different columns get different records.
Entity make_ruin(World& w, std::uint8_t kind, std::int32_t tx, std::int32_t ty, std::int32_t max_health) {
  Registry& r = w.registry;
  const Entity e = r.create();
  BuildingRuin ruin;
  ruin.kind = kind;
  ruin.record = 40 + tx;
  ruin.tile_x = tx;
  ruin.tile_y = ty;
  ruin.tile_w = 3;
  ruin.tile_h = 3;
  ruin.max_health = max_health;
  ruin.rubble_x = static_cast<std::uint32_t>(tx);
  ruin.rubble_y = static_cast<std::uint32_t>(ty);
  r.emplace<BuildingRuin>(e, ruin);
  return e;
}

// The footprint covers columns 10..12 and rows 20..25, that is x 160..207 and y 320..415 in
// pixels. Collapsed here means state 2 together with health below zero, while the maximum of 600
// is kept for the rebuild.
Entity make_collapsed_bridge(World& w) {
  Registry& r = w.registry;
  const Entity b = r.create();
  r.emplace<Building>(b, Building{6});
  r.emplace<TileFootprint>(b, TileFootprint{10, 20, 3, 6});
  r.emplace<Health>(b, Health{-1, 600});
  BridgeState state;
  state.state = 2;
  r.emplace<BridgeState>(b, state);
  return b;
}

// CraneWork names its site by the raw entity number, whereas player commands carry stable ids. The
// two must not be mixed up.
std::int32_t id_of(Entity e) { return static_cast<std::int32_t>(to_integral(e)); }

// The current unit tables are global. Clearing them on entry gives the test a known start, and
// clearing them on exit keeps its tables from changing the work step in later tests.
struct UnitTables {
  UnitTables() { clear_current_unit_tables(); }
  ~UnitTables() { clear_current_unit_tables(); }
};

TEST(Cranes, WorkStepComesFromTheCranesWeapon) {
  struct Case {
    std::uint8_t type;
    std::uint8_t dmg;
    std::int32_t step;
  };
  UnitTables tables;
  EXPECT_EQ(crane_work_step(), 7);  // no ROBOTS.DAT
  const std::int32_t record = vehicle_dat_record(6);
  ASSERT_GE(record, 0);
  // The type 1 cases fit damage / 16 rounded down, with a minimum of 1: 31 gives 1, 32 gives 2,
  // 100 gives 6 and 0 still gives 1. Type 2 ignores the damage and gives the same 7 as having no
  // tables.
  for (const Case c : {Case{1, 0, 1}, Case{1, 31, 1}, Case{1, 32, 2}, Case{1, 100, 6}, Case{2, 100, 7}}) {
    RobotsDat dat;
    // The table needs to reach just as far as the crane's own record. Likewise four weapons are
    // the fewest that make index 3 valid.
    dat.robots.resize(static_cast<std::size_t>(record) + 1);
    dat.robots[static_cast<std::size_t>(record)].weapon = 3;
    dat.weapons.resize(4);
    dat.weapons[3].defined = c.type;
    dat.weapons[3].damage = c.dmg;
    set_current_unit_tables(std::move(dat), {});
    EXPECT_EQ(crane_work_step(), c.step) << int(c.dmg) << " " << int(c.type);
  }
}

TEST(Cranes, ZonesDecideWhichRuinsATeamFinds) {
  World w;
  make_zone(w, 0, 0, 10, 10, 1);
  make_zone(w, 20, 0, 30, 10, 2);
  const Entity own = make_ruin(w, 4, 10, 5, 1000);  // on the far column x1 of team 1's zone
  const Entity other = make_ruin(w, 2, 25, 5, 500);
  const Entity outside = make_ruin(w, 3, 50, 50, 500);
  // zone_owner_at takes tiles, while find_rebuild_site_at below takes pixels. A tile outside the
  // zones gives 0.
  EXPECT_EQ(zone_owner_at(w.registry, 10, 5), 1);
  EXPECT_EQ(zone_owner_at(w.registry, 11, 5), 0);
  EXPECT_EQ(zone_owner_at(w.registry, 30, 10), 2);
  // The added 4 px puts the point inside the tile rather than on its edge, so the lookup has to
  // convert pixels to tiles.
  EXPECT_EQ(find_rebuild_site_at(w.registry, 10 * 16 + 4, 5 * 16 + 4, 1), own);
  EXPECT_EQ(find_rebuild_site_at(w.registry, 25 * 16 + 4, 5 * 16 + 4, 1), kNullEntity);
  EXPECT_EQ(find_rebuild_site_at(w.registry, 25 * 16 + 4, 5 * 16 + 4, 2), other);
  // A ruin that lies in no zone is not offered, even when the point is right on it.
  EXPECT_EQ(find_rebuild_site_at(w.registry, 50 * 16 + 4, 50 * 16 + 4, 1), kNullEntity);
  const Entity crane = make_crane(w, 0, 0, 1, 7);
  EXPECT_TRUE(crane_can_rebuild(w.registry, crane, own, 1));
  EXPECT_FALSE(crane_can_rebuild(w.registry, crane, other, 1));
  EXPECT_FALSE(crane_can_rebuild(w.registry, crane, outside, 1));
  EXPECT_FALSE(crane_can_rebuild(w.registry, crane, own, 2));  // not the crane's team
}

TEST(Cranes, ACraneOnTheGapCannotRebuildIt) {
  World w;
  const Entity bridge = make_collapsed_bridge(w);
  // Tile (11, 22) lies inside the bridge's footprint, while the crane beside it stands in column
  // 5, well clear of it.
  const Entity on_gap = make_crane(w, 11 * 16, 22 * 16, 1, 1);
  const Entity beside = make_crane(w, 5 * 16, 22 * 16, 3, 2);
  EXPECT_FALSE(crane_can_rebuild(w.registry, on_gap, bridge, 1));
  EXPECT_TRUE(crane_can_rebuild(w.registry, beside, bridge, 3));
  // No zone exists in this world, yet team 4 finds the bridge and team 3 may rebuild it. Unlike
  // ruins, bridges do not depend on who owns the ground.
  EXPECT_EQ(find_rebuild_site_at(w.registry, 11 * 16, 22 * 16, 4), bridge);
  EXPECT_TRUE(bridge_needs_rebuild(w.registry, bridge));
  PlayerCommand order{.team = 1, .type = kCommandRebuild, .actor_id = stable_id_of(w.registry, on_gap),
                      .value = static_cast<std::int32_t>(stable_id_of(w.registry, bridge))};
  // A refused order returns 0 and must leave no job behind on the crane.
  EXPECT_EQ(execute_crane_rebuild(w, order), 0);
  EXPECT_FALSE(w.registry.all_of<CraneWork>(on_gap));
}

TEST(Cranes, RuinOfAThousandIsDoneInTheHundredAndFortyThirdPass) {
  UnitTables tables;
  World w;
  make_zone(w, 0, 0, 20, 20, 1);
  const Entity ruin = make_ruin(w, 2, 5, 5, 1000);
  const Entity crane = make_crane(w, 5 * 16, 9 * 16, 1, 3);
  // Starts directly in state 1, at work, so the crane's position and waypoint play no part in the
  // count.
  w.registry.emplace<CraneWork>(crane, CraneWork{id_of(ruin), 1, 1, 0, 0, 0});
  // With no tables the step is 7, so 142 passes give 142 * 7 = 994, still short of 1000.
  for (int pass = 1; pass <= 142; ++pass) run_crane_pass(w, nullptr);
  EXPECT_EQ(w.registry.get<BuildingRuin>(ruin).rebuilt, 994);
  EXPECT_EQ(w.registry.get<CraneWork>(crane).state, 1);
  run_crane_pass(w, nullptr);
  // The last step is cut to the maximum: 994 + 7 would be 1001.
  EXPECT_EQ(w.registry.get<BuildingRuin>(ruin).rebuilt, 1000);
  EXPECT_EQ(w.registry.get<CraneWork>(crane).state, 2);
  // In state 2 the ruin still exists and the crane still counts as working on it. The building
  // itself appears only in a later pass.
  EXPECT_TRUE(crane_job_targets(w.registry, ruin));
}

TEST(Cranes, ArmSwingsUpAndDown) {
  World w;
  make_zone(w, 0, 0, 20, 20, 1);
  // Health far beyond what 14 passes can restore, so the job cannot finish and stop the arm during
  // the test.
  const Entity ruin = make_ruin(w, 2, 5, 5, 100000);
  const Entity crane = make_crane(w, 5 * 16, 9 * 16, 1, 3);
  w.registry.emplace<CraneWork>(crane, CraneWork{id_of(ruin), 1, 1, 0, 0, 0});
  std::vector<int> frames;
  for (int i = 0; i < 14; ++i) {
    run_crane_pass(w, nullptr);
    frames.push_back(w.registry.get<CraneWork>(crane).arm_frame);
  }
  // The arm moves one frame a pass and turns round at 7 and at 1 without showing either twice in a
  // row, so a full swing takes 12 passes.
  EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 2, 3}));
}

TEST(Cranes, NativeCraneArrivesByStoppingInTheNearBoxAndASecondGivesUp) {
  World w;
  make_zone(w, 0, 0, 20, 20, 1);
  const Entity ruin = make_ruin(w, 2, 5, 5, 1000);
  const Entity first = make_crane(w, 5 * 16, 8 * 16, 1, 3);
  w.registry.emplace<CraneWork>(first, CraneWork{id_of(ruin), 0, 0, 0, 0, 0});
  // The crane already stands just below the ruin, but an active waypoint must hold it in state 0.
  // Arrival means being near and having stopped.
  w.registry.get<Waypoint>(first).active = 1;  // still driving
  run_crane_pass(w, nullptr);
  EXPECT_EQ(w.registry.get<CraneWork>(first).state, 0);
  w.registry.get<Waypoint>(first).active = 0;
  run_crane_pass(w, nullptr);
  EXPECT_EQ(w.registry.get<CraneWork>(first).state, 1);
  // The site remembers which team took it on. This is what lets it finish even if the crane dies.
  EXPECT_EQ(w.registry.get<BuildingRuin>(ruin).rebuild_team, 1);

  const Entity second = make_crane(w, 6 * 16, 8 * 16, 1, 4);
  w.registry.emplace<CraneWork>(second, CraneWork{id_of(ruin), 0, 0, 0, 0, 0});
  w.registry.emplace<AiSquad>(second).mode = 3;
  w.registry.emplace<CraneJob>(second);
  // The site is taken, so the second crane loses its job at once. Its computer player records are
  // released too: mode goes to 255 and CraneJob is removed, which frees it for other work.
  run_crane_pass(w, nullptr);
  EXPECT_FALSE(w.registry.all_of<CraneWork>(second));
  EXPECT_EQ(w.registry.get<AiSquad>(second).mode, 255);
  EXPECT_FALSE(w.registry.all_of<CraneJob>(second));

  const Entity far = make_crane(w, 60 * 16, 60 * 16, 1, 5);
  w.registry.emplace<CraneWork>(far, CraneWork{id_of(ruin), 0, 0, 0, 0, 0});
  run_crane_pass(w, nullptr);
  EXPECT_FALSE(w.registry.all_of<CraneWork>(far));  // stopped short of the site
}

TEST(Cranes, FinishedRuinsComeBackForTheRightTeam) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t producer;
    bool crane_gone;
  };
  for (const Case c : {Case{4, 1, false}, Case{2, 0, false}, Case{5, 1, true}}) {
    World w;
    make_zone(w, 0, 0, 20, 20, 1);
    const Entity ruin = make_ruin(w, c.kind, 5, 5, 700);
    BuildingRuin& record = w.registry.get<BuildingRuin>(ruin);
    record.producer = c.producer;
    record.producer_x = 123;
    record.producer_y = 45;
    // Deliberately different from the crane's team 1, so the owner of the new building shows its
    // source: the live crane gives team 1, and with a dying crane the recorded team 3 is used.
    record.rebuild_team = 3;
    const Entity crane = make_crane(w, 5 * 16, 9 * 16, 1, 3);
    w.registry.emplace<CraneWork>(crane, CraneWork{id_of(ruin), 2, 0, 0, 0, 0});
    if (c.crane_gone) w.registry.emplace<Dying>(crane);
    run_crane_pass(w, nullptr);
    EXPECT_FALSE(w.registry.valid(ruin));
    Entity built = kNullEntity;
    // The ruin has no Building component, so the one entity in this view is the new building.
    for (const Entity e : w.registry.view<Building>()) built = e;
    ASSERT_NE(built, kNullEntity);
    EXPECT_EQ(w.registry.get<Building>(built).kind, c.kind);
    EXPECT_EQ(w.registry.get<OwnerTeam>(built).team, c.crane_gone ? 3 : 1);
    EXPECT_EQ(w.registry.get<Health>(built).current, 700);
    // Production and the producer record come back only for ruins that had them, and the stored
    // producer position is carried over unchanged.
    EXPECT_EQ(w.registry.all_of<DosProducer>(built), c.producer != 0);
    EXPECT_EQ(w.registry.all_of<Production>(built), c.producer != 0);
    if (c.producer != 0) {
      EXPECT_EQ(w.registry.get<DosProducer>(built).x, 123);
    }
    EXPECT_FALSE(w.registry.all_of<CraneWork>(crane));
  }
}

TEST(Cranes, FinishedBridgeGetsItsHealthBack) {
  World w;
  const Entity bridge = make_collapsed_bridge(w);
  // Progress equals the bridge's maximum health, so the repair is complete. The bridge is restored
  // on the same entity, where a ruin is replaced by a new one, and its progress returns to 0.
  w.registry.get<BridgeState>(bridge).rebuild_progress = 600;
  const Entity crane = make_crane(w, 5 * 16, 22 * 16, 1, 3);
  w.registry.emplace<CraneWork>(crane, CraneWork{id_of(bridge), 2, 0, 0, 0, 0});
  run_crane_pass(w, nullptr);
  EXPECT_EQ(w.registry.get<Health>(bridge).current, 600);
  EXPECT_EQ(w.registry.get<BridgeState>(bridge).rebuild_progress, 0);
}

TEST(Cranes, RebuildCommandStartsTheJobAndMovesTheCrane) {
  World w;
  const Entity bridge = make_collapsed_bridge(w);
  const Entity crane = make_crane(w, 5 * 16, 22 * 16, 1, 3);
  const PlayerCommand order{.team = 1, .type = kCommandRebuild, .actor_id = stable_id_of(w.registry, crane),
                            .value = static_cast<std::int32_t>(stable_id_of(w.registry, bridge))};
  EXPECT_EQ(execute_crane_rebuild(w, order), 1);
  ASSERT_TRUE(w.registry.all_of<CraneWork>(crane));
  // The order carried a stable id, and the job must hold the raw entity number it resolves to.
  EXPECT_EQ(w.registry.get<CraneWork>(crane).site, id_of(bridge));
  // Vertical bridge: centre (160 + 24, 320 + 48) less 8 in y; the move subtracts the 8 it was given.
  const Waypoint& wp = w.registry.get<Waypoint>(crane);
  EXPECT_EQ(wp.active, 1);
  EXPECT_EQ(wp.x, 184);
  EXPECT_EQ(wp.y, 360);
}

}  // namespace
}  // namespace vorn
