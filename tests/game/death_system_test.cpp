// The death system: hull items and their wrecks, passengers first, buildings turned to rubble with
// the DOS demolition, forts left to their demolition, blast deaths and the world without DOS data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/death_config.hpp"
#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "game/death/death_system.hpp"
#include "game/dos_world_support.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A 32 by 32 tile world with a sound recorder and short builders for the tests. With dos false the
// DOS map set-up is skipped and the rest stays the same.
struct DeathWorld {
  World world;
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  explicit DeathWorld(bool dos = true) {
    if (dos) test::make_dos_world(world, 32, 32, 0);
  }
  // Units start with 0 of 100 hit points, so the next death pass takes them unless the test raises
  // the health. A negative slot leaves out DosActorSlot altogether.
  Entity unit(std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot) {
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Health>(e, Health{0, 100});
    r.emplace<Sprite>(e);
    if (slot >= 0) r.emplace<DosActorSlot>(e, DosActorSlot{slot});
    return e;
  }
  Entity vehicle(std::int32_t x, std::int32_t y, std::uint8_t kind, std::int32_t slot = -1) {
    const Entity e = unit(x, y, 2, slot);
    r.emplace<Vehicle>(e, Vehicle{kind});
    return e;
  }
  Entity robot(std::int32_t x, std::int32_t y, std::int32_t slot = -1) {
    const Entity e = unit(x, y, 1, slot);
    r.emplace<Robot>(e);
    r.emplace<Animation>(e);
    return e;
  }
  // Takes position and size in tiles and derives the pixel position at 16 pixels a tile, so that
  // Transform and TileFootprint agree. Tile 4 gives pixel 64.
  Entity building(std::uint8_t kind, std::int32_t tx, std::int32_t ty, std::uint16_t w, std::uint16_t h) {
    const Entity e = unit(tx * 16, ty * 16, 2, -1);
    r.emplace<Building>(e).kind = kind;
    r.emplace<TileFootprint>(e, TileFootprint{static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), w, h});
    return e;
  }
  // Tells the thrown pieces apart by their first sprite number, which lets a test count one sort
  // of piece among all those a death throws.
  std::size_t count_bodies(std::int32_t sprite_base) {
    std::size_t n = 0;
    for (const Entity e : r.view<BlastBody>()) n += r.get<BlastBody>(e).sprite_base == sprite_base ? 1 : 0;
    return n;
  }
  std::vector<Entity> items() {
    std::vector<Entity> out;
    for (const Entity e : r.view<DosItem>()) out.push_back(e);
    return out;
  }
};

// A component type that was never added may have no storage at all, which counts as 0 here. This
// lets a test ask for effects that should not have appeared.
template <typename T>
std::size_t count_of(const Registry& r) {
  const Storage<T>* s = r.find_storage<T>();
  return s == nullptr ? 0 : s->size();
}

TEST(DeathSystem, LightTankLeavesABurningHull) {
  DeathWorld w;
  // Slot 5 comes back twice below: as the actor in the trace lines and as the index of the dead
  // actor record.
  const Entity tank = w.vehicle(100, 100, 1, 5);
  test::TraceCapture trace(w.world);
  run_death_system(w.world);
  ASSERT_TRUE(w.r.all_of<Dying>(tank));
  // The expected time is derived from the built-in settings, so a change of the frame time there
  // does not break this test.
  EXPECT_FLOAT_EQ(w.r.get<Dying>(tank).duration, 7.0f * builtin_match_settings().vfx.explosion_frame);
  const std::vector<Entity> items = w.items();
  ASSERT_EQ(items.size(), 1u);
  const Entity hull = items[0];
  const DosItem& item = w.r.get<DosItem>(hull);
  EXPECT_EQ(item.kind, 30);
  EXPECT_EQ(item.slot, 0);
  // (100 - 11 + 7) >> 4 = 6, (100 - 7 + 7) >> 4 = 6
  EXPECT_EQ(w.r.get<Transform>(hull).x, 96);
  EXPECT_EQ(w.r.get<Transform>(hull).y, 96);
  EXPECT_EQ(item.hull_health, 1) << "0 hit points still give 1";
  EXPECT_EQ(item.team_code, 0x72);
  EXPECT_EQ(item.map_occupied, 1) << "the hull fits and blocks its four cells";
  // The map is stored row by row, 32 cells to a row, so column 6 of row 6 is index 198. The mask
  // drops bit 7, which is kept apart from the tile number.
  EXPECT_EQ(w.world.dos_map[6 * 32 + 6] & 0x7F, 28);
  // The hull starts at cell 6, 6 and is two cells wide and high, so 7, 7 is its far corner. If
  // that cost is 0, the block reaches beyond the first cell.
  EXPECT_EQ(w.world.nav_grid.cost_at(7, 7), 0);
  const DosWreck& wreck = w.r.get<DosWreck>(hull);
  EXPECT_EQ(wreck.countdown, 288);
  EXPECT_EQ(wreck.x, 96);
  EXPECT_EQ(wreck.generator & 1, 1u);
  for (const Entity flame : wreck.effects) EXPECT_TRUE(w.r.valid(flame)) << "sprite 3600 burns";
  EXPECT_EQ(w.r.get<Sprite>(hull).z, 6);
  std::vector<unsigned> deaths;
  for (const test::TraceLine& l : trace.lines()) {
    // Other draws land in the trace as well; only those from this site are counted.
    if (l.site == 0x58a5d) {
      deaths.push_back(l.site);
      EXPECT_EQ(l.actor, 5) << "drawn for the dying tank";
    }
  }
  EXPECT_EQ(deaths.size(), 2u) << "burn variant and death style";
  EXPECT_EQ(w.count_bodies(3592), 1u) << "the turret";
  EXPECT_EQ(w.count_bodies(541), 16u) << "the destroyed-object burst";
  EXPECT_EQ(count_of<DeathEffect>(w.r), 0u) << "no fireball from here";
  EXPECT_EQ(w.r.get<Sprite>(tank).texture, nullptr);
  const DosDeadActorRecord& rec = w.r.ctx().get<DosDeadActorRecords>().records[5];
  EXPECT_EQ(rec.entity, tank);
  EXPECT_EQ(rec.vehicle, 1);
  EXPECT_EQ(w.sounds.lines.back(), "random EXP1.wav EXP2.wav");
}

TEST(DeathSystem, DeathSoundPoolOrder) {
  // The profile's pool first, then the configured sound of the kind, then the built-in pool.
  DeathWorld w;
  w.sounds.overrides[{1, 1, "death"}] = "TANKDIE1, TANKDIE2";
  // This is a reference into the global profile table, so the row has to be put back or later
  // tests would hear BOOM.wav. The checks in between are EXPECTs, which do not leave the function,
  // so the restore is reached even when one fails.
  DeathProfile& row = death_profiles[kDeathFirstVehicle + 1];
  const DeathProfile saved = row;
  row.sfx = "BOOM.wav";
  run_death_system(w.world, w.vehicle(100, 100, 1));
  EXPECT_EQ(w.sounds.lines.back(), "random BOOM.wav");
  row = saved;
  // With the profile's pool restored, the override for vehicle kind 1 takes over. The comma list
  // arrives as two separate names.
  run_death_system(w.world, w.vehicle(200, 200, 1));
  EXPECT_EQ(w.sounds.lines.back(), "random TANKDIE1 TANKDIE2");
  // Kind 2 has no override, so the same call falls through to the built-in pool.
  run_death_system(w.world, w.vehicle(300, 300, 2));
  EXPECT_EQ(w.sounds.lines.back(), "random EXP1.wav EXP2.wav");
}

TEST(DeathSystem, UnacceptableHullTileGivesABurst) {
  DeathWorld w;
  for (auto& b : w.world.dos_map) b = 1;  // no hull may lie on this ground
  const Entity jeep = w.vehicle(100, 100, 0);
  run_death_system(w.world, jeep);
  EXPECT_TRUE(w.items().empty());
  // Both bursts use the same sprite, so they can only be checked as a sum: 80 pieces, against the
  // 16 of a tank whose hull finds a place.
  EXPECT_EQ(w.count_bodies(541), 64u + 16u) << "the 64-piece burst and the destruction burst";
  EXPECT_EQ(w.count_bodies(58), 1u) << "the jeep's fragment";
}

TEST(DeathSystem, HullBesideALiveVehicleOrWithoutASlot) {
  // A live vehicle's box touches the hull tile: the item is made without taking the map cells and
  // blows up at once at its four corners (the last corner's probe finds its 24 px box).
  DeathWorld w;
  const Entity tank = w.vehicle(100, 100, 1);
  const Entity other = w.vehicle(60, 60, 3, 2);  // box 60..116 from type 25's size 4
  // Health above 0 makes this the live neighbour. Its box from 60 to 116 covers pixel 96, where
  // the hull of the tank at 100, 100 goes.
  w.r.get<Health>(other).current = 50;
  const std::size_t sparks_before = w.count_bodies(250);
  run_death_system(w.world, tank);
  EXPECT_TRUE(w.items().empty()) << "the hull blew up";
  EXPECT_EQ(w.count_bodies(250), sparks_before + 64) << "one item hit: one spark shower";
  EXPECT_EQ(w.world.dos_map[6 * 32 + 6], 0) << "the map is left as it was";

  // All 200 item slots taken: no hull item and no burst, the rest of the death runs.
  DeathWorld full;
  // Each filler item sits on its own entity and takes one of the slots 0 to 199, so the search for
  // a free one finds none.
  for (int i = 0; i < 200; ++i) full.r.emplace<DosItem>(full.r.create()).slot = i;
  const Entity gun = full.unit(100, 100, 2, -1);
  full.r.emplace<Cannon>(gun);
  run_death_system(full.world, gun);
  // The count must stay at 200: a hull made without a slot would show up as item 201.
  EXPECT_EQ(full.items().size(), 200u);
  EXPECT_TRUE(full.r.all_of<Dying>(gun));
}

// The riders are created as members 3, 1, 2, so an order of 1, 2, 3 in the trace can't come from
// creation order. The carrier must follow after them all.
TEST(DeathSystem, CarrierPassengersDieFirstInMemberOrder) {
  DeathWorld w;
  const Entity carrier = w.vehicle(200, 200, 4, 9);
  w.r.get<Health>(carrier).current = 0;
  std::vector<Entity> riders;
  for (const std::uint8_t member : {3, 1, 2}) {
    const Entity rider = w.robot(10000, 0, 10 + member);
    w.r.get<Health>(rider).current = 40;
    // The riders carry this mark and still have 40 hit points, so neither would kill them alone.
    // They die because their carrier does, and the mark has to be gone afterwards.
    w.r.emplace<DosHealthZero>(rider);
    w.r.emplace<Minion>(rider, Minion{carrier, 0, 0, member});
    riders.push_back(rider);
  }
  test::TraceCapture trace(w.world);
  run_death_system(w.world, carrier);
  std::vector<int> actors;
  for (const test::TraceLine& l : trace.lines()) {
    if (l.site == 0x58a5d) actors.push_back(l.actor);
  }
  // Slots 11 to 13 are members 1 to 3 with one draw each. The carrier in slot 9 draws twice, as a
  // vehicle also draws its burn variant.
  EXPECT_EQ(actors, (std::vector<int>{11, 12, 13, 9, 9}));
  for (const Entity rider : riders) {
    EXPECT_TRUE(w.r.all_of<Dying>(rider));
    EXPECT_FALSE(w.r.all_of<DosHealthZero>(rider));
  }
  // One sound for each death: three riders and the carrier.
  EXPECT_EQ(std::count(w.sounds.lines.begin(), w.sounds.lines.end(), "random EXP1.wav EXP2.wav"), 4);
}

TEST(DeathSystem, RobotFactoryTurnsToRubble) {
  DeathWorld w;
  const Entity factory = w.building(4, 4, 4, 4, 5);
  // Sets bit 7 on the factory's first tile beforehand, to see that it is saved with the old map
  // and survives the change to rubble.
  w.world.dos_map[4 * 32 + 4] = 0x80;
  const Entity inside = w.robot(64 + 32, 64 + 32);
  w.r.get<Health>(inside).current = 30;
  // This robot stands at the very corner of the footprint, which runs from 64, 64 to 128, 144, and
  // must still live. Being on the footprint's edge is therefore not enough to be killed.
  const Entity outside = w.robot(64, 64);
  w.r.get<Health>(outside).current = 30;
  run_death_system(w.world);
  ASSERT_TRUE(w.r.all_of<Dying>(factory));
  EXPECT_FLOAT_EQ(w.r.get<Dying>(factory).duration, 2.0f);
  const NativeBuildingRuin& ruin = w.r.get<NativeBuildingRuin>(factory);
  EXPECT_EQ(ruin.width, 4u);
  EXPECT_EQ(ruin.height, 5u);
  // One saved value for each of the 4 by 5 tiles, the first of them the top left one with its old
  // value 0x80.
  EXPECT_EQ(ruin.saved.size(), 20u);
  EXPECT_EQ(ruin.saved[0], 0x80);
  EXPECT_EQ(w.world.dos_map[4 * 32 + 4], 0x80 | 19) << "bit 7 kept";
  // Index 6 * 32 + 5 is the second column of the third footprint row; the line after it looks at
  // the fifth and last row.
  EXPECT_EQ(w.world.dos_map[6 * 32 + 5], 56);
  EXPECT_EQ(w.world.dos_map[8 * 32 + 5], 58);
  EXPECT_EQ(w.world.nav_grid.cost_at(5, 5), 0);
  EXPECT_EQ(w.world.nav_grid_rock.cost_at(5, 5), 0);
  // The footprint covers columns 4 to 7, so column 8 is the first one beside it and must keep its
  // cost.
  EXPECT_EQ(w.world.nav_grid.cost_at(8, 4), 100) << "outside the rubble";
  EXPECT_EQ(w.r.get<Health>(inside).current, 0);
  EXPECT_TRUE(w.r.all_of<BlastDeath>(inside));
  EXPECT_EQ(w.r.get<Health>(outside).current, 30);
  EXPECT_EQ(count_of<BuildingExplosion>(w.r), 3u);
  std::size_t rubble = 0;
  for (const Entity e : w.r.view<BlastBody>()) rubble += w.r.get<BlastBody>(e).kind == 5 ? 1 : 0;
  EXPECT_EQ(rubble, 23u);
  const BuildingDamageFx& fx = w.r.get<BuildingDamageFx>(factory);
  EXPECT_EQ(fx.kind, 4);
  EXPECT_EQ(fx.health_reference, 100);
  EXPECT_EQ(w.r.get<Building>(factory).state, 1) << "the destroyed look was applied";
  // Searches the whole list instead of taking the last entry, since the robot inside may die in
  // the same pass and add its sound after the building's.
  EXPECT_NE(std::find(w.sounds.lines.begin(), w.sounds.lines.end(),
                      "random KOLTEXPLO3.wav KOLTEXPLO4.wav KOLTEXPLO5.wav"),
            w.sounds.lines.end());
  // The robot inside dies in this walk or the next call; its blast death throws its body here.
  run_death_system(w.world);
  EXPECT_TRUE(w.r.all_of<Dying>(inside));
  EXPECT_EQ(w.count_bodies(1652), 1u);
}

// A fort is marked as dying like other buildings, but gets a FortDestruction in its first phase in
// place of the immediate rubble. The zero counts below check that no explosion, debris or fireball
// appears before that demolition runs.
TEST(DeathSystem, FortWaitsForItsDemolition) {
  DeathWorld w;
  const Entity fort = w.building(0, 2, 2, 10, 10);
  // Replaces the builder's 100 maximum by 500, from which the health reference below comes out as
  // 499.
  w.r.get<Health>(fort) = Health{0, 500};
  run_death_system(w.world, fort);
  ASSERT_TRUE(w.r.all_of<FortDestruction>(fort));
  const FortDestruction& d = w.r.get<FortDestruction>(fort);
  EXPECT_EQ(d.phase, 1);
  EXPECT_EQ(d.builtin_sequence, 1);
  EXPECT_EQ(d.builtin_debris, 1);
  EXPECT_EQ(w.r.get<BuildingDamageFx>(fort).health_reference, 499);
  EXPECT_FLOAT_EQ(w.r.get<Dying>(fort).duration, 2.0f);
  EXPECT_FALSE(w.r.all_of<NativeBuildingRuin>(fort));
  EXPECT_EQ(count_of<BuildingExplosion>(w.r), 0u);
  EXPECT_EQ(count_of<BlastBody>(w.r), 0u);
  EXPECT_EQ(count_of<DeathEffect>(w.r), 0u);
  EXPECT_EQ(w.sounds.lines.back(), "random KOLTEXPLO3.wav KOLTEXPLO4.wav KOLTEXPLO5.wav");
}

// Runs the same death with flags 0 and 1 in a fresh world each. Only flags 0 throws the body,
// while style and animation come out the same for both.
TEST(DeathSystem, BlastDeathBody) {
  for (const std::uint8_t flags : {0, 1}) {
    DeathWorld w;
    const Entity grunt = w.robot(100, 100, 3);
    w.r.emplace<BlastDeath>(grunt, BlastDeath{flags});
    // A style of 4 is set beforehand to show that a blast death replaces it with 12 instead of
    // keeping it.
    w.r.emplace<DeathStyle>(grunt, DeathStyle{4});
    test::TraceCapture trace(w.world);
    run_death_system(w.world, grunt);
    EXPECT_EQ(w.count_bodies(1652), flags == 0 ? 1u : 0u);
    EXPECT_EQ(w.r.get<Dying>(grunt).style, 12) << "no style draw for a blast death";
    EXPECT_EQ(w.r.get<DeathStyle>(grunt).style, 12);
    for (const test::TraceLine& l : trace.lines()) EXPECT_NE(l.site, 0x58a5du);
    EXPECT_EQ(w.r.get<Animation>(grunt).sequence, 3);
    EXPECT_EQ(w.r.get<Animation>(grunt).frame_count, 17) << "style 12's strip";
  }
}

TEST(DeathSystem, OnlyAndTheLiving) {
  DeathWorld w;
  const Entity a = w.robot(100, 100);
  const Entity b = w.robot(200, 200);
  w.r.get<Health>(b).current = 1;
  // One hit point together with this mark: the death pass must go by the health value and leave
  // the robot alone.
  w.r.emplace<DosHealthZero>(b);
  run_death_system(w.world, b);
  EXPECT_FALSE(w.r.all_of<Dying>(b)) << "DOS health 0 is alive";
  run_death_system(w.world, a);
  // A copy, not a reference, as the later comparison would otherwise hold the component against
  // itself.
  const Dying first = w.r.get<Dying>(a);
  w.sounds.lines.clear();
  run_death_system(w.world, a);
  // The full pass meets both the robot already dying and the living one, so silence here covers
  // both cases.
  run_death_system(w.world);
  EXPECT_TRUE(w.sounds.lines.empty()) << "nothing dies twice";
  EXPECT_EQ(w.r.get<Dying>(a).duration, first.duration);
}

TEST(DeathSystem, WorldWithoutDosData) {
  DeathWorld w(false);
  // The same tank and slot as in the hull test. There the site appears twice in the trace, here
  // once, and record 5 stays empty although the tank has slot 5.
  const Entity tank = w.vehicle(100, 100, 1, 5);
  w.r.get<OwnerTeam>(tank).team = 3;
  test::TraceCapture trace(w.world);
  run_death_system(w.world);
  EXPECT_EQ(trace.sites(), (std::vector<unsigned>{0x58a5d})) << "only the burn variant draws from the main stream";
  EXPECT_EQ(w.items().size(), 1u);
  EXPECT_EQ(w.r.ctx().get<DosDeadActorRecords>().records[5].entity, kNullEntity) << "no DOS bookkeeping";
  EXPECT_TRUE(w.r.all_of<Dying>(tank));
}

}  // namespace
}  // namespace vorn
