// Projectile impact: terrain stops, the target search, crew snipes, armour chips, the DOS hit point
// rule, quarter-mark wear, the destruction burst and the sand spurt slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/projectile_impact.hpp"
#include "game/combat/units_near.hpp"
#include "game/dos_world_support.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/sand_spurts.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A fresh map, registry and random stream for one check, so effect counts and expected draws start
// from a known state. `r` refers into `world`, so a copy of this struct would still work on the
// first one's registry.
struct ImpactWorld {
  World world;
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  ImpactWorld() {
    test::make_dos_world(world, 32, 32, 0);
    r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 640, 400});
  }
  // Starts at 100 of 100 hit points. The position is the upper left corner: a robot at (200, 200)
  // has its hit box centred on (208, 208), which is why the tests aim 8 px right and down.
  Entity unit(std::int32_t x, std::int32_t y, std::uint8_t team) {
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Health>(e, Health{100, 100});
    return e;
  }
  Entity robot(std::int32_t x, std::int32_t y, std::uint8_t team) {
    const Entity e = unit(x, y, team);
    r.emplace<Robot>(e);
    return e;
  }
  Entity vehicle(std::int32_t x, std::int32_t y, std::uint8_t team, std::uint8_t kind) {
    const Entity e = unit(x, y, team);
    r.emplace<Vehicle>(e, Vehicle{kind});
    return e;
  }
  // Stands at (400, 400), clear of the shots, on the same team that `hit` uses by default. The
  // crew snipe roll reads its intelligence from `wander_chance`.
  Entity shooter(std::uint8_t intelligence) {
    const Entity e = robot(400, 400, 1);
    r.emplace<DosInfantry>(e).wander_chance = intelligence;
    return e;
  }
  // Places the shot at its impact point without any flight. The result is true when terrain or a
  // unit stops the shot, and false when it flies on.
  bool hit(std::int32_t x, std::int32_t y, std::int32_t damage, Entity from = kNullEntity, std::uint8_t team = 1) {
    Projectile p;
    p.walk_x = x;
    p.walk_y = y;
    p.damage = damage;
    p.team = team;
    p.shooter = from;
    return projectile_impact(world, p);
  }
  // Sets the main stream so that its next draw gives `low7` in its low seven bits.
  void next_draw_low7(std::uint32_t low7) {
    // Tries each start value with one step and stores the value before that step, so the next draw
    // makes it. The draw under test must therefore be the first one after this call. A `low7`
    // above 127 matches nothing and leaves the stream as it was.
    for (std::uint32_t s = 1; s < 0x10000; ++s) {
      if ((dos_rng_step(static_cast<std::uint16_t>(s)) & 0x7F) == low7) {
        world.rng_main = static_cast<std::uint16_t>(s);
        return;
      }
    }
  }
};

TEST(ProjectileImpact, TerrainStopsByHalfTile) {
  ImpactWorld w;
  w.world.dos_map[2 * 32 + 2] = 3;  // tile (2, 2) stops shots
  const Entity from = w.shooter(0);
  // Tiles are 16 px, so y 34 is 2 px into row 2 and in its upper half. In the next shot y 42 is 10
  // px in, so the row below has a say as well.
  EXPECT_TRUE(w.hit(40, 34, 10, from)) << "upper half: the tile alone stops it";
  // The shooter was made without this component, so the impact itself has to add it.
  EXPECT_EQ(w.r.get<DosTerrainMisses>(from).count, 1);
  EXPECT_EQ(w.r.storage<BlastBody>().size(), 1u) << "one spark particle";
  EXPECT_FALSE(w.hit(40, 42, 10, from)) << "lower half: the tile below is open";
  // Now both the tile that holds the point and the one below it stop shots, which is what the
  // lower half needs.
  w.world.dos_map[3 * 32 + 2] = 46;
  EXPECT_TRUE(w.hit(40, 42, 10, from));
  EXPECT_EQ(w.r.get<DosTerrainMisses>(from).count, 2);
  EXPECT_FALSE(w.hit(-20, 34, 10, from)) << "off the map nothing stops a shot";
  // A hit on a unit resets the count.
  w.robot(100, 100, 2);
  // This shot ends on an enemy, so the count has to go from 2 back to 0.
  EXPECT_TRUE(w.hit(108, 108, 10, from));
  EXPECT_EQ(w.r.get<DosTerrainMisses>(from).count, 0);
}

TEST(ProjectileImpact, ArmourChipAndFullRobotDamage) {
  for (std::uint16_t seed : {0x1234, 0x0BEE, 0x4321, 0x7777}) {
    ImpactWorld w;
    w.world.rng_main = seed;
    const Entity jeep = w.vehicle(100, 100, 2, 0);
    // The chip is bit 9 of the first draw after the seed, worked out here with the same generator.
    // A hit of 5 therefore costs the jeep 0 or 1 point, while the robot below loses all 5.
    const int chip = (dos_rng_step(seed) >> 9) & 1;
    EXPECT_TRUE(w.hit(110, 110, 5));
    EXPECT_EQ(w.r.get<Health>(jeep).current, 100 - chip) << seed;
    const Entity grunt = w.robot(200, 200, 2);
    // Taken after the jeep's hit, so the comparison covers only the draws of the robot's hit.
    const std::uint16_t before = w.world.rng_main;
    EXPECT_TRUE(w.hit(208, 208, 5));
    EXPECT_EQ(w.r.get<Health>(grunt).current, 95);
    EXPECT_NE(w.world.rng_main, before) << "the sparks draw";
  }
  ImpactWorld w;
  const Entity friendly = w.robot(100, 100, 1);
  EXPECT_FALSE(w.hit(108, 108, 5)) << "own team is not hit";
  EXPECT_EQ(w.r.get<Health>(friendly).current, 100);
  w.robot(200, 200, 2);
  // 217 is 9 px from the robot's centre at 208, one more than its reach.
  EXPECT_FALSE(w.hit(208 + 9, 208, 5)) << "a robot's half size is 8";
  w.vehicle(300, 300, 2, 1);
  // The edge itself counts: a point exactly 16 px away still hits.
  EXPECT_TRUE(w.hit(308 + 16, 308, 5)) << "a vehicle's is 16";
}

TEST(ProjectileImpact, HitPointsOfExactlyZeroStayAlive) {
  Registry r;
  const Entity e = r.create();
  std::int32_t hp = 30;
  struct Step {
    std::int32_t damage, hp;
    bool zero;
  };
  // The steps share `hp` and the mark, so their order matters. 30 - 30 lands on zero, which is
  // kept as 1 plus the mark. Damage 0 changes neither. The next point gives -1, as if counted from
  // zero, and takes the mark off.
  for (const Step s : {Step{30, 1, true}, Step{0, 1, true}, Step{1, -1, false}}) {
    apply_health_damage(r, e, hp, s.damage);
    EXPECT_EQ(hp, s.hp) << s.damage;
    EXPECT_EQ(r.all_of<DosHealthZero>(e), s.zero) << s.damage;
  }

  ImpactWorld w;
  const Entity grunt = w.robot(100, 100, 2);
  // The same rule through a whole impact: 20 - 20 leaves the robot alive at 1, and a single
  // further point kills it.
  w.r.get<Health>(grunt).current = 20;
  w.hit(108, 108, 20);
  EXPECT_EQ(w.r.get<Health>(grunt).current, 1);
  EXPECT_FALSE(w.r.all_of<Dying>(grunt));
  w.hit(108, 108, 1);
  EXPECT_TRUE(w.r.all_of<Dying>(grunt));
  EXPECT_TRUE(w.r.all_of<DosDestroyedFx>(grunt));
}

TEST(ProjectileImpact, CrewSnipes) {
  struct Case {
    const char* what;
    std::uint8_t intelligence;
    int target;  // 0 jeep, 1 tank with crew state 3, 2 gun
    std::uint32_t n;
    bool sniped;
  };
  // The cases sit at the limits of the roll. 127 is the highest value of seven bits and still
  // snipes a jeep or tank, but not a gun even at intelligence 255. Intelligence 0 fails on the
  // lowest value, 0.
  for (const Case c : {Case{"jeep, intelligence 128", 128, 0, 127, true}, Case{"tank, intelligence 200", 200, 1, 127, true},
                       Case{"gun at n 127", 255, 2, 127, false}, Case{"gun at n 126", 255, 2, 126, true},
                       Case{"intelligence 0", 0, 0, 0, false}}) {
    ImpactWorld w;
    const Entity from = w.shooter(c.intelligence);
    const Entity target = c.target == 2 ? w.unit(100, 100, 2) : w.vehicle(100, 100, 2, c.target == 0 ? 0 : 1);
    if (c.target == 2) w.r.emplace<Cannon>(target);
    if (c.target == 1) w.r.emplace<DosTankCrew>(target).crew_counter = 3;
    w.r.emplace<Driver>(target, Driver{30, 30, 0, 1, 30, 0});
    // Comes after all the set-up, directly before the shot, so that no other draw can use up the
    // prepared one.
    w.next_draw_low7(c.n);
    w.hit(108, 108, 12, from);
    EXPECT_EQ(w.r.get<Driver>(target).crew_hp, c.sniped ? 18 : 30) << c.what;
    // The hit goes to the crew or to the hull, not to both: 30 - 12 = 18 with a whole hull, or 30
    // with a damaged one.
    EXPECT_EQ(w.r.get<Health>(target).current == 100, c.sniped) << c.what;
  }
  // A shooter that is gone snipes with intelligence 0, and the draw is still made.
  ImpactWorld w;
  const Entity gone = w.shooter(255);
  w.r.destroy(gone);
  const Entity jeep = w.vehicle(100, 100, 2, 0);
  w.r.emplace<Driver>(jeep);
  // Capture starts after the set-up, so the first site listed belongs to the shot. Leaving the
  // roll out would shift every later draw of the stream.
  test::TraceCapture trace(w.world);
  w.hit(108, 108, 12, gone);
  ASSERT_FALSE(trace.sites().empty());
  EXPECT_EQ(trace.sites().front(), 0x51dbau);
  EXPECT_EQ(w.r.get<Driver>(jeep).crew_hp, 30);
}

TEST(ProjectileImpact, FatalSnipeAbandonsTheHull) {
  // The crew has 10 points, so 10 and 11 fall on either side of death: exactly zero survives and
  // one below does not.
  for (const std::int32_t damage : {10, 11}) {
    ImpactWorld w;
    const Entity from = w.shooter(255);
    const Entity jeep = w.vehicle(100, 100, 3, 0);
    // The slot number is also the index of the dead actor record that is checked at the end.
    w.r.emplace<DosActorSlot>(jeep, DosActorSlot{7});
    w.r.emplace<Driver>(jeep, Driver{10, 30, 0, 1, 10, 0});
    w.r.emplace<Velocity>(jeep, Velocity{3.0f, 4.0f});
    w.r.emplace<Waypoint>(jeep).active = 1;
    const Entity crew = w.r.create();
    // A parked crewman refers to its hull by entity. The link has to be cleared when the hull is
    // abandoned and kept when the crew lives.
    w.r.emplace<DosParkedCrew>(crew).hull = jeep;
    w.next_draw_low7(0);
    w.hit(108, 108, damage, from);
    const Driver& d = w.r.get<Driver>(jeep);
    EXPECT_EQ(d.crew_hp, 0) << damage;
    // `crew_hp` stops at 0 for both damages, while `state` keeps the signed rest: 10 - 10 = 0 and
    // 10 - 11 = -1. Only this field tells the two outcomes apart.
    EXPECT_EQ(d.state, 10 - damage);
    const bool dead = damage == 11;
    EXPECT_EQ(w.r.get<OwnerTeam>(jeep).team, dead ? 0 : 3);
    EXPECT_FALSE(w.r.all_of<DosHullAbandoned>(jeep)) << "the hull registration takes the mark at once";
    EXPECT_EQ(w.r.all_of<DosItem>(jeep), dead);
    if (dead) {
      // Jeep item point (96, 93), snapped to its tile corner (96, 96); the hull does not move.
      EXPECT_EQ(w.r.get<DosItem>(jeep).x, 96);
      EXPECT_EQ(w.r.get<DosItem>(jeep).y, 96);
      EXPECT_EQ(w.r.get<Transform>(jeep).x, 100);
      EXPECT_FALSE(w.r.all_of<DosActorSlot>(jeep));
    }
    EXPECT_EQ(w.r.get<DosParkedCrew>(crew).hull, dead ? kNullEntity : jeep);
    EXPECT_EQ(w.r.get<Health>(jeep).current, 100) << "a snipe never touches the hull";
    // Filled under the slot the jeep held before it lost `DosActorSlot`, and with team 3, though
    // the hull itself is on team 0 by now. Both must be read before they are cleared.
    const DosDeadActorRecord& rec = w.r.ctx().get<DosDeadActorRecords>().records[7];
    EXPECT_EQ(rec.entity, dead ? jeep : kNullEntity);
    if (dead) {
      EXPECT_EQ(rec.x, 100);
      EXPECT_EQ(rec.team, 3);
      EXPECT_EQ(rec.vehicle, 1);
      EXPECT_EQ(w.r.get<Velocity>(jeep).x, 0.0f);
      EXPECT_EQ(w.r.get<Waypoint>(jeep).active, 0);
      EXPECT_EQ(w.r.storage<BlastBody>().size(), 1u) << "the crewman's body";
    }
  }
}

TEST(ProjectileImpact, FatalSnipeOnBadGroundDestroysTheHull) {
  ImpactWorld w;
  // The item covers two by two tiles from its corner (96, 96), as 96 / 16 = 6. Water under one of
  // the four is enough.
  w.world.dos_map[7 * 32 + 7] = 1;  // water under the jeep's item tiles (6..7, 6..7)
  const Entity from = w.shooter(255);
  const Entity jeep = w.vehicle(100, 100, 3, 0);
  w.r.emplace<Driver>(jeep, Driver{10, 30, 0, 1, 10, 0});
  w.next_draw_low7(0);
  w.hit(108, 108, 11, from);
  // The shot is the fatal one of the test above and only the ground differs. The entity is gone
  // altogether, so its components can't be read any more.
  EXPECT_FALSE(w.r.valid(jeep));
}

TEST(ProjectileImpact, ShieldedGun) {
  for (const bool snipe : {true, false}) {
    ImpactWorld w;
    // The prepared draw is the same for both runs, so intelligence alone selects between snipe and
    // ordinary hit.
    const Entity from = w.shooter(snipe ? 255 : 0);
    const Entity gun = w.unit(100, 100, 2);
    w.r.emplace<Cannon>(gun);
    w.r.emplace<Driver>(gun);
    w.r.emplace<DosExitShield>(gun, DosExitShield{0, 1, 0});
    w.next_draw_low7(0);
    // 40 is more than the crew's 30 points, so without the shield a snipe would kill.
    w.hit(108, 108, 40, from);
    EXPECT_EQ(w.r.get<Driver>(gun).crew_hp, 30);
    EXPECT_EQ(w.r.get<Health>(gun).current, 100);
    // The empty check comes first, because `front()` needs at least one entry and a shielded snipe
    // may leave none.
    const bool ricochet = !w.sounds.lines.empty() && w.sounds.lines.front() == "sample RICOCH1 95 11025";
    EXPECT_EQ(ricochet, !snipe);
    EXPECT_EQ(w.r.storage<BlastBody>().size() > 0, !snipe) << "sparks only on an ordinary hit";
  }
}

TEST(ProjectileImpact, BucketOrderDecidesBetweenTwoUnits) {
  ImpactWorld w;
  auto& buckets = w.r.ctx().emplace<DosRobotBuckets>();
  // The point (300, 300): b = 16 x ((296 - 8) >> 7) + ((296 - 8) >> 7) = 34.
  const Entity left = w.robot(292, 292, 2);
  const Entity own = w.robot(292, 292, 3);
  // Both robots are enemies at the same spot, and `left` was created and listed first. Only the
  // order in which buckets are searched can make `own` the one that is hit.
  buckets.buckets[33].push_back(left);
  buckets.buckets[34].push_back(own);
  w.hit(300, 300, 10);
  EXPECT_EQ(w.r.get<Health>(own).current, 90);
  EXPECT_EQ(w.r.get<Health>(left).current, 100);
  // Entities outside the buckets are never found.
  const Entity unlisted = w.robot(600, 600, 2);
  EXPECT_FALSE(w.hit(608, 608, 10));
  EXPECT_EQ(w.r.get<Health>(unlisted).current, 100);

  // The box search goes by bucket offset from -1 upwards, so it gives `left` first, whereas the
  // impact above starts with the point's own bucket.
  std::vector<Entity> found = robots_in_box(w.r, 290, 290, 310, 310);
  EXPECT_EQ(found, (std::vector<Entity>{left, own})) << "offset -1 before 0";
  // The robots' hit boxes reach to x 308, yet a box that starts at 301 leaves them out: overlap
  // alone doesn't count.
  EXPECT_TRUE(robots_in_box(w.r, 301, 290, 310, 310).empty());
  World bare;
  // With no buckets in the context the result is empty, not an error.
  EXPECT_TRUE(robots_in_box(bare.registry, 0, 0, 1000, 1000).empty());
}

// Through the unit grid the buckets still decide: the first bucket entry in reach is hit, a unit in reach
// but in no bucket is not, and a crowd larger than the grid's short list takes the full search.
TEST(ProjectileImpact, TheUnitGridKeepsTheBucketOrder) {
  struct Case {
    const char* what;
    int crowd;  // enemies in reach listed in bucket 33, searched after bucket 34
    bool listed;
  };
  for (const Case c : {Case{"two units", 1, true}, Case{"crowd of ten", 9, true}, Case{"unlisted", 1, false}}) {
    ImpactWorld w;
    auto& buckets = w.r.ctx().emplace<DosRobotBuckets>();
    std::vector<Entity> crowd;
    // Corners lie at x 290 to 294 and y 293 or 294, so every centre is within 8 px of (300, 300)
    // and each could take the hit.
    for (int i = 0; i < c.crowd; ++i) crowd.push_back(w.robot(290 + i % 5, 293 + i / 5, 2));
    const Entity first = w.robot(292, 292, 2);
    const Entity friendly = w.robot(292, 292, 1);
    if (c.listed) {
      for (const Entity e : crowd) buckets.buckets[33].push_back(e);
      // Listed ahead of `first`, so the search has to pass over a unit of the shooter's team and
      // go on within the same bucket.
      buckets.buckets[34].push_back(friendly);
      buckets.buckets[34].push_back(first);
    }
    UnitsNear units(w.r);
    Projectile p;
    p.walk_x = 300;
    p.walk_y = 300;
    p.damage = 10;
    p.team = 1;
    // In the unlisted case enemies stand in reach and the grid can see them, but the shot must
    // still fly on.
    EXPECT_EQ(projectile_impact(w.world, p, &units), c.listed) << c.what;
    EXPECT_EQ(w.r.get<Health>(first).current, c.listed ? 90 : 100) << c.what;
    EXPECT_EQ(w.r.get<Health>(friendly).current, 100) << c.what;
    for (const Entity e : crowd) EXPECT_EQ(w.r.get<Health>(e).current, 100) << c.what;
  }
}

TEST(ProjectileImpact, QuarterMarkCuts) {
  struct Case {
    std::int32_t cur, damage;
    int kept;  // percent; 100 for no cut
  };
  // A cut is made when the hit takes the hull below a quarter mark it was not yet under. 100 - 26
  // = 74 passes 75 and keeps 90 percent; 60 - 20 = 40 passes 50 and keeps 85. 100 - 80 = 20 passes
  // three marks but keeps 80, so cuts are not multiplied. 75 - 5 starts on the mark and costs
  // nothing.
  for (const Case c : {Case{100, 26, 90}, Case{100, 80, 80}, Case{75, 5, 100}, Case{60, 20, 85}, Case{10, 20, 100},
                       Case{100, 0, 100}}) {
    Registry r;
    const Entity tank = r.create();
    r.emplace<Vehicle>(tank, Vehicle{1});
    r.emplace<Health>(tank, Health{c.cur, 100});
    r.emplace<DosVehicleTier>(tank, DosVehicleTier{100, 100});
    r.emplace<MoveSpeed>(tank, MoveSpeed{48.0f, 40});
    // Compares the current hit points with what the damage would leave, so it has to run before
    // the damage is taken off.
    apply_damage_slowdown(r, tank, c.damage);
    EXPECT_EQ(r.get<DosVehicleTier>(tank).intelligence, c.kept) << c.cur << " -" << c.damage;
    EXPECT_EQ(r.get<DosVehicleTier>(tank).fire_rate, c.kept);
    // Multiplied before dividing, as 85 / 100 is 0 in whole numbers: 40 * 85 / 100 = 34.
    EXPECT_EQ(r.get<MoveSpeed>(tank).dos_speed, 40 * c.kept / 100);
    EXPECT_EQ(r.get<DosOriginalMoveSpeed>(tank).speed, 40) << "stored at the first damage, cut or not";
    EXPECT_EQ(r.get<Health>(tank).current, c.cur) << "hit points are not changed here";
  }
  // A jeep keeps its fire rate; the original speed is never overwritten.
  Registry r;
  const Entity jeep = r.create();
  r.emplace<Vehicle>(jeep, Vehicle{0});
  r.emplace<Health>(jeep, Health{100, 100});
  r.emplace<DosVehicleTier>(jeep, DosVehicleTier{100, 100});
  r.emplace<MoveSpeed>(jeep, MoveSpeed{48.0f, 40});
  apply_damage_slowdown(r, jeep, 30);
  // By now the speed is 36. Storing the original again on this call would lose the 40.
  apply_damage_slowdown(r, jeep, 0);
  EXPECT_EQ(r.get<DosVehicleTier>(jeep).fire_rate, 100);
  EXPECT_EQ(r.get<DosVehicleTier>(jeep).intelligence, 90);
  EXPECT_EQ(r.get<MoveSpeed>(jeep).dos_speed, 36);
  EXPECT_EQ(r.get<DosOriginalMoveSpeed>(jeep).speed, 40);
}

TEST(ProjectileImpact, DestroyWithFxOnceAndWithoutTransform) {
  ImpactWorld w;
  const Entity tank = w.vehicle(100, 100, 2, 1);
  w.r.get<Health>(tank).current = 0;
  destroy_with_fx(w.world, tank, true);
  EXPECT_TRUE(w.r.all_of<Dying>(tank));
  const std::size_t bodies = w.r.storage<BlastBody>().size();
  EXPECT_EQ(bodies, 17u) << "16 pieces and the turret at detail 3";
  destroy_with_fx(w.world, tank, true);
  EXPECT_EQ(w.r.storage<BlastBody>().size(), bodies) << "a second call does nothing";
  EXPECT_EQ(w.r.ctx().get<DosSoundGates>().gates[0], 1) << "the destruction sound took the gate";

  // Without a Transform it ends silently at the first read.
  const Entity bare = w.r.create();
  w.r.emplace<Health>(bare, Health{0, 10});
  destroy_with_fx(w.world, bare, true);
  // This mark is set before the Transform is read and `Dying` only after it, so an entity without
  // a position ends up with the first alone.
  EXPECT_TRUE(w.r.all_of<DosDestroyedFx>(bare));
  EXPECT_FALSE(w.r.all_of<Dying>(bare));
  destroy_with_fx(w.world, kNullEntity, true);
}

TEST(ProjectileImpact, SandSpurtSlots) {
  ImpactWorld w;
  w.world.dos_map[1 * 32 + 1] = 9;
  EXPECT_TRUE(leave_sand_spurt(w.world, 24, 24));
  const DosSandSpurts& spurts = w.r.ctx().get<DosSandSpurts>();
  // The slot holds the point less 4 px: 24 - 4 = 20.
  EXPECT_EQ(spurts.slots[0].x, 20);
  EXPECT_EQ(spurts.slots[0].kind, 1);
  EXPECT_EQ(spurts.entities[0], kNullEntity);
  w.world.dos_map[0] = 7;
  EXPECT_FALSE(leave_sand_spurt(w.world, 8, 8)) << "road makes no spurt";
  // The first spurt took slot 0 and these 19 fill the rest. They all succeed only because the
  // refused spurt on the road used up no slot.
  for (int i = 1; i < 20; ++i) EXPECT_TRUE(leave_sand_spurt(w.world, 100, 100));
  EXPECT_EQ(spurts.slots[19].kind, 0);
  EXPECT_FALSE(leave_sand_spurt(w.world, 100, 100)) << "all 20 slots in use";
}

}  // namespace
}  // namespace vorn
