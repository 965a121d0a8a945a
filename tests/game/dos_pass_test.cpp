/*
 * Builds small worlds by hand, runs movement passes on them and checks what each pass leaves
 * behind: the order of turns, the pass counters, and the flags, squad timers and buckets prepared
 * ahead of the turns. An observer called at the end of each turn records who acted, so most order
 * checks read its list instead of the components. The later tests call the helpers for terrain,
 * headings, group orders, group records and shots directly, often on a bare registry. Entity
 * values and storage order decide several ties, so the order in which a test creates its entities
 * is part of its setup.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/shot_setup.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "world/dos_random.hpp"
#include "game/dos_world_support.hpp"

namespace vorn {
namespace {

// Gives an entity the components that make it a mover; taking one away, such as Waypoint, ends its
// turns. A negative slot leaves DosActorSlot off altogether.
Entity make_mover(Registry& r, int slot) {
  const Entity e = r.create();
  r.emplace<Transform>(e);
  r.emplace<FineLocation>(e);
  // Deliberately not zero: a turn clears the velocity, so a value still at 3 shows that the actor
  // had none.
  r.emplace<Velocity>(e, Velocity{3.0f, 4.0f});
  r.emplace<MoveSpeed>(e);
  r.emplace<Heading>(e);
  r.emplace<Animation>(e);
  r.emplace<Waypoint>(e);
  if (slot >= 0) r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  return e;
}

// Records three parallel lists, one entry per finished turn. The callback captures `this`, so the
// object has to stay where it is and outlive every pass run on the world.
struct TurnWatch {
  explicit TurnWatch(World& world) {
    world.registry.ctx().emplace<DosTurnEndObserver>().fn = [this, &world](const TurnEndReport& report) {
      order.push_back(report.entity);
      const DosActorTurns& turns = world.registry.ctx().get<DosActorTurns>();
      // The turn list can be reached only while a pass runs it; -1 stands for a null list.
      indices.push_back(turns.turns != nullptr ? static_cast<int>(turns.index) : -1);
      trace_actors.push_back(world.trace_actor);
    };
  }
  std::vector<Entity> order;
  std::vector<int> indices;
  std::vector<int> trace_actors;
};

// The entities are created as gun 0, robot 1 and slotless 2, and sort by 7, 3 and 2, so the order
// is slotless, robot, gun. Two passes over three actors give the six turns.
TEST(DosPass, CounterTraceAndTurnOrder) {
  World world;
  test::make_dos_world(world, 128, 128);
  Registry& r = world.registry;
  const Entity gun = r.create();
  r.emplace<DosGunState>(gun);
  r.emplace<DosActorSlot>(gun, DosActorSlot{7});
  const Entity robot = make_mover(r, 3);
  const Entity slotless = make_mover(r, -1);  // sorts by its entity value (2) among the slots
  TurnWatch watch(world);

  run_movement_pass(world, 4.0f / 70.0f);
  run_movement_pass(world, 4.0f / 70.0f);
  EXPECT_EQ(world.dos_pass, 2u);
  EXPECT_EQ(world.trace_pass, 2u);
  // No actor is left marked as the traced one once the pass is over.
  EXPECT_EQ(world.trace_actor, -1);
  ASSERT_EQ(watch.order.size(), 6u);  // the end-of-turn step runs once per turn, guns included
  EXPECT_EQ(watch.order[0], slotless);
  EXPECT_EQ(watch.order[1], robot);
  EXPECT_EQ(watch.order[2], gun);
  EXPECT_EQ(watch.indices[1], 1);
  // The entity value only serves for sorting: an actor without a slot is traced as -1, not as 2.
  EXPECT_EQ(watch.trace_actors[0], -1);
  EXPECT_EQ(watch.trace_actors[1], 3);
  EXPECT_EQ(watch.trace_actors[2], 7);
  // The pointer is taken back after the pass, so nobody can follow it to a list that is no longer
  // being run.
  EXPECT_EQ(r.ctx().get<DosActorTurns>().turns, nullptr);
  EXPECT_EQ(r.get<Velocity>(robot).x, 0.0f);
}

// Slots handed round between passes, with the same actors: each pass takes the order of its own
// slots (the last pass's order is no answer), and equal slots keep the view's order.
TEST(DosPass, TurnOrderFollowsSlotsChangedBetweenPasses) {
  World world;
  test::make_dos_world(world, 128, 128);
  Registry& r = world.registry;
  const Entity a = make_mover(r, 5);
  const Entity b = make_mover(r, 1);
  const Entity c = make_mover(r, 3);
  TurnWatch watch(world);
  run_movement_pass(world, 4.0f / 70.0f);
  // Slots 5, 1 and 3 for a, b and c.
  EXPECT_EQ(watch.order, (std::vector<Entity>{b, c, a}));

  r.get<DosActorSlot>(a).slot = 0;
  r.get<DosActorSlot>(c).slot = 9;
  watch.order.clear();
  run_movement_pass(world, 4.0f / 70.0f);
  // Now a has 0, b still 1 and c 9. Nothing was created or removed, so only the changed slot
  // values can bring about the new order.
  EXPECT_EQ(watch.order, (std::vector<Entity>{a, b, c}));

  r.get<DosActorSlot>(b).slot = 9;  // ties with c: the view's order (last stored first)
  watch.order.clear();
  run_movement_pass(world, 4.0f / 70.0f);
  EXPECT_EQ(watch.order, (std::vector<Entity>{a, c, b}));
}

// A pass that adds or removes nothing keeps its turn list and what each turn found about its actor;
// an actor made, dropped out of the movers or written to between passes is still taken as it is now.
TEST(DosPass, ChangesBetweenPassesReachTheTurns) {
  World world;
  test::make_dos_world(world, 128, 128);
  Registry& r = world.registry;
  const Entity a = make_mover(r, 4);
  const Entity b = make_mover(r, 6);
  TurnWatch watch(world);
  // Two undisturbed passes first, so that anything kept from one pass to the next is in place
  // before the changes begin.
  run_movement_pass(world, 4.0f / 70.0f);
  run_movement_pass(world, 4.0f / 70.0f);

  r.get<Velocity>(a) = Velocity{3.0f, 4.0f};  // a value alone: the turn clears it again
  watch.order.clear();
  run_movement_pass(world, 4.0f / 70.0f);
  EXPECT_EQ(watch.order, (std::vector<Entity>{a, b}));
  EXPECT_EQ(r.get<Velocity>(a).x, 0.0f);

  // Slot 5 falls between a's 4 and b's 6, but b leaves the movers before the pass, so the new
  // actor comes last.
  const Entity c = make_mover(r, 5);
  r.get<Velocity>(b) = Velocity{3.0f, 4.0f};
  r.remove<Waypoint>(b);  // no longer a mover: no turn
  watch.order.clear();
  run_movement_pass(world, 4.0f / 70.0f);
  EXPECT_EQ(watch.order, (std::vector<Entity>{a, c}));
  // Untouched, which proves that b was left out of the turns and not just out of the report.
  EXPECT_EQ(r.get<Velocity>(b).x, 3.0f);
  EXPECT_EQ(r.get<Velocity>(c).x, 0.0f);
}

// Without a DOS map the pass neither counts up dos_pass nor builds buckets, and the gun gets no
// turn. Slots are ignored too: b comes first although the storage order alone decides, not its
// lower slot.
TEST(DosPass, LegacyPassTakesMoversOnlyUnsorted) {
  World world;
  Registry& r = world.registry;
  const Entity gun = r.create();
  r.emplace<DosGunState>(gun);
  const Entity a = make_mover(r, 9);
  const Entity b = make_mover(r, 1);
  TurnWatch watch(world);
  run_movement_pass(world, 0.02f);
  EXPECT_EQ(world.dos_pass, 0u);
  EXPECT_FALSE(r.ctx().contains<DosRobotBuckets>());
  ASSERT_EQ(watch.order.size(), 2u);
  EXPECT_EQ(watch.order[0], b);  // the view walks its storage from the last element
  EXPECT_EQ(watch.order[1], a);
}

// The first actor's end of turn destroys the second, which is already due in the same pass. The
// pass has to notice this before it touches the victim's components.
TEST(DosPass, DestroyedActorIsSkippedAndOnePassFlagSeenOnce) {
  World world;
  test::make_dos_world(world, 128, 128);
  Registry& r = world.registry;
  const Entity first = make_mover(r, 0);
  const Entity victim = make_mover(r, 1);
  std::vector<Entity> finished_valid;
  r.ctx().emplace<DosTurnEndObserver>().fn = [&](const TurnEndReport& report) {
    // The validity check keeps the callback from destroying the victim twice.
    if (report.entity == first && r.valid(victim)) r.destroy(victim);
    if (r.valid(report.entity)) finished_valid.push_back(report.entity);
  };
  world.table_rebuild_done = 1;
  run_movement_pass(world, 4.0f / 70.0f);
  // Set by hand before the pass and consumed by it, so the flag lasts for one pass.
  EXPECT_EQ(world.table_rebuild_done, 0);
  EXPECT_EQ(finished_valid, std::vector<Entity>{first});
}

// Team 1 holds two zones, team 2 one, teams 3 and 4 none. The expected factors fit 1 + 8 per zone:
// 17, 9, 1 and 1, with team 1 at index 0.
TEST(PassPrefix, FlagColoursSharesAndBuckets) {
  World world;
  test::make_dos_world(world, 128, 128);
  Registry& r = world.registry;
  auto zone = [&](std::uint8_t id, std::uint8_t team, std::uint8_t x0) {
    const Entity e = r.create();
    // Zones start at 0, 10 and 20 and reach 4 further, so they do not overlap, and x0 + 4 stays
    // within a byte.
    r.emplace<Flag>(e, Flag{.x0 = x0, .y0 = 0, .x1 = static_cast<std::uint8_t>(x0 + 4), .y1 = 4});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<DosZone>(e, DosZone{.id = id});
    // One tile in from the zone's edge, so the flag stands inside its own zone.
    r.emplace<TileFootprint>(e, TileFootprint{static_cast<std::uint16_t>(x0 + 1), 1, 1, 1});
    return e;
  };
  const Entity z1 = zone(1, 1, 0);
  zone(2, 1, 10);
  zone(3, 2, 20);
  // A flag without owner or zone, standing far outside the three rectangles.
  const Entity lost = r.create();
  r.emplace<Flag>(lost);
  r.emplace<TileFootprint>(lost, TileFootprint{100, 100, 1, 1});

  run_movement_pass(world, 4.0f / 70.0f);
  EXPECT_EQ(r.get<Flag>(z1).colour_mask, 0xFF);  // untouched on the first pass
  EXPECT_EQ(world.team_factors, (std::array<std::int32_t, 4>{17, 9, 1, 1}));
  run_movement_pass(world, 4.0f / 70.0f);
  // From the second pass on, the mask has one bit taken out: bit 0 for team 1 gives 0xFE, and bit
  // 4 for the flag without an owner gives 0xEF.
  EXPECT_EQ(r.get<Flag>(z1).colour_mask, 0xFE);
  EXPECT_EQ(r.get<Flag>(lost).colour_mask, 0xEF);
}

TEST(PassPrefix, SquadTimersRenumberAndBucketCap) {
  World world;
  test::make_dos_world(world, 128, 128);
  Registry& r = world.registry;
  const Entity leader = r.create();
  // One pass lasts 4 / 70 s, which equals 1 / 17.5, so the alert runs out exactly in this pass.
  // The hold of 2 s is far longer, yet it must be 0 afterwards as well.
  r.emplace<SquadTimers>(leader, SquadTimers{2.0f, 1.0f / 17.5f});
  std::vector<Entity> members;
  // Numbers with gaps and out of order: the pass replaces them by their rank, so 9, 2, 0, 5 become
  // 3, 1, 0, 2.
  for (std::uint8_t n : {9, 2, 0, 5}) {
    const Entity m = r.create();
    r.emplace<Minion>(m, Minion{leader, 0, 0, n});
    members.push_back(m);
  }
  // One more than a bucket takes: all 33 stand on the same spot, and the last one to come finds
  // bucket 0 full at 32.
  for (int i = 0; i < 33; ++i) {
    const Entity e = r.create();
    r.emplace<DosActorSlot>(e, DosActorSlot{i});
    r.emplace<Transform>(e, Transform{5, 5});
  }
  const Entity hidden = r.create();
  r.emplace<DosActorSlot>(hidden, DosActorSlot{40});
  r.emplace<Transform>(hidden, Transform{300, 5});
  // This mark is what keeps the entity out of bucket 2, which has to stay empty.
  r.emplace<DosGroupHidden>(hidden);

  run_movement_pass(world, 4.0f / 70.0f);
  const SquadTimers& t = r.get<SquadTimers>(leader);
  EXPECT_EQ(t.alert, 0.0f);
  EXPECT_EQ(t.hold, 0.0f);
  EXPECT_EQ(r.get<Minion>(members[0]).member, 3);
  EXPECT_EQ(r.get<Minion>(members[1]).member, 1);
  EXPECT_EQ(r.get<Minion>(members[2]).member, 0);
  EXPECT_EQ(r.get<Minion>(members[3]).member, 2);
  const DosRobotBuckets& buckets = r.ctx().get<DosRobotBuckets>();
  EXPECT_EQ(buckets.buckets[0].size(), 32u);
  EXPECT_TRUE(buckets.buckets[2].empty());
}

TEST(SmallOps, TablesAndDraws) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  world.dos_map[128] = 23;  // row 1, column 0
  // x is not held to the row: 2050 / 16 is cell 128, and on a map 128 cells wide that is the first
  // cell of row 1.
  EXPECT_EQ(dos_terrain_class_at(world, 2050, 0), 23);
  for (int i = 0; i < 50; ++i) EXPECT_LE(dos_random_upto20(world, 1, 0), 20);
  // A lower bound at or above 20 leaves 20 as the only result, but the draw must still advance the
  // generator by one step, or later draws would shift.
  for (std::uint16_t low : {20, 25}) {
    const std::uint16_t before = world.rng_main;
    EXPECT_EQ(dos_random_upto20(world, 1, low), 20);
    EXPECT_EQ(world.rng_main, dos_rng_step(before));
  }
  // Headings run clockwise in 256 steps from 0 at the top, with y growing downwards: up and right
  // is 32, down and left 160. A zero vector still has a fixed answer, 96.
  EXPECT_EQ(heading256_of(3, -3), 32);
  EXPECT_EQ(heading256_of(-3, 3), 160);
  EXPECT_EQ(heading256_of(0, 0), 96);
  // The border between octants 0 and 1 lies between slopes 3/7 and 4/7. The first is about 23.2
  // degrees and still octant 0, so the border is not the exact 22.5. Equal points give 5.
  EXPECT_EQ(octant_of({0, 0}, {3, -7}), 0);
  EXPECT_EQ(octant_of({0, 0}, {4, -7}), 1);
  EXPECT_EQ(octant_of({5, 5}, {5, 5}), 5);
}

// Three separate conditions hold on to the target: a running alert timer, action code 8, and
// weapon state 5 or 19. Each is tried alone; action 2 together with weapon state 4 holds nothing.
TEST(SmallOps, ReleaseSquadTargetKeepsItWhileTheSquadIsBusy) {
  struct Case {
    const char* name;
    float alert;
    std::uint8_t action;
    int weapon_state;  // -1: no DosInfantryFire
    bool released;
  };
  for (const Case& k : {Case{"idle squad", 0.0f, 0, -1, true}, Case{"alert timer running", 0.5f, 0, -1, false},
                        Case{"approaching to fire", 0.0f, 8, -1, false}, Case{"firing (state 5)", 0.0f, 0, 5, false},
                        Case{"firing (state 19)", 0.0f, 0, 19, false}, Case{"other weapon state", 0.0f, 2, 4, true}}) {
    Registry r;
    const Entity squad = r.create();
    const Entity target = r.create();
    r.emplace<SquadCombat>(squad, SquadCombat{target});
    r.emplace<SquadTimers>(squad, SquadTimers{0.0f, k.alert});
    r.emplace<DosInfantry>(squad).action_code = k.action;
    if (k.weapon_state >= 0) r.emplace<DosInfantryFire>(squad).weapon_state = static_cast<std::uint8_t>(k.weapon_state);
    release_squad_target(r, squad);
    // Releasing writes the null entity into SquadCombat; the component itself stays.
    EXPECT_EQ(r.get<SquadCombat>(squad).target, k.released ? kNullEntity : target) << k.name;
  }
  Registry r;
  const Entity lone = r.create();
  release_squad_target(r, lone);  // no SquadCombat: nothing is added
  EXPECT_FALSE(r.all_of<SquadCombat>(lone));
}

// Two records decide: the group order is read from the leader, the waypoint from the unit. Only
// bit 0 of `active` means walking, so the value 2 leaves the unit free.
TEST(SmallOps, FreeForOrdersReadsTheGroupOrderAndTheWaypoint) {
  struct Case {
    const char* name;
    int leader_order;  // -1: no DosGroupOrder on the leader
    int active;        // -1: no Waypoint
    bool leader_alive;
    bool free;
  };
  for (const Case& k : {Case{"no waypoint, no order", -1, -1, true, true}, Case{"order kind 0", 0, 0, true, true},
                        Case{"leader has a move order", 1, 0, true, false},
                        Case{"walking (bit 0)", -1, 1, true, false}, Case{"other waypoint bits", -1, 2, true, true},
                        Case{"leader gone: its order no longer binds", 1, 0, false, true}}) {
    Registry r;
    const Entity leader = r.create();
    const Entity unit = r.create();
    r.emplace<Minion>(unit, Minion{leader});
    if (k.leader_order >= 0) r.emplace<DosGroupOrder>(leader).kind = static_cast<std::uint8_t>(k.leader_order);
    if (k.active >= 0) r.emplace<Waypoint>(unit).active = static_cast<std::uint8_t>(k.active);
    // The unit's Minion record still names the destroyed leader, so the check has to test that
    // entity before reading an order from it.
    if (!k.leader_alive) r.destroy(leader);
    EXPECT_EQ(is_free_for_orders(r, unit), k.free) << k.name;
  }
}

// The centre cell is tried first, then left, right, up and down, and the first match wins.
// Neighbours are found by adding to the linear index y * width + x, so a step to the left of
// column 0 lands at the end of the row above: 128 - 1 = 127.
TEST(SmallOps, AdjacentTerrainCellOrderAndLinearSpill) {
  struct Cell {
    std::size_t index;
    std::uint8_t value;
  };
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint16_t x, y;
    int mode;
    // Map bytes that differ from the ground 0, by linear index. In the first row 129 is the
    // centre, and its 0x97 is 23 with the top bit set, which the result leaves out.
    std::vector<Cell> cells;
    TerrainCell want;
  };
  // (20, 10) probes (16, 16): column 1, row 1 on a 128-wide map.
  const std::vector<Case> cases = {
      {"centre wins over a matching neighbour", 128, 20, 10, 0, {{129, 0x97}, {128, 23}}, {1, 1, 23}},
      {"mode 0 takes only class 23", 128, 20, 10, 0, {{128, 18}}, {0, -1, 0}},
      {"mode 1 takes class 18 on the left", 128, 20, 10, 1, {{128, 18}, {130, 7}}, {0, 1, 18}},
      {"right before up and down", 128, 20, 10, 1, {{130, 2}, {1, 3}, {257, 4}}, {2, 1, 2}},
      {"up before down", 128, 20, 10, 1, {{1, 3}, {257, 4}}, {1, 0, 3}},
      {"left of column 0 is the last column of the row above", 128, 4, 10, 0, {{127, 23}}, {127, 0, 23}},
      {"top row: no left, no up", 128, 4, 0, 0, {{128, 23}}, {0, 1, 23}},
      {"centre column outside a narrow map: left only", 16, 260, 10, 0, {{31, 23}}, {15, 1, 23}},
  };
  for (const Case& k : cases) {
    World world;
    test::make_dos_world(world, k.width, 16, 0);
    for (const Cell& c : k.cells) world.dos_map[c.index] = c.value;
    const TerrainCell got = find_adjacent_terrain_cell(k.x, k.y, world, k.mode);
    EXPECT_EQ(got.x, k.want.x) << k.name;
    EXPECT_EQ(got.y, k.want.y) << k.name;
    // y = -1 means that nothing was found, and the class then has no meaning.
    if (k.want.y >= 0) { EXPECT_EQ(got.terrain_class, k.want.terrain_class) << k.name; }
  }
  World legacy;  // no DOS map
  EXPECT_EQ(find_adjacent_terrain_cell(20, 10, legacy, 1).y, -1);
}

// An alert goes to the leader if the unit is a minion. If a rest record names that leader, the
// first such record gets countdown 75; otherwise a robot, vehicle or gun gets a SquadTimers alert.
// An entity of another sort, or the null entity, changes nothing.
TEST(GroupOrders, AlertGroupTimersAndRestRecords) {
  Registry r;  // without the World's group rest records at first
  const Entity leader = r.create();
  r.emplace<Robot>(leader);
  const Entity minion = r.create();
  r.emplace<Robot>(minion);
  r.emplace<DosGroupIndex>(minion, DosGroupIndex{4});
  r.emplace<Minion>(minion, Minion{leader});
  alert_group(r, minion);  // a grouped unit alerts its leader's squad
  EXPECT_FALSE(r.all_of<SquadTimers>(minion));
  EXPECT_FLOAT_EQ(r.get<SquadTimers>(leader).alert, kSquadAlert);

  const Entity gun = r.create();
  r.emplace<Cannon>(gun);
  alert_group(r, gun);  // no rest records: its own timer
  EXPECT_FLOAT_EQ(r.get<SquadTimers>(gun).alert, kSquadAlert);

  DosGroupRest& rest = r.ctx().emplace<DosGroupRest>();
  const Entity listed = r.create();
  r.emplace<Vehicle>(listed);
  rest.last[3].leader = listed;
  rest.last[9].leader = listed;
  alert_group(r, listed);  // only the first record counts down; no timer
  EXPECT_EQ(rest.last[3].countdown, 75);
  EXPECT_EQ(rest.last[9].countdown, 0);
  EXPECT_FALSE(r.all_of<SquadTimers>(listed));

  // Listed far down the table, and twice beyond the first stretches: again the first record.
  const Entity late = r.create();
  r.emplace<Robot>(late);
  rest.last[17].leader = late;
  rest.last[239].leader = late;
  alert_group(r, late);
  EXPECT_EQ(rest.last[17].countdown, 75);
  EXPECT_EQ(rest.last[239].countdown, 0);
  // With the earlier record cleared, the search has to go on to the last one; nothing from the
  // previous call may stand in for it.
  rest.last[17].leader = kNullEntity;
  alert_group(r, late);
  EXPECT_EQ(rest.last[239].countdown, 75);
  EXPECT_FALSE(r.all_of<SquadTimers>(late));

  const Entity unlisted = r.create();
  r.emplace<Vehicle>(unlisted);
  alert_group(r, unlisted);
  EXPECT_FLOAT_EQ(r.get<SquadTimers>(unlisted).alert, kSquadAlert);

  const Entity building = r.create();  // neither robot, vehicle nor gun
  alert_group(r, building);
  alert_group(r, kNullEntity);
  EXPECT_FALSE(r.all_of<SquadTimers>(building));
}

// A group number may be shared by minions and by a dying leader, and neither may be returned: with
// only those two in group 2 the answer is null.
TEST(GroupRecords, LeaderByIndexSkipsMinionsAndTheDying) {
  Registry r;
  EXPECT_EQ(group_leader_by_index(r, 2), kNullEntity);  // no groups at all
  const Entity minion = r.create();
  r.emplace<DosGroupIndex>(minion, DosGroupIndex{2});
  r.emplace<Minion>(minion);
  const Entity dying = r.create();
  r.emplace<DosGroupIndex>(dying, DosGroupIndex{2});
  r.emplace<Dying>(dying);
  EXPECT_EQ(group_leader_by_index(r, 2), kNullEntity);
  const Entity other = r.create();
  r.emplace<DosGroupIndex>(other, DosGroupIndex{0});
  const Entity leader = r.create();
  r.emplace<DosGroupIndex>(leader, DosGroupIndex{2});
  EXPECT_EQ(group_leader_by_index(r, 2), leader);
  EXPECT_EQ(group_leader_by_index(r, 0), other);
  // Two living holders of one number (a hand-over half done): the lower entity value, whatever the
  // storage order.
  r.get<DosGroupIndex>(other).group = 2;
  // `other` was created before `leader`, so it has the lower entity value.
  EXPECT_EQ(group_leader_by_index(r, 2), other);
}

// Sorted by the second formation offset, then the first, then the entity value: (-16, 16), (16,
// 16) twice, (0, 28). The member numbers 1 to 4 would give another order and play no part here.
TEST(GroupOrders, MembersInFormationOrderWithTiesByEntity) {
  World world;
  Registry& r = world.registry;
  const Entity leader = r.create();
  r.emplace<Robot>(leader);
  const Entity c = r.create();
  const Entity b = r.create();
  const Entity a = r.create();
  const Entity tie = r.create();
  r.emplace<Minion>(a, Minion{leader, 0, 28, 1});
  r.emplace<Minion>(b, Minion{leader, 16, 16, 2});
  r.emplace<Minion>(c, Minion{leader, -16, 16, 3});
  r.emplace<Minion>(tie, Minion{leader, 16, 16, 4});
  std::vector<Entity> out;
  // Asking for a minion gives the whole group, with its leader at the front.
  group_members(out, r, a);
  EXPECT_EQ(out, (std::vector<Entity>{leader, c, b, tie, a}));
  r.emplace<Dying>(leader);
  group_members(out, r, leader);
  // The dying leader drops out, and the vector is refilled rather than appended to: four minions
  // remain, not nine entries.
  EXPECT_EQ(out.size(), 4u);
}

// Here the member number decides: m[4] has 0, m[2] has 1, and m[0] and m[3] share 3, so the
// earlier entity goes first. m[5] with number 2 disappears as soon as it is dying.
TEST(GroupRecords, MinionsByMemberNumberTiesByEntitySkippingTheDying) {
  Registry r;
  const Entity leader = r.create();
  const Entity other = r.create();
  std::vector<Entity> m;
  for (int i = 0; i < 6; ++i) m.push_back(r.create());
  r.emplace<Minion>(m[0], Minion{leader, 0, 0, 3});
  r.emplace<Minion>(m[1], Minion{other, 0, 0, 1});
  r.emplace<Minion>(m[2], Minion{leader, 0, 0, 1});
  r.emplace<Minion>(m[3], Minion{leader, 0, 0, 3});
  r.emplace<Minion>(m[4], Minion{leader, 0, 0, 0});
  r.emplace<Minion>(m[5], Minion{leader, 0, 0, 2});
  EXPECT_EQ(group_minions_sorted(r, leader).size(), 5u);
  r.emplace<Dying>(m[5]);
  EXPECT_EQ(group_minions_sorted(r, leader), (std::vector<Entity>{m[4], m[2], m[0], m[3]}));
  EXPECT_EQ(group_list(r, m[3]), (std::vector<Entity>{leader, m[4], m[2], m[0], m[3]}));
  EXPECT_EQ(group_minions_sorted(r, other), (std::vector<Entity>{m[1]}));
  // m[0] is itself a minion and nobody follows it, so its list is empty instead of its leader's.
  EXPECT_TRUE(group_minions_sorted(r, m[0]).empty());
}

// Both modes drop the pending path and the detour but leave `active` at 1. On a DOS map the shell
// dodging and the bump count survive; elsewhere the first is removed and the second set to 0.
TEST(GroupOrders, CancelMoveOrdersByMapMode) {
  for (const bool dos : {true, false}) {
    World world;
    if (dos) test::make_dos_world(world);
    Registry& r = world.registry;
    const Entity e = r.create();
    r.emplace<Waypoint>(e, Waypoint{.x = 5, .y = 6, .active = 1, .bumps = 3, .mode = 4});
    r.emplace<ShellDodging>(e);
    r.emplace<PathPending>(e);
    r.emplace<DosPathBump>(e, DosPathBump{.detour = 1});
    cancel_move_orders(world, e);
    EXPECT_FALSE(r.all_of<PathPending>(e));
    EXPECT_EQ(r.get<DosPathBump>(e).detour, 0);
    EXPECT_EQ(r.all_of<ShellDodging>(e), dos);
    EXPECT_EQ(r.get<Waypoint>(e).bumps, dos ? 3 : 0);
    EXPECT_EQ(r.get<Waypoint>(e).active, 1);
  }
  World world;
  Registry& r = world.registry;
  const Entity bare = r.create();
  // Static, so that the handlers need no capture; it is set back to 0 because a repeated run in
  // the same process would keep the old count.
  static int signals = 0;
  signals = 0;
  r.on_destroy<PathPending>().connect([](Registry&, Entity) { ++signals; });
  r.on_destroy<DosWalkSegment>().connect([](Registry&, Entity) { ++signals; });
  cancel_move_orders(world, bare);
  EXPECT_EQ(signals, 0);
}

// The gun loses its terrain fire but keeps its target and gets no timers. The robot loses its
// target and gains SquadTimers and DosFreshOrder.
TEST(GroupOrders, CancelFireOrdersOnAGunAndARobot) {
  World world;
  test::make_dos_world(world);
  Registry& r = world.registry;
  const Entity gun = r.create();
  r.emplace<Cannon>(gun);
  r.emplace<DosTerrainFire>(gun);
  r.emplace<SquadCombat>(gun);
  cancel_fire_orders(world, gun);
  EXPECT_FALSE(r.all_of<DosTerrainFire>(gun));
  EXPECT_TRUE(r.all_of<SquadCombat>(gun));
  EXPECT_FALSE(r.all_of<SquadTimers>(gun));

  const Entity robot = r.create();
  r.emplace<Robot>(robot);
  r.emplace<SquadCombat>(robot);
  cancel_fire_orders(world, robot);
  EXPECT_TRUE(r.all_of<SquadTimers>(robot));
  EXPECT_EQ(r.get<SquadTimers>(robot).hold, 0.0f);  // DOS map: the hold timer stays
  EXPECT_FALSE(r.all_of<SquadCombat>(robot));
  EXPECT_TRUE(r.all_of<DosFreshOrder>(robot));
}

// The class does not follow from the sum of the two distances: (-384, -256) and (-640, 0) both add
// up to 640 but give 3 and 4.
TEST(ShotSetup, ArcClassesAndLaunchHeights) {
  struct Case {
    std::int32_t cx, cy, cls;
  };
  for (const Case& k : {Case{0, 0, 0}, Case{-128, 0, 0}, Case{-256, 0, 1}, Case{-256, -256, 2},
                        Case{-384, -256, 3}, Case{-640, 0, 4}, Case{1, 0, 0}}) {
    EXPECT_EQ(arc_class_of(0, 0, k.cx, k.cy, true), k.cls) << k.cx << "," << k.cy;
  }
  Projectile p;
  // Start and end coincide, so there is no path to walk and the walker stays off.
  setup_arc_walk(p, 10, 10, 10, 10, 3, 5, 1, 0, 1);
  EXPECT_EQ(p.arc_walker, 0);
  setup_arc_walk(p, 0, 0, -300, 40, 3, 5, 2, 0, 1);
  EXPECT_EQ(p.arc_direction, 4);
  EXPECT_EQ(p.arc_major, 300);
  // The longer axis, 300, is divided as an integer by the step count of the class that this same
  // call chose; the shorter axis, 40, ends up in `range`.
  EXPECT_EQ(p.arc_period, 300 / kArcStepCount[static_cast<std::size_t>(p.arc_class)]);
  EXPECT_EQ(p.range, 40.0f);

  World world;
  test::make_dos_world(world, 16, 16, 6);
  const Entity v = world.registry.create();
  world.registry.emplace<Vehicle>(v);
  world.registry.emplace<Transform>(v, Transform{16, 16});
  // The ground byte is 6, yet the vehicle's cell reads 10; a position left of the map reads 2.
  EXPECT_EQ(entity_map_cell(world, v), 10);
  world.registry.get<Transform>(v) = Transform{-40, 0};
  EXPECT_EQ(entity_map_cell(world, v), 2);
}

// The draws on `a` come before `b` is made, so generator state shared between worlds would show up
// in b's starting values.
TEST(WorldGenerators, EveryWorldStartsAlike) {
  World a;
  shared_lcg_next(a);
  effects_lcg_next(a);
  death_style_draw(a);
  World b;
  EXPECT_EQ(b.shared_lcg, 0x12345678u);
  EXPECT_EQ(b.effects_lcg, 0x00C0FFEEu);
  EXPECT_EQ(b.idle_animation_rng, 0x2545F491u);
  // Confirms that the draws did move a's generator; otherwise equal seeds would prove nothing.
  EXPECT_NE(a.shared_lcg, b.shared_lcg);
}

}  // namespace
}  // namespace vorn
