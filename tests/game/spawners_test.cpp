/*
 * Spawns robots, vehicles, guns, buildings, animals and decoration into fresh worlds and reads
 * back the components, numbers and pictures they end up with. Most cases first prepare the world
 * with make_dos_world; a plain World serves as native mode. Group rest counters, dead-actor
 * records and retired squad records live in the registry's context and carry over from one spawn
 * to the next, so the order of spawns inside a case matters. Worlds are local to a case, but the
 * unit stat overrides and the published sprite bank are global, and the cases that change them put
 * them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "core/config/buildings_config.hpp"
#include "core/config/settings_units.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/spawn/spawners.hpp"
#include "world/world.hpp"
#include "support/log_capture.hpp"
#include "support/software_canvas.hpp"
#include "game/dos_world_support.hpp"

namespace vorn {
namespace {

// The storages a spawn adds to a fresh world, in the order the spawner first used each type:
// that is the order it attached them in.
std::vector<std::string_view> new_storages(World& world, const std::function<void()>& spawn) {
  // Storages that exist before the spawn are skipped by count, which relies on new ones being
  // added at the end. A component whose storage is already there does not appear in the result,
  // even if the spawn attaches it.
  const std::size_t before = world.registry.storages().size();
  spawn();
  std::vector<std::string_view> out;
  const auto all = world.registry.storages();
  for (std::size_t i = before; i < all.size(); ++i) out.push_back(all[i]->type_name());
  return out;
}

// The pack expands in the order of the template arguments, so an expected list reads as the order
// of attachment.
template <typename... T>
std::vector<std::string_view> names() {
  return {type_name<T>()...};
}

// Each kind needs its own world: a second spawn in the same one would list only the types the
// first had not used.
TEST(Spawners, ComponentsAreAttachedInTheirFixedOrderPerKind) {
  {
    World world;
    test::make_dos_world(world);
    // After the null argument come kind, team, tile column and tile row. A robot on a DOS map also
    // gets a DosGroupIndex, but that storage already exists once make_dos_world has run, so the
    // list leaves it out.
    const auto got = new_storages(world, [&] { spawn_robot(world, nullptr, 0, 1, 3, 4, 2); });
    EXPECT_EQ(got, (names<Robot, MissionGroup, DosActorSlot, OwnerTeam, Health, TileFootprint, Transform, FineLocation,
                         Velocity, MoveSpeed, Heading, Animation, Fidget, Waypoint, Selectable, Combat, CombatTarget,
                         DeathStyle, DosInfantry, DosGroupFormation, Sprite>()));
  }
  {
    World world;
    test::make_dos_world(world);
    // Team 2 is a computer team here, which is why AiSquad shows up between OwnerTeam and Health;
    // the robot above, of team 1, has none.
    const auto got = new_storages(world, [&] { spawn_vehicle(world, nullptr, 0, 2, 3, 4, 6); });
    EXPECT_EQ(got, (names<Vehicle, MissionGroup, DosActorSlot, OwnerTeam, AiSquad, Health, TileFootprint, Transform,
                         FineLocation, Velocity, MoveSpeed, Heading, Animation, Waypoint, Selectable, Combat,
                         CombatTarget, Driver, VehicleTurret, VehicleUnder, Sprite>()));
  }
  {
    World world;
    test::make_dos_world(world);
    // Also team 2, yet without AiSquad, since guns get no squad record.
    const auto got = new_storages(world, [&] { spawn_cannon(world, nullptr, 1, 2, 3, 4, 2); });
    EXPECT_EQ(got, (names<Cannon, MissionGroup, DosActorSlot, OwnerTeam, Health, TileFootprint, Transform, DosGunState,
                         Heading, Animation, Waypoint, Selectable, Combat, CombatTarget, Driver, Sprite>()));
  }
  {
    World world;
    test::make_dos_world(world);
    const auto got = new_storages(world, [&] { spawn_building(world, nullptr, 4, 0, 3, 4, 2); });
    EXPECT_EQ(got, (names<Transform, TileFootprint, OwnerTeam, Health, Building, Selectable, Sprite, ChimneySmoke>()));
  }
}

TEST(Spawners, ActorSlotsCountUpAndReuseTheSlotOfADeadOrDyingActor) {
  World world;
  test::make_dos_world(world);
  const Entity a = spawn_robot(world, nullptr, 0, 1, 1, 1, 2);
  const Entity b = spawn_robot(world, nullptr, 0, 1, 2, 1, 2);
  EXPECT_EQ(world.registry.get<DosActorSlot>(a).slot, 0);
  EXPECT_EQ(world.registry.get<DosActorSlot>(b).slot, 1);

  // Zero health is enough to free the slot, though the entity and its DosActorSlot are still in
  // the registry. The next robot therefore gets 0 again and not 2.
  world.registry.get<Health>(a).current = 0;
  const Entity c = spawn_robot(world, nullptr, 0, 1, 3, 1, 2);
  EXPECT_EQ(world.registry.get<DosActorSlot>(c).slot, 0);

  // Here the health stays as it was and the Dying mark alone frees slot 1; slot 0 is held by c by
  // now. Tying record 1 to b first makes the reset visible in the last check.
  world.registry.emplace<Dying>(b);
  auto& dead = world.registry.ctx().get<DosDeadActorRecords>().records[1];
  dead.entity = b;
  const Entity d = spawn_robot(world, nullptr, 0, 1, 4, 1, 2);
  EXPECT_EQ(world.registry.get<DosActorSlot>(d).slot, 1);
  EXPECT_EQ(dead.entity, kNullEntity) << "the slot's dead-actor record is reset for the new actor";
}

// Team 1 takes the lowest free number from 0 up and team 2 from 120 up. Team 3 searches the whole
// range and gets 1, because red already holds 0.
TEST(Spawners, GroupNumbersByTeamHalvesAndRest) {
  World world;
  test::make_dos_world(world);
  auto group = [&](Entity e) { return world.registry.get<DosGroupIndex>(e).group; };
  const Entity red = spawn_robot(world, nullptr, 0, 1, 1, 1, 2);
  const Entity blue = spawn_robot(world, nullptr, 0, 2, 2, 1, 2);
  const Entity green = spawn_robot(world, nullptr, 0, 3, 3, 1, 2);
  EXPECT_EQ(group(red), 0);
  EXPECT_EQ(group(blue), 120);
  EXPECT_EQ(group(green), 1);

  // A resting number is skipped; a full half falls back to the whole range.
  auto& rest = world.registry.ctx().get<DosGroupRest>();
  // Numbers 0 and 1 are in use and 2 is now resting, so the next team 1 robot gets 3.
  rest.rest[2] = 200;
  EXPECT_EQ(group(spawn_robot(world, nullptr, 0, 1, 4, 1, 2)), 3);
  // Puts the whole upper half to rest. Once 2 is released below, it is the lowest free number
  // overall (0, 1 and 3 are in use), so the team 2 robot ends up in the lower half.
  for (int n = 120; n < 240; ++n) rest.rest[static_cast<std::size_t>(n)] = 1;
  rest.rest[2] = 0;
  EXPECT_EQ(group(spawn_robot(world, nullptr, 0, 2, 5, 1, 2)), 2);

  // With every number taken the unit gets none and nothing else changes.
  for (auto& r : rest.rest) r = 1;
  const Entity none = spawn_robot(world, nullptr, 0, 1, 6, 1, 2);
  EXPECT_FALSE(world.registry.all_of<DosGroupIndex>(none));
}

TEST(Spawners, ComputerSquadRecordsAndRetiredRecords) {
  World world;
  test::make_dos_world(world);
  auto& retired = world.registry.ctx().get<DosRetiredAiRecords>();
  // Records are indexed by group number. The next two robots of team 2 get numbers 120 and 121, so
  // they meet exactly these two records; only the first one belongs to their own team.
  retired.records[120].valid = 1;
  retired.records[120].squad.carried = 9;
  retired.records[120].squad.ref_c = 44;
  retired.records[120].squad.value_a = 7;
  retired.team[120] = 2;
  retired.records[121].valid = 1;
  retired.records[121].squad.carried = 5;
  retired.records[121].squad.value_a = 3;
  retired.team[121] = 4;  // another team's record is not taken over

  const Entity first = spawn_robot(world, nullptr, 0, 2, 1, 1, 2);
  const AiSquad& a = world.registry.get<AiSquad>(first);
  EXPECT_EQ(a.mode, 255);
  EXPECT_EQ(a.carried, 9);
  EXPECT_EQ(a.ref_c, 44);
  EXPECT_EQ(a.flags, 8);
  EXPECT_EQ(a.value_a, 7);
  // A used record is marked invalid, so a later unit with the same number cannot inherit it again.
  EXPECT_EQ(retired.records[120].valid, 0);

  const Entity second = spawn_robot(world, nullptr, 0, 2, 2, 1, 2);
  const AiSquad& b = world.registry.get<AiSquad>(second);
  EXPECT_EQ(b.carried, 5) << "the second field comes from the record whether or not it is taken over";
  // The record held 3 in value_a, so the 0 below shows that it was not taken over. It is still
  // marked invalid, just like the one that was.
  EXPECT_EQ(b.ref_c, -1);
  EXPECT_EQ(b.value_a, 0);
  EXPECT_EQ(retired.records[121].valid, 0);

  // Only computer teams get a record, and guns never do.
  EXPECT_FALSE(world.registry.all_of<AiSquad>(spawn_robot(world, nullptr, 0, 1, 3, 1, 2)));
  EXPECT_FALSE(world.registry.all_of<AiSquad>(spawn_cannon(world, nullptr, 2, 2, 4, 1, 2)));
  // Indexed by team number: entry 1 makes team 1 a computer team and the zero in entry 2 makes
  // team 2 a human one, the reverse of the checks above.
  world.registry.ctx().emplace<DosTeamControl>(DosTeamControl{{0, 1, 0, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(world.registry.all_of<AiSquad>(spawn_robot(world, nullptr, 0, 1, 5, 1, 2)));
  EXPECT_FALSE(world.registry.all_of<AiSquad>(spawn_robot(world, nullptr, 0, 2, 6, 1, 2)));
}

// A squad setting of 0 leaves the number of followers to the robot kind: two for kind 0, one for
// kind 3, three for kind 4. Otherwise the setting limits the squad with its leader counted in, so
// 1 means a leader alone, while 6 is cut to three followers.
TEST(Spawners, SquadsShareOneStateAndOnlyTheLeaderKeepsAGroup) {
  struct Case {
    int kind;
    int squad_setting;
    std::vector<std::pair<int, int>> offsets;
  };
  const Case cases[] = {
      {0, 0, {{-16, 16}, {16, 16}}},
      {3, 0, {{-16, 16}}},
      {4, 0, {{-16, 16}, {16, 16}, {0, 28}}},
      {0, 6, {{-16, 16}, {16, 16}, {0, 28}}},  // never more than three followers
      {1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    World world;
    test::make_dos_world(world);
    // The override table is global, so the row is saved here and put back right after the spawn,
    // the only call that needs the changed value.
    const UnitStatRow saved = unit_stat_overrides[c.kind];
    unit_stat_overrides[c.kind].squad = c.squad_setting;
    const Entity leader = spawn_robot_group(world, nullptr, c.kind, 1, 5, 6);
    unit_stat_overrides[c.kind] = saved;

    Registry& r = world.registry;
    EXPECT_TRUE(r.all_of<DosGroupIndex>(leader));
    EXPECT_TRUE(r.all_of<DosGroupFormation>(leader));
    EXPECT_EQ(r.get<Heading>(leader).direction, 2);
    std::vector<std::pair<int, int>> offsets;
    for (const Entity e : r.view<Minion>()) {
      const Minion& m = r.get<Minion>(e);
      EXPECT_EQ(m.leader, leader);
      EXPECT_EQ(r.get<MissionGroup>(e).state, r.get<MissionGroup>(leader).state);
      EXPECT_FALSE(r.all_of<DosGroupIndex>(e));
      EXPECT_FALSE(r.all_of<DosGroupFormation>(e));
      // Tile (5,6) is pixel (80,96) at 16 pixels a tile. A follower with offset (-16,16) therefore
      // stands at (64,112).
      EXPECT_EQ(r.get<Transform>(e).x, 80 + m.dx);
      EXPECT_EQ(r.get<Transform>(e).y, 96 + m.dy);
      // Member numbers start at 1 and the view promises no order, so the list grows to the highest
      // number seen and is filled by number. If member 3 came first, the list would get three
      // places and the last would be filled.
      offsets.resize(std::max<std::size_t>(offsets.size(), m.member));
      offsets[m.member - 1] = {m.dx, m.dy};
    }
    EXPECT_EQ(offsets, c.offsets);
    // One owner for the leader and one for each follower, so two followers give a count of 3. A
    // higher count would mean that something else keeps the state alive, a lower one that a member
    // has a state of its own.
    EXPECT_EQ(r.get<MissionGroup>(leader).state.use_count(), static_cast<long>(c.offsets.size() + 1));
    // The followers' group numbers went back without resting.
    for (std::size_t n = 0; n < kDosGroupCount; ++n) EXPECT_EQ(r.ctx().get<DosGroupRest>().rest[n], 0);
  }
}

// Compares what the two modes attach. Which components a unit gets depends on the mode as well as
// on whether it has a team, so both are varied here.
TEST(Spawners, VehiclesAndGunsOfTeamZeroAndNativeMode) {
  World dos;
  test::make_dos_world(dos);
  // On a DOS map a vehicle of team 0 takes up neither an actor slot nor a group number. In native
  // mode, further down, the slot is given even to team 0.
  const Entity hull = spawn_vehicle(dos, nullptr, 2, 0, 1, 1, 6);
  EXPECT_FALSE(dos.registry.any_of<DosActorSlot>(hull));
  EXPECT_FALSE(dos.registry.any_of<DosGroupIndex>(hull));
  // Asked for heading 6 but turned to 4. The team 0 gun below keeps the 6 it was given.
  const Entity gun = spawn_cannon(dos, nullptr, 2, 1, 4, 4, 6);
  EXPECT_EQ(dos.registry.get<Heading>(gun).direction, 4) << "crewed guns on a DOS map face 4";
  EXPECT_TRUE(dos.registry.all_of<DosGunState>(gun));
  const Entity neutral_gun = spawn_cannon(dos, nullptr, 2, 0, 8, 4, 6);
  EXPECT_EQ(dos.registry.get<Heading>(neutral_gun).direction, 6);
  EXPECT_FALSE((dos.registry.any_of<DosGunState, DosActorSlot>(neutral_gun)));
  EXPECT_EQ(dos.registry.get<Driver>(gun).crew_hp, dos.registry.get<Driver>(gun).crew_hp_max);
  EXPECT_GE(dos.registry.get<Driver>(gun).crew_hp, 1);

  // Not passed through make_dos_world, so this world is in native mode: no group numbers, gun
  // state or infantry parts, and a gun with a team keeps its requested heading.
  World native;
  const Entity v = spawn_vehicle(native, nullptr, 0, 0, 1, 1, 2);
  EXPECT_TRUE(native.registry.all_of<DosActorSlot>(v));
  EXPECT_FALSE(native.registry.all_of<DosGroupIndex>(v));
  EXPECT_TRUE(native.registry.all_of<VehicleUnder>(v));
  const Entity g = spawn_cannon(native, nullptr, 0, 2, 4, 4, 6);
  EXPECT_EQ(native.registry.get<Heading>(g).direction, 6);
  EXPECT_FALSE(native.registry.all_of<DosGunState>(g));
  const Entity robot = spawn_robot(native, nullptr, 0, 1, 6, 6, 2);
  EXPECT_FALSE((native.registry.any_of<DosInfantry, DosGroupFormation>(robot)));
  EXPECT_FALSE(native.registry.all_of<VehicleTurret>(spawn_vehicle(native, nullptr, 6, 1, 9, 9, 2)));
}

TEST(Spawners, BuildingsHealthFootprintSatellitesAndLog) {
  // Created before the spawns because the log lines they write are checked at the end.
  test::LogCapture log;
  World world;
  test::make_dos_world(world);
  Registry& r = world.registry;
  const Entity fort = spawn_building(world, nullptr, 0, 3, 2, 3, 1);
  // A fort gets one point more than its config row, while the radar below gets exactly its row's
  // value.
  EXPECT_EQ(r.get<Health>(fort).max, buildings_config.rows[0].hp + 1);
  EXPECT_EQ(r.get<Building>(fort).terrain, 3);
  EXPECT_EQ(r.get<Building>(fort).record, -1);
  EXPECT_EQ(r.get<Selectable>(fort).box_w, buildings_config.rows[0].tile_w * 16);
  EXPECT_EQ(world.nav_grid.cost_at(2, 3), kNavOpen) << "forts leave the grid to the fort passes";
  // Must stop the test on failure, since the next line dereferences the start of the view.
  ASSERT_EQ(r.view<FortFlag>().size_hint(), 1u);
  const Entity flag = *r.view<FortFlag>().begin();
  EXPECT_EQ(r.get<FortFlag>(flag).fort, fort);
  // Tile (2,3) is pixel (32,48), and the flag sits 72 right and 24 down from there, at (104,72).
  EXPECT_EQ(r.get<Transform>(flag).x, 32 + 72);
  EXPECT_EQ(r.get<Transform>(flag).y, 48 + 24);

  const Entity radar = spawn_building(world, nullptr, 2, 0, 30, 30, 2);
  const BuildingConfigRow& row = buildings_config.rows[2];
  EXPECT_EQ(r.get<Health>(radar).current, row.hp);
  // An ordinary building blocks its tiles in the general grid at once, but leaves the rock grid
  // open. The bridge below blocks nothing, so units can cross it.
  EXPECT_EQ(world.nav_grid.cost_at(30, 30), kNavBlocked);
  EXPECT_EQ(world.nav_grid.cost_at(31, 31), kNavBlocked);
  EXPECT_EQ(world.nav_grid_rock.cost_at(30, 30), kNavOpen);

  const Entity bridge = spawn_building(world, nullptr, 7, 0, 10, 10, 0);
  EXPECT_TRUE(r.all_of<BridgeState>(bridge));
  EXPECT_EQ(world.nav_grid.cost_at(10, 10), kNavOpen);
  // Kind 12 is still spawned, with one health point and a footprint one tile wide, and is logged
  // under the name "?".
  const Entity odd = spawn_building(world, nullptr, 12, 0, 11, 11, 0);
  EXPECT_EQ(r.get<Health>(odd).max, 1);
  EXPECT_EQ(r.get<TileFootprint>(odd).w, 1);

  EXPECT_THAT(log.texts(), testing::Contains(fmt::format("Spawned building fort_front (entity {}) at tile (2,3)", to_integral(fort))));
  EXPECT_THAT(log.texts(), testing::Contains(fmt::format("Spawned building ? (entity {}) at tile (11,11)", to_integral(odd))));
}

// Group numbers are released when the DosGroupIndex component is removed, so the removal itself
// has to tell a leader from a follower.
TEST(Spawners, RemovingAFollowersGroupIndexChangesNoBookkeeping) {
  World world;
  test::make_dos_world(world);
  const Entity leader = spawn_robot_group(world, nullptr, 0, 1, 5, 5);
  Registry& r = world.registry;
  Entity follower = kNullEntity;
  for (const Entity e : r.view<Minion>()) follower = e;
  // Gives the follower the number its leader still holds. If removing it started the rest, a
  // number in use would be marked as resting.
  r.emplace<DosGroupIndex>(follower, DosGroupIndex{r.get<DosGroupIndex>(leader).group});
  r.remove<DosGroupIndex>(follower);
  EXPECT_EQ(r.ctx().get<DosGroupRest>().rest[r.get<DosGroupIndex>(leader).group], 0);
  // The leader was the first unit of team 1 and so holds number 0. Removing its index starts the
  // rest at 200.
  r.remove<DosGroupIndex>(leader);
  EXPECT_EQ(r.ctx().get<DosGroupRest>().rest[0], 200);
}

TEST(Spawners, DecorationNeedsABank) {
  World world;
  // Relies on no bank being published at this point. Both calls must give up before they create an
  // entity, or the count below would not be zero.
  EXPECT_EQ(spawn_decor_anim(world, 100, 1, 1, 4, 0, 0, 0.1f), kNullEntity);
  EXPECT_EQ(spawn_decor_anim(world, -1, 1, 1, 4, 0, 0, 0.1f), kNullEntity);
  EXPECT_EQ(world.registry.alive(), 0u);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// With the match's bank published, spawned things get their pictures; without it they are made all
// the same with no texture (decoration excepted).
TEST(Spawners, PicturesComeFromThePublishedBank) {
  // Declared before the bank so that it is destroyed after it; the bank's textures belong to this
  // canvas's renderer.
  test::SoftwareCanvas canvas{64, 64};
  DSprites bank;
  ASSERT_TRUE(bank.load_bytes("DSPRITES.RSC", fixtures::sprite_bank(4289)));
  bank.renderer = canvas.renderer();
  set_native_sprite_bank(&bank);
  World world;
  test::make_dos_world(world);
  Registry& r = world.registry;
  EXPECT_NE(r.get<Sprite>(spawn_building(world, nullptr, 2, 0, 1, 1, 3)).texture, nullptr);
  EXPECT_NE(r.get<Sprite>(spawn_building(world, nullptr, 0, 0, 8, 8, 1)).texture, nullptr);
  EXPECT_NE(r.get<Sprite>(spawn_robot(world, nullptr, 0, 2, 3, 3, 2)).texture, nullptr);
  EXPECT_EQ(r.get<Sprite>(spawn_robot(world, nullptr, 0, 0, 3, 3, 2)).texture, nullptr) << "team 0 has no colours";
  EXPECT_NE(r.get<Sprite>(spawn_animal(world, 1, 4, 4)).texture, nullptr);
  // Frame, tile, frame count, pixel offset and time per frame. Tile (5,6) with offset (3,-2) gives
  // 5*16+3 = 83 and 6*16-2 = 94, and the tile row becomes the drawing depth.
  const Entity decor = spawn_decor_anim(world, 2160, 5, 6, 8, 3, -2, 0.25f);
  ASSERT_NE(decor, kNullEntity);
  EXPECT_EQ(r.get<Transform>(decor).x, 83);
  EXPECT_EQ(r.get<Transform>(decor).y, 94);
  EXPECT_EQ(r.get<Sprite>(decor).z, 6);
  const DecorAnim& anim = r.get<DecorAnim>(decor);
  EXPECT_EQ(anim.base_frame, 2160);
  EXPECT_EQ(anim.frames, 8);
  // The starting phase lies within one full cycle: 8 frames at 0.25 each, so from 0 up to but not
  // including 2.
  EXPECT_GE(anim.phase, 0.0f);
  EXPECT_LT(anim.phase, 8 * 0.25f);
  EXPECT_EQ(anim.hold, -1.0f);
  // With a single frame there is nothing to animate, so only the picture is attached.
  const Entity still = spawn_decor_anim(world, 2241, 5, 6, 1, 0, 0, 0.0f);
  EXPECT_FALSE(r.all_of<DecorAnim>(still));
  EXPECT_EQ(spawn_decor_anim(world, 999999, 5, 6, 1, 0, 0, 0.0f), kNullEntity) << "a frame the bank lacks";
  // The global pointer is cleared before the local bank goes out of scope, and the textures are
  // destroyed while their renderer still exists.
  set_native_sprite_bank(nullptr);
  bank.destroy_all_textures();
}

}  // namespace
}  // namespace vorn
