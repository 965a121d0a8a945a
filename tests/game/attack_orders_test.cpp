// Attack orders: who strikes back, how a vehicle remembers what it was doing, squad targets, the
// DOS turret tests and the computer player's threat notes.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat_support.hpp"
#include "game/simulation/order_injector.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/context_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

using test::UnitKind;

using Battle = test::CombatWorld;

// Three refusals run in turn: an attacker of the victim's own team, an attacker marked Dying, and
// a victim whose health is 0. The last pair belongs to opposite teams, so only the zero health can
// stop that order. A refused order must leave no trace at all: no report, no combat target and no
// retaliation record.
TEST(OrderAttack, DeadOrFriendlyTargetChangesNothing) {
  Battle b;
  test::AttackReports reports(b.world);
  const Entity tank = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, 2);
  const Entity friendly = test::make_armed(b.world, 120, 100, 1);
  order_attack(b.world, friendly, tank);
  const Entity dying = test::make_armed(b.world, 120, 100, 2);
  b.r.emplace<Dying>(dying);
  order_attack(b.world, dying, tank);
  const Entity dead_victim = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, 2);
  b.r.get<Health>(dead_victim).current = 0;
  order_attack(b.world, test::make_armed(b.world, 120, 100, 2), dead_victim);
  EXPECT_EQ(reports.count, 0);
  EXPECT_EQ(b.r.get<CombatTarget>(tank).target, kNullEntity);
  EXPECT_EQ(b.r.get<CombatTarget>(dead_victim).target, kNullEntity);
  EXPECT_FALSE(b.r.all_of<VehicleRetaliationOrder>(tank));
}

// A vehicle of kind 6 takes no target, yet the report still goes out with both entities. Reporting
// therefore must not depend on whether the victim can strike back, and an early return for such
// vehicles has to come after the report.
TEST(OrderAttack, CraneDoesNotStrikeBackButItsTeamHears) {
  Battle b;
  test::AttackReports reports(b.world);
  const Entity crane = test::make_armed(b.world, 100, 100, 2, UnitKind::kVehicle, 6);
  const Entity attacker = test::make_armed(b.world, 120, 100, 1);
  order_attack(b.world, attacker, crane);
  EXPECT_EQ(b.r.get<CombatTarget>(crane).target, kNullEntity);
  EXPECT_EQ(reports.count, 1);
  EXPECT_EQ(reports.last_victim, crane);
  EXPECT_EQ(reports.last_attacker, attacker);
}

// The two stand 100 px apart. With a range of 64 the attacker is out of reach; a scale of 2 makes
// that 128 and the same order is taken. The scale is read from the match settings at the time of
// the order, so changing it between two orders takes effect without touching the gun.
TEST(OrderAttack, GunStrikesBackWithinItsScaledRange) {
  Battle b;
  const Entity gun = test::make_armed(b.world, 100, 100, 1, UnitKind::kGun);
  b.r.get<Combat>(gun).range = 64.0f;
  const Entity attacker = test::make_armed(b.world, 200, 100, 2);
  order_attack(b.world, attacker, gun);
  EXPECT_EQ(b.r.get<CombatTarget>(gun).target, kNullEntity);
  match_settings_for_edit(b.r).combat.range_scale = 2.0f;
  order_attack(b.world, attacker, gun);
  const CombatTarget& ct = b.r.get<CombatTarget>(gun);
  EXPECT_EQ(ct.target, attacker);
  EXPECT_EQ(ct.active, 1);
  EXPECT_EQ(ct.engaged, 1);
  EXPECT_FALSE(b.r.all_of<VehicleRetaliationOrder>(gun));  // only vehicles remember
}

TEST(OrderAttack, VehicleKeepsItsFirstRetaliationOrder) {
  Battle b;
  const Entity tank = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, 2);
  Waypoint& wp = b.r.get<Waypoint>(tank);
  // The waypoint and the route's end are deliberately different points. The record must take (640,
  // 480) from the last path node; (900, 700) would show that the waypoint was used, and (300, 300)
  // that the first node was.
  wp.x = 900;
  wp.y = 700;
  wp.active = 1;
  b.r.emplace<PathFollow>(tank).nodes = {{300, 300}, {640, 480}};
  const Entity first = test::make_armed(b.world, 80, 110, 2);
  order_attack(b.world, first, tank);
  ASSERT_TRUE(b.r.all_of<VehicleRetaliationOrder>(tank));
  // A copy, not a reference: it keeps the record as it stood after the first strike, whatever
  // later orders do to the component.
  const VehicleRetaliationOrder order = b.r.get<VehicleRetaliationOrder>(tank);
  EXPECT_EQ(order.team, 1);
  EXPECT_EQ(order.was_attacking, 0);
  EXPECT_EQ(order.previous_target, kNullEntity);
  EXPECT_EQ(order.resume_x, 640);  // the route's end, not the next waypoint
  EXPECT_EQ(order.resume_y, 480);
  EXPECT_EQ(b.r.get<CombatTarget>(tank).target, first);
  // The second attacker is also close, so the vehicle switches its target, but the record stays
  // from the first strike. Were it written again, the vehicle would remember the fight instead of
  // the journey that the fight interrupted.
  const Entity second = test::make_armed(b.world, 90, 110, 2);
  order_attack(b.world, second, tank);
  EXPECT_EQ(b.r.get<VehicleRetaliationOrder>(tank).resume_x, 640);
  EXPECT_EQ(b.r.get<CombatTarget>(tank).target, second);
  // A busy vehicle strikes back only within reach.
  const Entity far = test::make_armed(b.world, 600, 600, 2);
  // This attacker is 500 px away on both axes. The order is turned down because the vehicle
  // already has something to do; the idle vehicle in the next case accepts an attacker at the same
  // spot.
  order_attack(b.world, far, tank);
  EXPECT_EQ(b.r.get<CombatTarget>(tank).target, second);
}

// With no route, no active waypoint and no target there is nothing to go back to, so no record is
// made. The same lack of work also skips the reach check, which is why an attacker at (600, 600)
// is accepted from (100, 100).
TEST(OrderAttack, IdleVehicleTurnsOnItsAttackerWithoutARecord) {
  Battle b;
  const Entity tank = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, 2);
  const Entity attacker = test::make_armed(b.world, 600, 600, 2);  // far: an idle vehicle does not measure
  order_attack(b.world, attacker, tank);
  EXPECT_FALSE(b.r.all_of<VehicleRetaliationOrder>(tank));
  EXPECT_EQ(b.r.get<CombatTarget>(tank).target, attacker);
  // A vehicle that was attacking remembers that target.
  const Entity other = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, 2);
  const Entity old_target = test::make_armed(b.world, 90, 90, 2);
  // An active target alone makes the vehicle busy; it has no route here. The record must therefore
  // be filled from the old target before the new one overwrites it, or previous_target would name
  // the new attacker.
  b.r.get<CombatTarget>(other) = CombatTarget{.target = old_target, .active = 1, .held = 1};
  const Entity near = test::make_armed(b.world, 90, 100, 2);  // busy vehicles measure their reach
  order_attack(b.world, near, other);
  ASSERT_TRUE(b.r.all_of<VehicleRetaliationOrder>(other));
  EXPECT_EQ(b.r.get<VehicleRetaliationOrder>(other).was_attacking, 1);
  EXPECT_EQ(b.r.get<VehicleRetaliationOrder>(other).previous_target, old_target);
}

// The same jeep and attacker are used twice, and only the map cells between the orders change. A
// refusal followed by an acceptance thus comes from the blocked line and not from range, team or
// state.
TEST(OrderAttack, JeepNeedsALineOfSight) {
  Battle b;
  const Entity jeep = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, 0);
  const Entity attacker = test::make_armed(b.world, 200, 100, 2);
  // The map is indexed as row * 128 + column, so row 7 with columns 9 and 10 gives cells 905 and
  // 906. Pixels 144 to 175 across lie between the jeep at x 100 and the attacker at x 200.
  for (int column = 9; column <= 10; ++column) b.world.dos_map[static_cast<std::size_t>(7 * 128 + column)] = 12;
  order_attack(b.world, attacker, jeep);
  EXPECT_EQ(b.r.get<CombatTarget>(jeep).target, kNullEntity);
  for (int column = 9; column <= 10; ++column) b.world.dos_map[static_cast<std::size_t>(7 * 128 + column)] = 0;
  order_attack(b.world, attacker, jeep);
  EXPECT_EQ(b.r.get<CombatTarget>(jeep).target, attacker);
}

// A squad of robots: the leader with DOS infantry records and one follower.
struct Squad {
  Entity leader;
  Entity member;
  // Both robots get their own infantry record, but only the follower has a Minion link. That link
  // is how an order against the member finds the leader, so the leader must be created first. The
  // member stands 16 px, one tile, to the right.
  Squad(World& world, std::uint8_t team, std::int32_t x, std::int32_t y) {
    Registry& r = world.registry;
    leader = test::make_armed(world, x, y, team);
    member = test::make_armed(world, x + 16, y, team);
    r.emplace<DosInfantry>(leader);
    r.emplace<DosInfantry>(member);
    r.emplace<Minion>(member, Minion{.leader = leader, .member = 1});
  }
};

// The member is struck, but the squad answers through its leader: the leader's records change and
// the member's own combat target stays null. The report still names the member, the unit that was
// really attacked.
TEST(OrderAttack, InfantryLeaderTakesTheTarget) {
  Battle b;
  test::AttackReports reports(b.world);
  Squad squad(b.world, 1, 100, 100);
  const Entity attacker = test::make_armed(b.world, 200, 100, 2);
  // The leader is given every kind of errand that a new target has to cancel: a detour, a path, an
  // item order and a pickup kind. One left behind could pull the leader away from the fight.
  b.r.emplace<DosDetour>(squad.leader);
  b.r.emplace<PathFollow>(squad.leader).nodes = {{1, 1}};
  b.r.emplace<DosItemOrder>(squad.leader);
  b.r.get<DosInfantry>(squad.leader).pickup_kind = 3;
  order_attack(b.world, attacker, squad.member);
  const DosInfantry& infantry = b.r.get<DosInfantry>(squad.leader);
  // The infantry record holds the target as a signed 32-bit number, not as an Entity, so the id is
  // converted the same way before the comparison.
  EXPECT_EQ(infantry.attack_target, static_cast<std::int32_t>(to_integral(attacker)));
  EXPECT_EQ(infantry.moving, 1);
  EXPECT_EQ(infantry.attack_flags, 1);
  EXPECT_EQ(infantry.pickup_kind, 0);
  // The cast compares the code as an unsigned byte, so the check holds whether the field itself is
  // signed or not.
  EXPECT_EQ(static_cast<std::uint8_t>(b.r.get<Waypoint>(squad.leader).order_code), 251);
  const CombatTarget& ct = b.r.get<CombatTarget>(squad.leader);
  EXPECT_EQ(ct.target, attacker);
  EXPECT_EQ(ct.engaged, 1);
  EXPECT_EQ(ct.active, 0);  // left as it was
  EXPECT_FALSE(b.r.all_of<DosDetour>(squad.leader));
  EXPECT_TRUE(b.r.get<PathFollow>(squad.leader).nodes.empty());
  EXPECT_EQ(b.r.get<CombatTarget>(squad.member).target, kNullEntity);
  EXPECT_EQ(reports.count, 1);
  EXPECT_EQ(reports.last_victim, squad.member);
  // Engaged: a second attacker does not replace the first.
  const Entity second = test::make_armed(b.world, 200, 120, 2);
  // Unlike a vehicle, which switches to a newer attacker within reach, an engaged leader keeps its
  // first target. The second attacker is as far off to the side as the first, so distance does not
  // explain the refusal.
  order_attack(b.world, second, squad.member);
  EXPECT_EQ(b.r.get<CombatTarget>(squad.leader).target, attacker);
}

// One squad passes through several states that forbid an answer, and only the last order is
// accepted. Each refusal must leave the leader's target null, because a target taken early would
// make the later checks meaningless.
TEST(OrderAttack, SelectedGroupOfAHumanPlayerHoldsItsFire) {
  Battle b;
  Squad squad(b.world, 1, 100, 100);
  b.r.emplace<SelectedLead>(squad.leader);
  const Entity attacker = test::make_armed(b.world, 200, 100, 2);
  order_attack(b.world, attacker, squad.member);
  EXPECT_EQ(b.r.get<CombatTarget>(squad.leader).target, kNullEntity);
  // A human team's held squad waits too; a computer team's does not.
  b.r.remove<SelectedLead>(squad.leader);
  b.r.emplace<SquadTimers>(squad.leader).hold = 1.0f;
  order_attack(b.world, attacker, squad.member);
  EXPECT_EQ(b.r.get<CombatTarget>(squad.leader).target, kNullEntity);
  b.r.get<OwnerTeam>(squad.leader).team = 3;  // without team control only team 2 is the computer's
  b.r.get<OwnerTeam>(squad.member).team = 3;
  order_attack(b.world, attacker, squad.member);
  EXPECT_EQ(b.r.get<CombatTarget>(squad.leader).target, kNullEntity);
  // The attacker has to leave team 2 before the squad joins it. With both on team 2 the order
  // would be refused as friendly and the computer team's exemption from the hold timer would not
  // be reached. The timer of 1.0 is still set at this point.
  b.r.get<OwnerTeam>(attacker).team = 1;
  b.r.get<OwnerTeam>(squad.leader).team = 2;
  b.r.get<OwnerTeam>(squad.member).team = 2;
  order_attack(b.world, attacker, squad.member);
  EXPECT_EQ(b.r.get<CombatTarget>(squad.leader).target, attacker);
}

// Without the DOS infantry records the struck robot answers for itself. It gets the target with
// active set to 1, whereas the squad leader's active stays as it was, and its walk is dropped by
// clearing both the waypoint and the walk segment.
TEST(OrderAttack, LegacyInfantryDropsItsWalk) {
  Battle b(false);
  const Entity robot = test::make_armed(b.world, 100, 100, 1);
  b.r.get<Waypoint>(robot).active = 1;
  b.r.emplace<DosWalkSegment>(robot);
  const Entity attacker = test::make_armed(b.world, 200, 100, 2);
  test::AttackReports reports(b.world);
  order_attack(b.world, attacker, robot);
  const CombatTarget& ct = b.r.get<CombatTarget>(robot);
  EXPECT_EQ(ct.target, attacker);
  EXPECT_EQ(ct.active, 1);
  EXPECT_EQ(b.r.get<Waypoint>(robot).active, 0);
  EXPECT_FALSE(b.r.all_of<DosWalkSegment>(robot));
  EXPECT_EQ(reports.count, 0);  // infantry strikes back without telling the computer player
  // A selected robot on a legacy map holds.
  const Entity selected = test::make_armed(b.world, 100, 100, 1);
  b.r.emplace<Selected>(selected);
  order_attack(b.world, attacker, selected);
  EXPECT_EQ(b.r.get<CombatTarget>(selected).target, kNullEntity);
}

TEST(OrderAttack, BoardingRobotDoesNotStrikeBack) {
  Battle b;
  Squad squad(b.world, 1, 100, 100);
  // The flag sits on the struck member, not on the leader, and still keeps the leader from taking
  // the target. The check must therefore look at the victim before the order is passed up to the
  // squad.
  b.r.get<DosInfantry>(squad.member).run_after_wait = 1;
  order_attack(b.world, test::make_armed(b.world, 200, 100, 2), squad.member);
  EXPECT_EQ(b.r.get<CombatTarget>(squad.leader).target, kNullEntity);
}

// Kinds 0 to 4 use the DOS step by default and kinds 5 and 6 do not, even with a turret component.
// A custom track step switches it off for all seven, while a custom turret frame time does so only
// for the vehicle row it is set on.
TEST(DosTurret, TrackStepDecidesForEveryVehicle) {
  Battle b;
  std::vector<Entity> vehicles;
  for (std::uint8_t kind = 0; kind < 7; ++kind) {
    const Entity v = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, kind);
    b.r.emplace<VehicleTurret>(v);
    vehicles.push_back(v);
    EXPECT_EQ(uses_dos_turret_step(b.world, v), kind <= 4) << int(kind);
  }
  MatchSettings& settings = match_settings_for_edit(b.r);
  settings.turret.track_step = 0.12f;
  for (const Entity v : vehicles) EXPECT_FALSE(uses_dos_turret_step(b.world, v));
  // The turret settings go back to their defaults first, so that the frame time on the next line
  // is the only change. It is set on the row of kind 1, hence vehicle 0 keeps the DOS step and
  // vehicle 1 loses it.
  settings.turret = TurretAnim{};
  settings.unit_anim.units[kFirstVehicleRow + 1][kPartTurret].frame_s = 0.2f;
  EXPECT_TRUE(uses_dos_turret_step(b.world, vehicles[0]));
  EXPECT_FALSE(uses_dos_turret_step(b.world, vehicles[1]));
  World legacy;
  const Entity v = test::make_armed(legacy, 100, 100, 1, UnitKind::kVehicle, 2);
  legacy.registry.emplace<VehicleTurret>(v);
  EXPECT_FALSE(uses_dos_turret_step(legacy, v));
  const Entity gun = test::make_armed(b.world, 0, 0, 1, UnitKind::kGun);
  EXPECT_FALSE(has_gun_or_dos_turret(b.world, gun));
  b.r.emplace<DosGunState>(gun);
  EXPECT_TRUE(has_gun_or_dos_turret(b.world, gun));
  // A gun with a DOS gun state counts for the combined question but not for the vehicle step, so
  // the two functions are not interchangeable.
  EXPECT_FALSE(uses_dos_turret_step(b.world, gun));
}

// Taking a target works in both directions: the tank aims at the member that struck it, and the
// member's leader records the tank as its squad's target. The leader had no SquadCombat before, so
// the order has to create it.
TEST(AimAtTarget, TurretVehicleAimsAndTheEnemySquadLearnsItsAttacker) {
  Battle b;
  const Entity tank = test::make_armed(b.world, 100, 100, 1, UnitKind::kVehicle, 2);
  b.r.emplace<VehicleTurret>(tank);
  Squad enemy(b.world, 2, 160, 100);
  order_attack(b.world, enemy.member, tank);
  const CombatTarget& ct = b.r.get<CombatTarget>(tank);
  EXPECT_EQ(ct.target, enemy.member);
  EXPECT_EQ(ct.active, 1);
  EXPECT_EQ(ct.engaged, 1);
  ASSERT_TRUE(b.r.all_of<SquadCombat>(enemy.leader));
  EXPECT_EQ(b.r.get<SquadCombat>(enemy.leader).target, tank);
  // Already fighting that group: the target stays.
  order_attack(b.world, enemy.leader, tank);
  EXPECT_EQ(b.r.get<CombatTarget>(tank).target, enemy.member);
  // A gun with the DOS gun state turns at once and forgets its attack point.
  const Entity gun = test::make_armed(b.world, 100, 140, 1, UnitKind::kGun);
  b.r.emplace<DosGunState>(gun);
  b.r.emplace<DosAttackPoint>(gun);
  order_attack(b.world, enemy.leader, gun);
  EXPECT_EQ(b.r.get<DosGunState>(gun).turn_delay, 0);
  EXPECT_FALSE(b.r.all_of<DosAttackPoint>(gun));
  EXPECT_EQ(b.r.get<CombatTarget>(gun).target, enemy.leader);
}

// Both squads begin with a living target of their own. The first argument's squad has its target
// replaced by force, while the second's keeps its old one. The individual combat targets and the
// alert timers are set on both sides all the same.
TEST(EngageEachOther, ForcedOnOneSideOnly) {
  Battle b;
  Squad a(b.world, 1, 100, 100);
  Squad other(b.world, 2, 160, 100);
  const Entity a_old = test::make_armed(b.world, 500, 500, 2);
  const Entity b_old = test::make_armed(b.world, 500, 500, 1);
  b.r.emplace<SquadCombat>(a.leader, SquadCombat{a_old, 0});
  b.r.emplace<SquadCombat>(other.leader, SquadCombat{b_old, 0});
  engage_each_other(b.world, a.member, other.member);
  EXPECT_EQ(b.r.get<SquadCombat>(a.leader).target, other.member);
  EXPECT_EQ(b.r.get<SquadCombat>(other.leader).target, b_old);
  EXPECT_GT(b.r.get<SquadTimers>(a.leader).alert, 0.0f);
  EXPECT_GT(b.r.get<SquadTimers>(other.leader).alert, 0.0f);
  // Both leaders were ordered at each other.
  EXPECT_EQ(b.r.get<CombatTarget>(a.leader).target, other.member);
  EXPECT_EQ(b.r.get<CombatTarget>(other.leader).target, a.member);
  // With B's old target gone, B's squad takes A.
  b.r.emplace<Dying>(b_old);
  // The last argument asks for no force, so the squad's current target decides. A dying target no
  // longer counts as one, which lets the new enemy in.
  set_squad_target(b.r, other.member, a.member, false);
  EXPECT_EQ(b.r.get<SquadCombat>(other.leader).target, a.member);
}

// Noting is repeated for the same pair to show that duplicates are dropped, and the call for the
// team 1 unit adds nothing. One entry remains, carrying the enemy's slot 17 and the team that was
// threatened, not the enemy's.
TEST(AiThreats, OncePerEnemyForComputerTeams) {
  Battle b;
  const Entity computer = test::make_armed(b.world, 0, 0, 2);
  const Entity human = test::make_armed(b.world, 0, 0, 1);
  const Entity enemy = test::make_armed(b.world, 0, 0, 1, UnitKind::kRobot, 0, 17);
  ai_note_threat(b.world, computer, enemy);
  ai_note_threat(b.world, computer, enemy);
  ai_note_threat(b.world, human, computer);
  const auto& threats = b.r.ctx().get<DosAiThreats>().threats;
  ASSERT_EQ(threats.size(), 1u);
  EXPECT_EQ(threats[0].slot, 17);
  EXPECT_EQ(threats[0].attacker, enemy);
  EXPECT_EQ(threats[0].team, 2);
}

// The order injector gives an attack order only when the unit takes it; a refused order leaves the
// unit's target alone.
TEST(OrderAttack, TheInjectorRefusesAnAttackTheUnitDoesNotTake) {
  // The preparation is a plain function pointer, so the lambdas in the table may not capture
  // anything; all they need comes in as arguments.
  struct Case {
    const char* name;
    void (*prepare)(Registry&, Entity actor, Entity target);
    bool given;
  };
  const Case cases[] = {
      {"an idle robot takes it", [](Registry&, Entity, Entity) {}, true},
      {"on its way to board a vehicle", [](Registry& r, Entity a, Entity) { r.emplace<DosInfantry>(a).run_after_wait = 1; },
       false},
      {"held by its squad timer", [](Registry& r, Entity a, Entity) { r.emplace<SquadTimers>(a).hold = 1.0f; }, false},
      {"blocked from chasing the target", [](Registry& r, Entity a, Entity t) { r.emplace<ChaseBlock>(a, ChaseBlock{t, 2.0f}); },
       false},
      {"unarmed", [](Registry& r, Entity a, Entity) { r.get<Combat>(a).range = 0.0f; }, false},
  };
  for (const Case& c : cases) {
    Battle b;
    const Entity actor = test::make_armed(b.world, 100, 100, 1, UnitKind::kRobot, 0, 0);
    const Entity target = test::make_armed(b.world, 140, 100, 2, UnitKind::kRobot, 0, 1);
    // The range is set before the preparation runs, because the unarmed case sets it to 0
    // afterwards. At 96 the target, 40 px away, is within reach, so distance refuses none of the
    // other cases.
    b.r.get<Combat>(actor).range = 96.0f;
    c.prepare(b.r, actor, target);
    InjectedOrder order;
    order.kind = OrderKind::kAttack;
    order.actor = stable_id_of(b.r, actor);
    order.target = stable_id_of(b.r, target);
    EXPECT_EQ(give_order(b.world, order), c.given) << c.name;
    const CombatTarget& ct = b.r.get<CombatTarget>(actor);
    // The returned answer and the unit's state must agree. A given order leaves the target set and
    // engaged, and a refused one must not, so an injector that reported refusal but had already
    // written the target would fail here.
    EXPECT_EQ(ct.target == target && ct.engaged == 1, c.given) << c.name;
  }
}

}  // namespace
}  // namespace vorn
