// A blast's damage to units and animals: the two DOS boxes and team immunity, the exit shield, the
// sparks, the armour coin flip, the animal chain, and the victims' reaction to a dead source.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/combat/blast_units.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;
using test::UnitKind;

// Puts the unit into the robot bucket of its Transform, as the pass prefix would.
void bucket(CombatWorld& w, Entity e) {
  // A bucket covers 128 x 128 px, 16 to a row, and is chosen by the unit's top left corner. A
  // robot at (292, 292) gives row 2 and column 2, so bucket 2 * 16 + 2 = 34.
  const Transform& t = w.r.get<Transform>(e);
  w.r.ctx().emplace<DosRobotBuckets>().buckets[((t.y >> 7) & 15) * 16 + (t.x >> 7)].push_back(e);
}

// Counts each BlastBody in the world, whatever threw it, so a spark count is exact only in a world
// that had none before the blast.
std::size_t particles(CombatWorld& w) { return w.r.storage<BlastBody>().size(); }

TEST(BlastUnits, BoxFlagDecidesBoxAndTeamImmunity) {
  struct Case {
    const char* what;
    std::int32_t dx;  // robot centre relative to the blast point
    // True lets the blast hurt its own team and reach +38 in x; with false the own team is spared
    // and +23 is already outside.
    bool box_flag;
    // The blast itself belongs to team 2 in these cases, so 2 is the own team and 1 the enemy.
    std::uint8_t robot_team;
    bool hurt;
  };
  const Case cases[] = {
      {"own team, immediate blast", 0, true, 2, true},  {"own team, fireball", 0, false, 2, false},
      {"enemy at +22, fireball", 22, false, 1, true},   {"enemy at +23, fireball", 23, false, 1, false},
      {"enemy at +38, immediate", 38, true, 1, true},   {"enemy at -27, immediate", -27, true, 1, false},
      {"enemy at -26, immediate", -26, true, 1, true},
  };
  // Each case builds its own world, so health lost in one case cannot show up in the next.
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity robot = make_armed(w.world, 300 + c.dx - 8, 300 - 8, c.robot_team);
    bucket(w, robot);
    blast_damage_units(w.world, 300, 300, 30, 2, c.box_flag, kNullEntity);
    EXPECT_EQ(w.r.get<Health>(robot).current, c.hurt ? 70 : 100) << c.what;
  }
}

TEST(BlastUnits, ExitShieldSparksWithoutDamageAndSparkCounts) {
  CombatWorld w;
  // The detail level is a shift on the spark count: 1 << 3 = 8 for a robot, 4 << 3 = 32 for a
  // vehicle.
  w.world.fx_detail = 3;
  const Entity shielded = make_armed(w.world, 292, 292, 1);
  w.r.emplace<DosExitShield>(shielded, DosExitShield{0, 1, 0});
  bucket(w, shielded);
  // An enemy robot centred on the blast point would lose health here, so neither the box nor team
  // immunity can explain the unchanged 100. The shield does.
  blast_damage_units(w.world, 300, 300, 50, 2, false, kNullEntity);
  EXPECT_EQ(w.r.get<Health>(shielded).current, 100);
  EXPECT_EQ(particles(w), 8u) << "a robot throws 1 << 3 sparks";

  // A second world keeps the robot's 8 sparks out of the vehicle's count.
  CombatWorld v;
  v.world.fx_detail = 3;
  const Entity tank = make_armed(v.world, 284, 284, 1, UnitKind::kVehicle, 1);
  bucket(v, tank);
  blast_damage_units(v.world, 300, 300, 5, 2, false, kNullEntity);
  EXPECT_EQ(particles(v), 32u) << "a vehicle throws 4 << 3 sparks";
}

TEST(BlastUnits, LegacyBoxArmourCoinFlip) {
  // Armour 5 (no stat row): a hit of 6 takes 1; a hit of 5 takes 1 or 0 by the shared generator.
  CombatWorld w(false);
  const Entity tank = make_armed(w.world, 292, 292, 1, UnitKind::kVehicle, 1);
  // The hit is one above the armour of 5, so exactly 6 - 5 = 1 comes off and no coin is flipped.
  blast_damage_units_box(w.world, 300, 300, 6, 0, 0, 0);
  EXPECT_EQ(w.r.get<Health>(tank).current, 99);
  int ones = 0;
  // Health is read anew each round because earlier hits add up. Twenty hits of at most 1 bring 99
  // down to 79 at worst, so the tank outlives the loop.
  for (int i = 0; i < 20; ++i) {
    const std::int32_t before = w.r.get<Health>(tank).current;
    blast_damage_units_box(w.world, 300, 300, 5, 0, 0, 0);
    const std::int32_t took = before - w.r.get<Health>(tank).current;
    ASSERT_TRUE(took == 0 || took == 1);
    ones += took;
  }
  // Both bounds are needed: a rule that always took 1, or always 0, would pass the check inside
  // the loop.
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 20);
  // Outside the default 44 x 32 box: x distance 23 > 22.
  const Entity far = make_armed(w.world, 300 + 23 - 8, 292, 1);
  blast_damage_units_box(w.world, 300, 300, 10, 0, 0, 0);
  EXPECT_EQ(w.r.get<Health>(far).current, 100);
}

// Animals go into no bucket; the blast finds them without that step, unlike robots and vehicles.
Entity animal(CombatWorld& w, std::int32_t x, std::int32_t y, std::uint16_t key, std::int16_t wait = 0) {
  const Entity e = w.r.create();
  w.r.emplace<Animal>(e);
  DosAnimalMotion m;
  m.order_key = key;
  m.wait = wait;
  w.r.emplace<DosAnimalMotion>(e, m);
  w.r.emplace<Transform>(e, Transform{x, y});
  w.r.emplace<FineLocation>(e);
  w.r.emplace<Heading>(e);
  w.r.emplace<Sprite>(e);
  return e;
}

// A flung animal is either already destroyed or carries a BlastBody. Validity is tested first
// because a destroyed entity must not be asked for its components.
bool flung(CombatWorld& w, Entity e) { return !w.r.valid(e) || w.r.all_of<BlastBody>(e); }

TEST(BlastUnits, AnimalChainAndHutWait) {
  CombatWorld w;
  // Test point of a narrow blast at (100, 100): (78, 84). The first animal is in reach, the second
  // 20 px on: 40 px from the first point but within 24 of the first animal.
  const Entity first = animal(w, 80, 84, 1);
  const Entity second = animal(w, 100, 84, 2);
  // It stands 60 px from the second animal and 82 px from the test point, so neither the blast nor
  // the chain gets to it.
  const Entity beyond = animal(w, 160, 84, 3);
  blast_damage_animals(w.world, 100, 100, false);
  EXPECT_TRUE(flung(w, first));
  EXPECT_TRUE(flung(w, second));
  EXPECT_FALSE(flung(w, beyond));

  CombatWorld h;
  const Entity in_hut = animal(h, 78, 84, 1, 160);
  // 256 is 0x100, whose low byte is 0, while 160 fits in the low byte. Both animals stand exactly
  // on the test point, so distance cannot account for the different results.
  const Entity wait_256 = animal(h, 78, 84, 2, 256);
  blast_damage_animals(h.world, 100, 100, false);
  EXPECT_FALSE(flung(h, in_hut)) << "wait 160 sits in the hut";
  EXPECT_TRUE(flung(h, wait_256)) << "only the low byte of wait protects";
}

TEST(BlastUnits, DeadSourceReactionCraneAndApc) {
  CombatWorld w;
  auto& dead = w.r.ctx().emplace<DosDeadActorRecords>();
  const Entity source = w.r.create();
  // The handle is dead before the blast, so the victims can learn the source's position only from
  // the record stored below.
  w.r.destroy(source);
  dead.records[0] = DosDeadActorRecord{source, 400, 300, 1, 0};

  const Entity crane = make_armed(w.world, 292, 292, 2, UnitKind::kVehicle, 6);
  // The crane gets the same gun state as the gun and stands on the same spot, so a missing
  // component cannot be why it has no target.
  w.r.emplace<DosGunState>(crane);
  bucket(w, crane);
  const Entity gun = make_armed(w.world, 292, 292, 2, UnitKind::kGun);
  w.r.emplace<DosGunState>(gun);
  bucket(w, gun);
  blast_damage_units(w.world, 300, 300, 1, 1, false, source);
  EXPECT_FALSE(w.r.all_of<DosTurretRobotTarget>(crane)) << "a crane never strikes back";
  // This must stop the test on failure, since the next lines read the component.
  ASSERT_TRUE(w.r.all_of<DosTurretRobotTarget>(gun));
  EXPECT_EQ(w.r.get<DosTurretRobotTarget>(gun).target, source);
  EXPECT_EQ(w.r.get<CombatTarget>(gun).target, source);
  EXPECT_EQ(w.r.get<CombatTarget>(gun).engaged, 1);
}

TEST(BlastUnits, ApcStrikesBackOnlyInRangeAndSight) {
  // With a range of 120, a source at x 360 is 76 px from the carrier's corner at 284, and one at
  // 1000 is 716 px away.
  for (const std::int32_t source_x : {360, 1000}) {
    CombatWorld w;
    auto& dead = w.r.ctx().emplace<DosDeadActorRecords>();
    const Entity source = w.r.create();
    w.r.destroy(source);
    // The record sits at index 3 here and at 0 in the test above: the source is matched by its
    // handle, not by a fixed place in the table.
    dead.records[3] = DosDeadActorRecord{source, source_x, 292, 1, 0};
    const Entity apc = make_armed(w.world, 284, 284, 2, UnitKind::kVehicle, 4);
    w.r.emplace<DosGunState>(apc);
    w.r.get<Combat>(apc).range = 120.0f;
    w.r.emplace<DosGroupOrder>(apc, DosGroupOrder{1});
    bucket(w, apc);
    blast_damage_units(w.world, 300, 300, 1, 1, false, source);
    EXPECT_EQ(w.r.all_of<DosTurretRobotTarget>(apc), source_x == 360) << source_x;
  }
}

}  // namespace
}  // namespace vorn
