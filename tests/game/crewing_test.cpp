// Crewing: a robot becoming a hull, a group boarding a carrier, the group hand-over and the turn list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ecs/registry.hpp"
#include "fixtures/dos_world.hpp"
#include "game/groups/succession.hpp"
#include "game/hulls/crewing.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// r refers to the world declared above it, so the order of the two fields matters, and a copy of
// the struct would still use the first one's registry.
struct CrewWorld {
  World world;
  Registry& r = world.registry;
  explicit CrewWorld(bool dos) {
    if (dos) fixtures::make_dos_world(world, 32, 32, 0);
  }
  // Comes without Health, DosInfantry or group records; the tests add what they check. The slot
  // defaults to 5, so a second robot needs its own number where slots matter.
  Entity robot(std::uint8_t team = 1, std::int32_t slot = 5) {
    const Entity e = r.create();
    r.emplace<Robot>(e, Robot{0});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Transform>(e, Transform{90, 40});
    r.emplace<DosActorSlot>(e, DosActorSlot{slot});
    return e;
  }
  // Makes an unmanned hull, team 0 and no actor slot. x and y go into DosItem while the Transform
  // stays at 0,0, so a position seen after boarding must have come from the item.
  Entity hull(std::uint8_t kind, std::int32_t x, std::int32_t y, bool vehicle = true) {
    const Entity e = r.create();
    if (vehicle) {
      r.emplace<Vehicle>(e, Vehicle{0});
    } else {
      r.emplace<Cannon>(e, Cannon{0});
    }
    r.emplace<OwnerTeam>(e, OwnerTeam{0});
    r.emplace<Transform>(e, Transform{0, 0});
    DosItem item;
    item.slot = 3;
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.hull_health = 4;
    r.emplace<DosItem>(e, item);
    return e;
  }
};

// On a DOS world the health is carried over unclamped and the ceiling rises with it, so 45 gives
// 45 of 45. A native world holds it between 1 and 30: 0 becomes 1 and 45 becomes 30. Without
// Health the crew gets 30. The ceiling does not follow Health.max, which is 100 here.
TEST(Crewing, CrewHealthComesFromTheRobot) {
  struct Case {
    const char* name;
    bool dos;
    bool has_health;
    std::int32_t current;
    // Adds DosHealthZero, which puts a unit at zero while Health.current still reads 1; crew_hp
    // has to follow the marker.
    bool health_zero;
    std::int32_t crew_hp;
    std::int32_t ceiling;
  };
  const Case cases[] = {
      {"dos counter at zero", true, true, 1, true, 0, 30},
      {"dos above the ceiling", true, true, 45, false, 45, 45},
      {"native at zero", false, true, 0, false, 1, 30},
      {"native without health", false, false, 0, false, 30, 30},
      {"native above the ceiling", false, true, 45, false, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrewWorld w(c.dos);
    const Entity robot = w.robot(2);
    if (c.has_health) w.r.emplace<Health>(robot, Health{c.current, 100});
    if (c.health_zero) w.r.emplace<DosHealthZero>(robot);
    w.r.emplace<Grenades>(robot, Grenades{3});
    const Entity hull = w.hull(33, 100, 50);
    w.r.emplace<Driver>(hull, Driver{});
    enter_hull(w.world, robot, 2, hull);
    const Driver& d = w.r.get<Driver>(hull);
    EXPECT_EQ(d.crew_hp, c.crew_hp);
    EXPECT_EQ(d.crew_hp_max, c.ceiling);
    EXPECT_EQ(d.crew_flag, 1);
    // state takes the health as stored, before marker or clamp: 1 for the marked robot, and 45 for
    // the native one whose crew_hp is 30.
    EXPECT_EQ(d.state, c.has_health ? c.current : 30);
    EXPECT_EQ(d.timer, 3);
    EXPECT_EQ(w.r.get<OwnerTeam>(hull).team, 2);
    EXPECT_EQ(w.r.get<DosActorSlot>(hull).slot, 5);
    EXPECT_FALSE(w.r.all_of<DosItem>(hull));
    ASSERT_TRUE(w.r.all_of<MissionGroup>(hull));
  }
}

// The item's hull_health replaces the Health already there: 3 gives 75 of 125, or 25 a step. The
// position is the item's plus an offset that depends on the kind: 100,50 becomes 101,56 for kind
// 23 and stays as it is for kind 21.
TEST(Crewing, HullTakesItemHealthAndEntryOffset) {
  CrewWorld w(true);
  const Entity robot = w.robot();
  const Entity howitzer = w.hull(23, 100, 50, false);
  w.r.emplace<Health>(howitzer, Health{10, 130});
  w.r.get<DosItem>(howitzer).hull_health = 3;
  w.r.emplace<DosWreck>(howitzer);
  enter_hull(w.world, robot, 1, howitzer);
  EXPECT_EQ(w.r.get<Health>(howitzer).current, 75);
  EXPECT_EQ(w.r.get<Health>(howitzer).max, 125);
  EXPECT_EQ(w.r.get<Transform>(howitzer).x, 101);
  EXPECT_EQ(w.r.get<Transform>(howitzer).y, 56);
  EXPECT_FALSE(w.r.all_of<DosWreck>(howitzer));
  // A gun crewed on a DOS map gets a fresh gun state whose flag byte is cleared.
  ASSERT_TRUE(w.r.all_of<DosGunState>(howitzer));
  EXPECT_EQ(w.r.get<DosGunState>(howitzer).ready, 0);
  EXPECT_EQ(w.r.get<DosGunState>(howitzer).turn_delay, 15);

  const Entity missile = w.hull(21, 100, 50, false);
  enter_hull(w.world, w.robot(1, 6), 1, missile);
  EXPECT_EQ(w.r.get<Transform>(missile).x, 100);
  EXPECT_EQ(w.r.get<Transform>(missile).y, 50);
}

// The six values all differ, so a swapped pair shows up. Several names change on the way:
// look_direction becomes vertical_step, look_turn becomes turn_step, and wander_chance becomes the
// tier's intelligence.
TEST(Crewing, LookAroundStateCarriesOverToAVehicle) {
  CrewWorld w(true);
  const Entity robot = w.robot();
  DosInfantry inf;
  inf.look_count = 7;
  inf.look_direction = 2;
  inf.look_turn = 255;
  inf.look_chance = 90;
  inf.wander_chance = 44;
  inf.sweep_direction = 6;
  w.r.emplace<DosInfantry>(robot, inf);
  const Entity tank = w.hull(29, 64, 64);
  // A leftover target must not survive the change of crew, or the new crew would start on a target
  // it did not pick.
  w.r.emplace<CombatTarget>(tank, CombatTarget{w.robot(2, 9), 1});
  w.r.emplace<Heading>(tank, Heading{1, 0.0f});
  enter_hull(w.world, robot, 1, tank);
  const DosVehicleStand& stand = w.r.get<DosVehicleStand>(tank);
  EXPECT_EQ(stand.vertical_step, 2);
  EXPECT_EQ(stand.look_countdown, 7);
  EXPECT_EQ(stand.look_threshold, 90);
  EXPECT_EQ(stand.turn_step, 255);
  EXPECT_EQ(w.r.get<DosVehicleTier>(tank).intelligence, 44);
  EXPECT_EQ(w.r.get<CombatTarget>(tank).sweep_facing, 6);
  EXPECT_EQ(w.r.get<CombatTarget>(tank).target, kNullEntity);
  EXPECT_EQ(w.r.get<CombatTarget>(tank).active, 0);
  EXPECT_EQ(w.r.get<Heading>(tank).direction, 4);
  EXPECT_EQ(w.r.get<Transform>(tank).x, 75);
  EXPECT_EQ(w.r.get<Transform>(tank).y, 71);
}

// enter_hull has to run first, as it puts team and slot on the hull before the robot loses them. A
// gun's robot stays valid, stripped and moved to kParkedX, with its team kept in DosParkedCrew. A
// vehicle's robot is destroyed, so handles to it are dead afterwards.
TEST(Crewing, DissolveCrewParksAGunCrewAndDropsAVehicleCrew) {
  CrewWorld w(true);
  const Entity gunner = w.robot(1, 4);
  const Entity driver = w.robot(1, 8);
  const Entity gun = w.hull(5, 40, 40, false);
  const Entity jeep = w.hull(33, 200, 200);
  enter_hull(w.world, gunner, 1, gun);
  enter_hull(w.world, driver, 1, jeep);
  dissolve_crew(w.world, {{gunner, gun}, {driver, jeep}});
  EXPECT_FALSE(w.r.valid(driver));
  ASSERT_TRUE(w.r.valid(gunner));
  const DosParkedCrew& parked = w.r.get<DosParkedCrew>(gunner);
  EXPECT_EQ(parked.hull, gun);
  EXPECT_EQ(parked.team, 1);
  EXPECT_EQ(parked.fresh, 1);
  EXPECT_EQ(w.r.get<Transform>(gunner).x, kParkedX);
  // The extra parentheses keep the commas of the template list from splitting the macro's
  // argument.
  EXPECT_FALSE((w.r.any_of<Robot, OwnerTeam, DosActorSlot>(gunner)));
  EXPECT_TRUE(w.r.all_of<DosGroupIndex>(gun));
  EXPECT_TRUE(w.r.all_of<DosGroupIndex>(jeep));
  EXPECT_EQ(w.r.get<DosActorSlot>(gun).slot, 4);
}

// 255 marks an empty place, and gaps are not closed: in the second case 9 leaves one before 11.
// With a single member left the whole list is emptied. When the head leaves, 7, the first member
// remaining, becomes the head and also keeps its own place.
TEST(Crewing, UnlinkSelectionGroup) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;  // head, then members
    std::vector<std::uint8_t> after;
  };
  const Case cases[] = {
      {"two groups dissolve", {7, 7, 9}, {255, 255, 255}},
      {"three keep the other two", {7, 7, 9, 11}, {7, 7, 255, 11}},
      {"the leaving head hands over", {9, 9, 7, 11}, {7, 255, 7, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrewWorld w(true);
    DosSelectionLists lists;
    for (std::size_t i = 0; i < c.list.size(); ++i) lists.lists[2][i] = c.list[i];
    lists.lists[4][0] = 9;  // a later list naming the group is left alone
    lists.lists[4][1] = 9;
    w.r.ctx().insert_or_assign(lists);
    const Entity robot = w.robot();
    w.r.emplace<DosGroupIndex>(robot, DosGroupIndex{9});
    unlink_selection_group(w.world, robot);
    const DosSelectionLists& out = w.r.ctx().get<DosSelectionLists>();
    for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(out.lists[2][i], c.after[i]) << i;
    EXPECT_EQ(out.lists[4][1], 9);
  }
}

// The list is edited while a pass runs over it, so an actor must not get a second turn or one out
// of slot order. With slot 5 running, hulls with slots 3, 9 and 5 cover below, above and equal.
TEST(Crewing, RequeueActorTurnKeepsSlotOrder) {
  CrewWorld w(true);
  std::vector<Entity> actors;
  for (std::int32_t slot : {2, 5, 8, 11}) actors.push_back(w.robot(1, slot));
  const Entity robot = actors[1];  // slot 5, its turn runs
  // A hull taking a slot below the running actor gets no further turn in this pass.
  {
    std::vector<Entity> turns = actors;
    const Entity hull = w.hull(33, 0, 0);
    w.r.emplace<DosActorSlot>(hull, DosActorSlot{3});
    turns.push_back(hull);
    // The context keeps a pointer to this block's vector, and 1 is the index of the running actor.
    // Each block must install its own record, since the vector is gone when the block ends.
    w.r.ctx().insert_or_assign(DosActorTurns{&turns, 1});
    requeue_actor_turn(w.world, robot, hull);
    // The hull's entry is set to null instead of being erased, so the list keeps its length of 5.
    EXPECT_EQ(turns, (std::vector<Entity>{actors[0], actors[1], actors[2], actors[3], kNullEntity}));
  }
  // Above it, the hull goes before the first later actor whose slot is not below its own.
  {
    std::vector<Entity> turns = actors;
    const Entity hull = w.hull(33, 0, 0);
    w.r.emplace<DosActorSlot>(hull, DosActorSlot{9});
    w.r.ctx().insert_or_assign(DosActorTurns{&turns, 1});
    requeue_actor_turn(w.world, robot, hull);
    // 8 is below 9 and 11 is not, so the hull goes in at index 3, although it was not in the list
    // before.
    EXPECT_EQ(turns, (std::vector<Entity>{actors[0], actors[1], actors[2], hull, actors[3]}));
  }
  // The running actor hands its own slot over (a carrier to its driver): the slot's new owner gets no
  // second turn, whatever the old owner's raw entity value.
  {
    std::vector<Entity> turns = actors;
    const Entity hull = w.hull(33, 0, 0);
    w.r.emplace<DosActorSlot>(hull, DosActorSlot{5});
    w.r.remove<DosActorSlot>(robot);
    ASSERT_LT(to_integral(robot), 5u);  // the raw value alone would have let the hull in
    w.r.ctx().insert_or_assign(DosActorTurns{&turns, 1});
    requeue_actor_turn(w.world, robot, hull);
    EXPECT_EQ(turns, actors);
  }
  // Outside a pass nothing happens.
  w.r.ctx().insert_or_assign(DosActorTurns{});
  // The empty record replaces the pointer to the last block's vector, which no longer exists. The
  // call just has to return.
  requeue_actor_turn(w.world, actors[0], actors[1]);
}

// The leader's weapon is copied and the fire rate follows its cooldown: 6.0 gives 80 and 2.0 gives
// 65. As the leader is parked, its follower and group number must move to the carrier, or they
// would stay with a robot out of play.
TEST(Crewing, BoardApcTakesTheLeadersWeapon) {
  struct Case {
    float cooldown;
    std::uint8_t fire_rate;
  };
  for (const Case c : {Case{6.0f, 80}, Case{2.0f, 65}}) {
    SCOPED_TRACE(c.cooldown);
    CrewWorld w(true);
    const Entity leader = w.robot(1, 5);
    Combat weapon;
    weapon.cooldown = c.cooldown;
    weapon.damage = 17;
    w.r.emplace<Combat>(leader, weapon);
    w.r.emplace<DosGroupIndex>(leader, DosGroupIndex{12});
    const Entity member = w.robot(1, 6);
    w.r.emplace<Minion>(member, Minion{leader, 8, 0, 1});
    const Entity apc = w.hull(31, 120, 80);
    w.r.get<DosItem>(apc).facing_frame = 10;  // exit direction 2
    w.r.emplace<Combat>(apc);
    w.r.emplace<Heading>(apc);
    board_apc(w.world, leader, apc);
    EXPECT_EQ(w.r.get<DosVehicleTier>(apc).fire_rate, c.fire_rate);
    EXPECT_EQ(w.r.get<Combat>(apc).damage, 17);
    EXPECT_EQ(w.r.get<Combat>(apc).cooldown, c.cooldown);
    EXPECT_EQ(w.r.get<Heading>(apc).direction, 0);
    EXPECT_EQ(w.r.get<Minion>(member).leader, apc);
    EXPECT_EQ(w.r.get<DosGroupIndex>(apc).group, 12);
    EXPECT_EQ(w.r.get<DosParkedCrew>(leader).hull, apc);
    // Both coordinates are 6 past the item's 120,80.
    EXPECT_EQ(w.r.get<Transform>(apc).x, 126);
    EXPECT_EQ(w.r.get<Transform>(apc).y, 86);
  }
}

// Records the source has move over, and SquadTimers and DosGroupHidden, which it lacks, are taken
// off the target. MissionGroup is the exception: both hold the same shared state afterwards. The
// succession pair names the old leader first.
TEST(Crewing, TransferGroupMovesRecordsAndSharesTheMissionGroup) {
  CrewWorld w(true);
  const Entity from = w.robot(1, 5);
  const Entity to = w.robot(1, 9);
  w.r.emplace<DosGroupIndex>(from, DosGroupIndex{4});
  w.r.emplace<DosGroupExperience>(from, DosGroupExperience{0x0103});
  w.r.emplace<DosGroupRoute>(from);
  w.r.emplace<SquadTimers>(to, SquadTimers{1.0f, 2.0f});  // the target loses what the source lacks
  w.r.emplace<DosGroupHidden>(to);
  auto state = std::make_shared<MissionGroupState>();
  w.r.emplace<MissionGroup>(from, MissionGroup{state});
  std::vector<Entity> minions;
  for (int i = 0; i < 3; ++i) {
    minions.push_back(w.robot(1, 20 + i));
    w.r.emplace<Minion>(minions.back(), Minion{from, i, 0, static_cast<std::uint8_t>(i + 1)});
  }
  transfer_group(w.world, from, to);
  for (const Entity m : minions) EXPECT_EQ(w.r.get<Minion>(m).leader, to);
  EXPECT_FALSE((w.r.any_of<DosGroupIndex, DosGroupExperience, DosGroupRoute, SquadTimers>(from)));
  EXPECT_EQ(w.r.get<DosGroupIndex>(to).group, 4);
  EXPECT_EQ(w.r.get<DosGroupExperience>(to).experience, 0x0103);
  EXPECT_TRUE(w.r.all_of<DosGroupRoute>(to));
  EXPECT_FALSE((w.r.any_of<SquadTimers, DosGroupHidden>(to)));
  EXPECT_EQ(w.r.get<MissionGroup>(to).state, state);
  EXPECT_EQ(w.r.get<MissionGroup>(from).state, state);
  const DosLeaderSuccessions& successions = w.r.ctx().get<DosLeaderSuccessions>();
  ASSERT_EQ(successions.pairs.size(), 1u);
  EXPECT_EQ(successions.pairs[0], std::make_pair(to_integral(from), to_integral(to)));
}

// The first call makes the stand and seeds the threshold from the Vehicle's kind, 1, not the
// item's 29. Later calls return the same object, so the 3 written in between survives. The cannon
// has no Vehicle and gets 0.
TEST(Crewing, VehicleStandIsMadeOnceWithTheLookThreshold) {
  CrewWorld w(true);
  const Entity tank = w.hull(29, 0, 0);
  w.r.get<Vehicle>(tank).kind = 1;
  DosVehicleStand& first = get_vehicle_stand(w.r, tank);
  EXPECT_EQ(first.look_threshold, vehicle_intelligence(1));
  first.look_threshold = 3;
  EXPECT_EQ(&get_vehicle_stand(w.r, tank), &first);
  EXPECT_EQ(get_vehicle_stand(w.r, tank).look_threshold, 3);
  const Entity gun = w.hull(5, 0, 0, false);
  EXPECT_EQ(get_vehicle_stand(w.r, gun).look_threshold, 0);
}

// Each call must check what it needs before it changes anything: the kept item, the absent slot
// and the unmoved positions show that a refused call leaves no half-done work.
TEST(Crewing, MissingComponentsDoNothing) {
  CrewWorld w(true);
  // A hull without a team record is not taken over.
  const Entity robot = w.robot();
  const Entity hull = w.hull(33, 10, 10);
  w.r.remove<OwnerTeam>(hull);
  enter_hull(w.world, robot, 1, hull);
  EXPECT_TRUE(w.r.all_of<DosItem>(hull));
  EXPECT_FALSE(w.r.all_of<DosActorSlot>(hull));
  // A robot without Robot is not parked.
  w.r.remove<Robot>(robot);
  park_crew_robot(w.world, robot, hull);
  EXPECT_FALSE(w.r.all_of<DosParkedCrew>(robot));
  EXPECT_EQ(w.r.get<Transform>(robot).x, 90);
  // A carrier without DosItem is not boarded.
  const Entity leader = w.robot();
  const Entity apc = w.hull(31, 10, 10);
  w.r.remove<DosItem>(apc);
  board_apc(w.world, leader, apc);
  EXPECT_EQ(w.r.get<OwnerTeam>(apc).team, 0);
  EXPECT_EQ(w.r.get<Transform>(leader).x, 90);
  // Dead handles are ignored.
  const Entity gone = w.robot();
  w.r.destroy(gone);
  // These calls are given a destroyed handle, and the test is that they return.
  enter_hull(w.world, gone, 1, w.hull(33, 0, 0));
  kill_unit(w.world, gone);
  dissolve_crew(w.world, {{gone, hull}});
}

// A unit at zero by its marker can still be killed: it gains Dying and loses the marker. Without
// Health no Dying is added.
TEST(Crewing, KillUnitOnlyKillsTheLiving) {
  CrewWorld w(true);
  const Entity robot = w.robot();
  w.r.emplace<Health>(robot, Health{1, 100});
  w.r.emplace<DosHealthZero>(robot);
  kill_unit(w.world, robot);
  EXPECT_TRUE(w.r.all_of<Dying>(robot));
  EXPECT_FALSE(w.r.all_of<DosHealthZero>(robot));
  const Entity no_health = w.robot();
  kill_unit(w.world, no_health);
  EXPECT_FALSE(w.r.all_of<Dying>(no_health));
}

// The follower becomes a group of its own, with a new formation, group number and mission group,
// and drops its old link and order. The former leader is told through renumber, because member 1
// is now missing from its numbering.
TEST(Crewing, DissolveFormationMakesAGroupOfOne) {
  CrewWorld w(true);
  const Entity leader = w.robot(1, 1);
  w.r.emplace<DosGroupFormation>(leader);
  const Entity robot = w.robot(1, 2);
  w.r.emplace<Minion>(robot, Minion{leader, 8, 8, 1});
  w.r.emplace<DosGroupOrder>(robot);
  dissolve_formation(w.world, robot);
  EXPECT_EQ(w.r.get<DosGroupFormation>(leader).renumber, 1);
  EXPECT_FALSE((w.r.any_of<Minion, DosGroupOrder>(robot)));
  const DosGroupFormation& own = w.r.get<DosGroupFormation>(robot);
  EXPECT_EQ(own.kind, 0);
  EXPECT_EQ(own.saved_kind, 0);
  EXPECT_EQ(own.reform_countdown, 4);
  EXPECT_EQ(own.ride, kNullEntity);
  EXPECT_TRUE(w.r.all_of<DosGroupIndex>(robot));
  EXPECT_TRUE(w.r.all_of<MissionGroup>(robot));
}

}  // namespace
}  // namespace vorn
