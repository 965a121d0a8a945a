// An explosion acting on the world: the footprint rules, the structure operations, the fireball
// with its deferred damage and its 50 slots, and the rotating explosion sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/blast_damage.hpp"
#include "game/combat/blast_structures.hpp"
#include "game/combat_support.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;

// Exercises explosions from the single structure operations up to blast_damage, which hits
// structures at once and leaves units to a fireball that run_blast_pass advances. Tests place
// targets with structure() or by hand, fire once and compare health, since each rule shows as
// damage taken or not taken. Targets from structure() have no TileFootprint, so they suit the
// operations that work from position and kind; the footprint rules need that component added.
// Fireball slots, sound gates and animal homes are shared state in the world, so most cases start
// from a new one.
Entity structure(CombatWorld& w, std::uint8_t kind, std::int32_t x, std::int32_t y, std::int32_t health,
                 std::uint8_t team = 0) {
  const Entity e = w.r.create();
  Building b;
  b.kind = kind;
  w.r.emplace<Building>(e, b);
  w.r.emplace<Transform>(e, Transform{x, y});
  w.r.emplace<Health>(e, Health{health, health});
  w.r.emplace<OwnerTeam>(e, OwnerTeam{team});
  return e;
}

// Leaves the other blast fields at their defaults; team 0 is a blast that belongs to no team.
BlastArgs at(std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t team = 0) {
  BlastArgs a;
  a.x = x;
  a.y = y;
  a.damage = damage;
  a.team = team;
  return a;
}

TEST(BlastDamage, FootprintMarginsAndFortHalves) {
  struct Case {
    const char* what;
    bool rock;
    std::uint8_t kind;
    std::int32_t x;
    std::int32_t team;
    bool hit;
  };
  // Footprint tiles (10, 10) 2 x 2: pixels 160..192. The point's y is inside.
  const Case cases[] = {
      {"building 16 px right of its edge", false, 6, 192 + 16, 0, true},
      {"building 17 px right", false, 6, 192 + 17, 0, false},
      {"rock 4 px right", true, 0, 192 + 4, 0, true},
      {"rock 5 px right", true, 0, 192 + 5, 0, false},
      {"fort half, teamless blast", false, 0, 170, 0, true},
      {"fort half, team blast", false, 0, 170, 1, false},
  };
  for (const Case& c : cases) {
    CombatWorld w(false);
    const Entity e = w.r.create();
    if (c.rock) {
      w.r.emplace<Rock>(e, Rock{10, 10, -1});
    } else {
      Building b;
      b.kind = c.kind;
      w.r.emplace<Building>(e, b);
    }
    w.r.emplace<Transform>(e, Transform{160, 160});
    w.r.emplace<TileFootprint>(e, TileFootprint{10, 10, 2, 2});
    w.r.emplace<Health>(e, Health{100, 100});
    blast_damage(w.world, at(c.x, 170, 30, c.team));
    EXPECT_EQ(w.r.get<Health>(e).current, c.hit ? 70 : 100) << c.what;
  }
}

TEST(BlastStructures, BuildingPickAndByteDamage) {
  CombatWorld w(false);
  // Two overlapping factories without pseudo-fort numbers: the lower entity value wins.
  const Entity a = structure(w, 4, 100, 100, 100);
  const Entity b = structure(w, 4, 100, 100, 100);
  // Only one building takes the hit even though both cover the point. The damage is cut to its low
  // byte first, so 300 takes off 44 and leaves 56.
  blast_damage_buildings(w.world, 120, 130, 300, 0, kNullEntity);
  EXPECT_EQ(w.r.get<Health>(a).current, 56) << "300 & 255 = 44";
  EXPECT_EQ(w.r.get<Health>(b).current, 100);
  // One with a pseudo-fort number wins over one without.
  w.r.get<Building>(b).record = 3;
  blast_damage_buildings(w.world, 120, 130, 10, 0, kNullEntity);
  EXPECT_EQ(w.r.get<Health>(b).current, 90);
  EXPECT_EQ(w.r.get<Health>(a).current, 56);
  // The radar's bottom edge (y - 10 = ty + 48) is inside.
  const Entity radar = structure(w, 2, 500, 500, 100);
  blast_damage_buildings(w.world, 510, 500 + 48 + 10, 5, 0, kNullEntity);
  EXPECT_EQ(w.r.get<Health>(radar).current, 95);
  // One pixel lower, y - 10 is 549 and falls outside, so the health stays at 95.
  blast_damage_buildings(w.world, 510, 500 + 49 + 10, 5, 0, kNullEntity);
  EXPECT_EQ(w.r.get<Health>(radar).current, 95);
}

TEST(BlastStructures, FortsByTeamCountAndHealthRule) {
  {
    // Two teams own forts: team 3's blast hits team 2's fort (the other side of team 3 is 2).
    CombatWorld w(false);
    // This far fort is out of reach; it is there to make team 1 the second owner, which selects
    // the two-team rule.
    const Entity f1 = structure(w, 0, 1000, 1000, 100, 1);
    // Placed at y 116 because a team 2 box starts 16 pixels above its position, here at 100.
    const Entity f2 = structure(w, 0, 100, 116, 100, 2);
    blast_damage_forts(w.world, 150, 150, 10, 3, kNullEntity, false);
    EXPECT_EQ(w.r.get<Health>(f2).current, 90);
    EXPECT_EQ(w.r.get<Health>(f1).current, 100);
  }
  {
    // Three teams: any fort but the blaster's own.
    CombatWorld w(false);
    // The blaster's own fort is created first at the same spot, so it would win by entity order if
    // it were not skipped. The other fort has kind 1, which shows that kinds 0 and 1 both count as
    // forts.
    const Entity own = structure(w, 0, 100, 100, 100, 3);
    const Entity other = structure(w, 1, 100, 100, 100, 4);
    // Only raises the number of owning teams to three, which switches the rule from "the other
    // side" to "any but my own".
    structure(w, 0, 2000, 2000, 100, 1);
    blast_damage_forts(w.world, 150, 150, 10, 3, kNullEntity, false);
    EXPECT_EQ(w.r.get<Health>(own).current, 100);
    EXPECT_EQ(w.r.get<Health>(other).current, 90);
  }
  {
    // Team 2's box sits 16 px higher: y - 2 = 100 - 16 hits it, not a team-1 fort there.
    CombatWorld w(false);
    const Entity two = structure(w, 0, 100, 100, 100, 2);
    // With y 86 the tested value is 84, the very top row of team 2's box. A team 1 box at the same
    // position starts at 100, so the same point misses it.
    blast_damage_forts(w.world, 150, 86, 10, 1, kNullEntity, false);
    EXPECT_EQ(w.r.get<Health>(two).current, 90);
    CombatWorld v(false);
    const Entity one = structure(v, 0, 100, 100, 100, 1);
    blast_damage_forts(v.world, 150, 86, 10, 2, kNullEntity, false);
    EXPECT_EQ(v.r.get<Health>(one).current, 100);
  }
  // From health 3, a damage of 3 reaches 0 and kills the fort, while a damage of 2 leaves it alive
  // with 1.
  for (auto [damage, left] : {std::pair{3, 0}, std::pair{2, 1}}) {
    CombatWorld w(false);
    const Entity fort = structure(w, 0, 100, 100, 3, 2);
    // Keeps two teams on the map, so team 1's blast is aimed at team 2.
    structure(w, 0, 2000, 2000, 100, 1);
    blast_damage_forts(w.world, 150, 150, damage, 1, kNullEntity, false);
    EXPECT_EQ(w.r.get<Health>(fort).current, left) << damage;
    EXPECT_EQ(w.r.all_of<Dying>(fort) || !w.r.valid(fort), left == 0) << damage;
  }
}

TEST(BlastStructures, HutRadiusAndNegativeIndex) {
  // The hut is 2 pixels above the blast in both cases, and the limit lies between 8 and 9 pixels
  // sideways.
  for (auto [dx, destroyed] : {std::pair{8, true}, std::pair{9, false}}) {
    CombatWorld w;
    auto& homes = w.r.ctx().emplace<DosAnimalHomes>();
    homes.count = 1;
    homes.homes[0] = DosAnimalHome{200 - dx, 198, -5};  // a negative hut index clears no slot
    w.r.ctx().emplace<DosItemSlots>().reserved.fill(1);
    blast_damage_animal_homes(w.world, 200, 200);
    // A destroyed home stays in the array and is marked by an x of 0xFFFF.
    EXPECT_EQ(homes.homes[0].x == 0xFFFF, destroyed) << dx;
    for (std::uint8_t slot : w.r.ctx().get<DosItemSlots>().reserved) ASSERT_EQ(slot, 1);
  }
  CombatWorld w;
  auto& homes = w.r.ctx().emplace<DosAnimalHomes>();
  homes.count = 1;
  homes.homes[0] = DosAnimalHome{200, 198, 64};
  w.r.ctx().emplace<DosItemSlots>().reserved.fill(1);
  // The hut's tile is column 12, row 12, with class 33 under the top bit. Destroying the hut
  // clears the class to 0 but must keep that top bit, frees item slot 64 and opens the tile in the
  // nav grid at cost 100.
  w.world.dos_map[(198 >> 4) * 128 + (200 >> 4)] = 0x80 | 33;
  blast_damage_animal_homes(w.world, 200, 200);
  EXPECT_EQ(w.r.ctx().get<DosItemSlots>().reserved[64], 0);
  EXPECT_EQ(w.world.dos_map[(198 >> 4) * 128 + (200 >> 4)], 0x80);
  EXPECT_EQ(w.world.nav_grid.cost_at(200 >> 4, 198 >> 4), 100);
}

TEST(BlastFireballs, SizeScaleAndThirdStepDamage) {
  CombatWorld w(false);
  const Entity big = spawn_death_effect(w.r, 100, 100, 200, false, 3);
  ASSERT_NE(big, kNullEntity);
  // The stored size is held to 0..127, but the sprite scale follows the requested size: 200 / 128
  // = 1.5625.
  EXPECT_EQ(w.r.get<BlastImpact>(big).size, 127);
  EXPECT_FLOAT_EQ(w.r.get<Sprite>(big).scale, 1.5625f);
  const Entity none = spawn_death_effect(w.r, 100, 100, -5, false, 3);
  EXPECT_EQ(w.r.get<BlastImpact>(none).size, 0);

  // A deferred blast on a legacy map: the unit is hurt on the third step of the pass, not before.
  CombatWorld v(false);
  const Entity robot = make_armed(v.world, 92, 92, 1);
  blast_damage(v.world, at(100, 100, 40, 2));
  // The length of one DOS pass in seconds, so each call below advances the fireball by one step.
  const float dt = 1.0f / 17.5f;
  run_blast_pass(v.world, dt);
  run_blast_pass(v.world, dt);
  EXPECT_EQ(v.r.get<Health>(robot).current, 100);
  run_blast_pass(v.world, dt);
  EXPECT_EQ(v.r.get<Health>(robot).current, 60);
  // With the three calls before, this makes 23 steps, well past the 12 frames.
  for (int i = 0; i < 20; ++i) run_blast_pass(v.world, dt);
  EXPECT_EQ(v.r.storage<BlastImpact>().size(), 0u) << "the fireball ends after its 12 frames";
}

TEST(BlastFireballs, FiftyFirstBlastHasNoFireballButHitsStructures) {
  CombatWorld w(false);
  // Fills all 50 fireball slots, far from the targets so that these fireballs cannot hurt the
  // robot.
  for (int i = 0; i < 50; ++i) ASSERT_NE(spawn_death_effect(w.r, 10, 10, 10, false, 3), kNullEntity);
  const Entity robot = make_armed(w.world, 292, 292, 1);
  const Entity hall = w.r.create();
  Building b;
  b.kind = 6;
  w.r.emplace<Building>(hall, b);
  w.r.emplace<Transform>(hall, Transform{288, 288});
  // Tile (18, 18) spans pixels 288 to 304, so the blast at (300, 300) lies inside it.
  w.r.emplace<TileFootprint>(hall, TileFootprint{18, 18, 1, 1});
  w.r.emplace<Health>(hall, Health{100, 100});
  blast_damage(w.world, at(300, 300, 30, 2));
  EXPECT_EQ(w.r.storage<BlastImpact>().size(), 50u);
  EXPECT_EQ(w.r.get<Health>(hall).current, 70);
  // Five steps go past the third, on which a fireball would have dealt its damage.
  for (int i = 0; i < 5; ++i) run_blast_pass(w.world, 1.0f / 17.5f);
  EXPECT_EQ(w.r.get<Health>(robot).current, 100) << "no fireball, no deferred damage";
}

TEST(BlastDamage, SoundCycleOnePerPass) {
  test::SoundRecorder sounds;
  CombatWorld w;
  w.r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 640, 400});
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    w.r.ctx().emplace<DosSoundGates>().gates = {0, 0};  // a new DOS pass opens the gate
    blast_damage(w.world, at(100, 100, 1));
    blast_damage(w.world, at(100, 100, 1));  // the gate is closed for the second one
  }
  // The order repeats after eight sounds, not after five: EXP1, EXP2 and KOLTEXPLO3 follow the
  // first five, then it starts over. The ninth pass shows this, as a plain rotation of five names
  // would give KOLTEXPLO4 there. Eighteen blasts make nine lines because of the gate.
  const std::vector<std::string> expected = {
      "sample EXP1 95 11025",       "sample EXP2 95 11025",       "sample KOLTEXPLO3 115 11025",
      "sample KOLTEXPLO4 115 11025", "sample KOLTEXPLO5 115 11025", "sample EXP1 95 11025",
      "sample EXP2 95 11025",       "sample KOLTEXPLO3 115 11025", "sample EXP1 95 11025"};
  EXPECT_EQ(sounds.lines, expected);
}

TEST(BlastDamage, ByteZeroDamageMakesNoSpray) {
  CombatWorld w;
  // The low byte of 256 is 0, so this counts as no damage, while 255 below is the largest value
  // that keeps its full amount. Spray particles are the blast bodies of kind 13.
  blast_damage(w.world, at(300, 300, 256));
  std::size_t sprays = 0;
  for (const Entity e : w.r.view<BlastBody>()) sprays += w.r.get<BlastBody>(e).kind == 13;
  EXPECT_EQ(sprays, 0u);
  CombatWorld v;
  blast_damage(v.world, at(300, 300, 255));
  std::size_t more = 0;
  for (const Entity e : v.r.view<BlastBody>()) more += v.r.get<BlastBody>(e).kind == 13;
  EXPECT_GT(more, 0u);
}

}  // namespace
}  // namespace vorn
