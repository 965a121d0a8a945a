/*
 * Checks the state a new World starts with and the bookkeeping that hangs on its registry. The
 * tests mostly add, remove and destroy components and then read the records kept in the registry's
 * context, because listeners on those components fill the particle and projectile pools and the
 * records of dissolved groups. What a listener can still read depends on the order in which
 * components leave an entity, so the order of removals matters here. Terrain numbering and the
 * lookup of a group's leader are plain functions tested beside them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/dos_pools.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Several defaults are markers rather than counts: -1 and the null entity mean none, and step 7 is
// where a wall search ends, so a new world has no search under way.
TEST(WorldModel, FreshWorldDefaults) {
  World world;
  EXPECT_EQ(world.dos_pass, 0u);
  EXPECT_EQ(world.rng_main, 0x1234);
  EXPECT_EQ(world.rng_cosmetic, 0x1234);
  EXPECT_EQ(world.trace_actor, -1);
  EXPECT_EQ(world.trace_file, nullptr);
  EXPECT_EQ(world.table_rebuild_cursor, -1);
  EXPECT_EQ(world.fx_detail, 3);
  EXPECT_EQ(world.terrain_index, 3);
  EXPECT_EQ(world.team_factors, (std::array<std::int32_t, 4>{1, 1, 1, 1}));
  EXPECT_TRUE(is_native_mode(world));
  EXPECT_EQ(world.turn_entity, kNullEntity);
  EXPECT_EQ(world.wall_search.step, 7);
  EXPECT_EQ(world.wall_search.side_lane_delay, 127);
  EXPECT_EQ(world.nav_grid.width, 0);
  EXPECT_EQ(world.state_records[95].word_0, 0u);

  // Four variables of its own plus the two pools, in creation order.
  const std::vector<std::string_view> names = world.registry.ctx().names();
  // The order is compared too, so a context variable added to or moved within the World's
  // construction changes this list.
  const std::vector<std::string_view> want = {type_name<DosCosmeticRandom>(),   type_name<DosFxPool>(),
                                              type_name<DosProjectilePools>(),  type_name<DosGroupRest>(),
                                              type_name<DosRetiredAiRecords>(), type_name<DosDeadActorRecords>()};
  EXPECT_EQ(names, want);
  const auto& cosmetic = world.registry.ctx().get<DosCosmeticRandom>();
  // Both pointers lead back into this World object, so they hold only for the address at which it
  // was built.
  EXPECT_EQ(cosmetic.state_ref, &world.rng_cosmetic);
  EXPECT_EQ(cosmetic.trace_ref, &world);
  EXPECT_EQ(world.registry.ctx().get<DosDeadActorRecords>().records[239].entity, kNullEntity);
  EXPECT_EQ(world.registry.ctx().get<DosGroupRest>().last[0].leader, kNullEntity);
  EXPECT_EQ(world.registry.on_destroy<DosGroupIndex>().size(), 1u);
}

// Sets 0 to 4 each have an index of their own. The higher values tried, 5, 6 and 255, fall back to
// 3, which is also the proper index of set 1.
TEST(WorldModel, TerrainSetMapsToOriginalOrder) {
  const std::int32_t want[] = {0, 3, 1, 4, 2, 3, 3};
  for (std::uint32_t t = 0; t < 7; ++t) EXPECT_EQ(terrain_index_of_set(t), want[t]) << t;
  EXPECT_EQ(terrain_index_of_set(255), 3);
}

TEST(WorldModel, ParticlesTakeTheLowestFreeSlot) {
  World world;
  Registry& r = world.registry;
  std::vector<Entity> e;
  for (int i = 0; i < 3; ++i) {
    e.push_back(r.create());
    r.emplace<BlastBody>(e.back());
  }
  EXPECT_EQ(r.get<BlastBody>(e[2]).pool_slot, 2);
  // Frees slot 1 in the middle. The next particle fills that gap, and the one after it finds none
  // and is appended as slot 3.
  r.destroy(e[1]);
  const Entity a = r.create();
  r.emplace<BlastBody>(a);
  const Entity b = r.create();
  r.emplace<BlastBody>(b);
  EXPECT_EQ(r.get<BlastBody>(a).pool_slot, 1);
  EXPECT_EQ(r.get<BlastBody>(b).pool_slot, 3);
  const auto& slots = r.ctx().get<DosFxPool>().slots;
  EXPECT_EQ(slots, (std::vector<Entity>{e[0], a, e[2], b}));

  // A particle whose slot entry names another entity leaves the pool alone.
  r.get<BlastBody>(b).pool_slot = 0;
  // Slot 0 belongs to e[0], so clearing it blindly would drop a living particle from the pool.
  // Entry 3 still names the destroyed b and therefore counts as taken, which is why the next
  // particle gets slot 4.
  r.destroy(b);
  EXPECT_EQ(slots, (std::vector<Entity>{e[0], a, e[2], b}));
  // A second install keeps one connection per listener.
  install_dos_pools(r);
  const Entity c = r.create();
  r.emplace<BlastBody>(c);
  EXPECT_EQ(r.get<BlastBody>(c).pool_slot, 4);
  // A listener connected twice would have entered the new particle twice and made the list longer
  // than 5.
  EXPECT_EQ(slots.size(), 5u);
}

// Straight walkers go to pool 0 and other projectiles to pool 1, each numbered from 0, so a slot
// number means nothing without the flag. Destroying a projectile leaves a null entry instead of
// shrinking the list, so the other slot numbers stay valid.
TEST(WorldModel, ProjectilesUseThePoolOfTheirFlag) {
  World world;
  Registry& r = world.registry;
  const Entity walker = r.create();
  r.emplace<Projectile>(walker, Projectile{.straight_walker = 1});
  const Entity shell = r.create();
  r.emplace<Projectile>(shell);
  EXPECT_EQ(r.get<Projectile>(walker).pool_slot, 0);
  EXPECT_EQ(r.get<Projectile>(shell).pool_slot, 0);
  const auto& pools = r.ctx().get<DosProjectilePools>().pools;
  EXPECT_EQ(pools[0], (std::vector<Entity>{walker}));
  EXPECT_EQ(pools[1], (std::vector<Entity>{shell}));
  r.destroy(shell);
  EXPECT_EQ(pools[1], (std::vector<Entity>{kNullEntity}));
}

TEST(WorldModel, DissolvedGroupNumberRestsAndKeepsItsRecords) {
  World world;
  Registry& r = world.registry;
  const Entity leader = r.create();
  r.emplace<DosGroupIndex>(leader, std::uint8_t{12});
  r.emplace<OwnerTeam>(leader, std::uint8_t{3});
  r.emplace<DosGroupRoute>(leader);
  AiSquad squad;
  squad.ref_a = 44;
  // All bits are set so that the cleared ones show: 0xFF becomes 0xE7 in the retired record, which
  // means that bits 0x18 are dropped. The reference is reset to -1, while value_a is kept.
  squad.flags = 0xFF;
  squad.value_a = 9;
  r.emplace<AiSquad>(leader, squad);
  r.emplace<SquadTimers>(leader, SquadTimers{0.0f, 2.0f});  // 35 passes
  DosGroupFormation formation;
  formation.renumber = 1;
  r.emplace<DosGroupFormation>(leader, formation);
  // A member sharing the number keeps the group alive while the leader's index goes.
  const Entity member = r.create();
  r.emplace<DosGroupIndex>(member, std::uint8_t{12});
  r.emplace<Minion>(member, Minion{leader, 0, 0, 1});

  auto& rest = r.ctx().get<DosGroupRest>();
  r.remove<DosGroupIndex>(member);  // has Minion: ignored
  EXPECT_EQ(rest.rest[12], 0);
  // Only the index is removed, so the listener can still read the leader's squad, team and timers.
  // No entity holds 12 any more, and the number starts its rest at 200. The timer's 2 s are saved
  // as 2 x 17.5 = 35 passes, and the timer component is then taken off the leader.
  r.remove<DosGroupIndex>(leader);
  EXPECT_EQ(rest.rest[12], 200);
  EXPECT_EQ(rest.route[12], 1);
  EXPECT_EQ(rest.last[12].leader, leader);
  EXPECT_EQ(rest.last[12].countdown, 35);
  EXPECT_EQ(rest.last[12].flags, 1);
  const auto& retired = r.ctx().get<DosRetiredAiRecords>();
  EXPECT_EQ(retired.team[12], 3);
  EXPECT_EQ(retired.records[12].valid, 1);
  EXPECT_EQ(retired.records[12].squad.ref_a, -1);
  EXPECT_EQ(retired.records[12].squad.flags, 0xE7);
  EXPECT_EQ(retired.records[12].squad.value_a, 9);
  EXPECT_FALSE(r.all_of<SquadTimers>(leader));

  // While another entity holds the number nothing happens.
  const Entity a = r.create();
  const Entity b = r.create();
  r.emplace<DosGroupIndex>(a, std::uint8_t{30});
  r.emplace<DosGroupIndex>(b, std::uint8_t{30});
  // b still holds number 30, so the group is not yet dissolved.
  r.destroy(a);
  EXPECT_EQ(rest.rest[30], 0);
  // Destroying a whole leader strips the storages made after the group index first (reverse order of
  // creation), so the listener sees neither its squad record nor its timers any more.
  r.emplace<AiSquad>(b);
  r.emplace<SquadTimers>(b, SquadTimers{0.0f, 2.0f});
  // The number rests as before, but the countdown is 0 instead of 35 and no squad record is kept.
  // To preserve them, the index has to be removed before the entity is destroyed.
  r.destroy(b);
  EXPECT_EQ(rest.rest[30], 200);
  EXPECT_EQ(rest.last[30].leader, b);
  EXPECT_EQ(rest.last[30].countdown, 0);
  EXPECT_EQ(retired.records[30].valid, 0);
}

TEST(WorldModel, GroupLeaderOrSelf) {
  World world;
  Registry& r = world.registry;
  const Entity leader = r.create();
  const Entity member = r.create();
  const Entity loner = r.create();
  r.emplace<Minion>(member, Minion{leader, 0, 0, 1});
  EXPECT_EQ(group_leader_or_self(r, member), leader);
  EXPECT_EQ(group_leader_or_self(r, loner), loner);
  // The member keeps its Minion link to an entity that is gone. The lookup has to notice this and
  // return the member itself, not the dead handle.
  r.destroy(leader);
  EXPECT_EQ(group_leader_or_self(r, member), member);
}

}  // namespace
}  // namespace vorn
