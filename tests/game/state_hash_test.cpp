/*
 * Pins down world_state_hash from outside. One test rebuilds the hashed byte string by hand and
 * runs it through a local FNV-1a, so the byte layout itself is fixed, not just that hashes differ.
 * The others compare hashes of worlds built by the shared fixtures: same content in another order,
 * one field edited at a time, and equal or dying entities. The last test starts this same binary
 * as a child process and compares the hash the child writes to a file with its own. The fixtures
 * must therefore build identical content on every call with the same arguments.
 */
#include "world/state_hash.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/world_scenes.hpp"
#include "support/temp_dir.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// 64-bit FNV-1a, written out here so that the expected value does not come from the code under
// test. Each byte is xored in before the multiply, and the product wraps modulo 2^64, which is
// well defined for unsigned types. Byte order matters, and an empty input returns the starting
// constant.
std::uint64_t fnv64(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

TEST(StateHash, EmptyWorldHashesTheHeaderAndAnEmptyProjectileSum) {
  World world;
  // 31 header bytes: pass (4), main stream (2), accumulator (8), team factors (16), rebuild flag (1).
  std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0};
  // Each team factor is a 32-bit little-endian 1. With the 14 bytes above, the four make 30, and
  // the flag brings the header to 31.
  for (int i = 0; i < 4; ++i) bytes.insert(bytes.end(), {1, 0, 0, 0});
  bytes.push_back(0);
  // Stops here if the hand-made header has the wrong length, since the hash mismatch that followed
  // would not tell where the error is.
  ASSERT_EQ(bytes.size(), 31u);
  // With no projectiles the sum still adds twelve zero bytes; it is not left out.
  bytes.insert(bytes.end(), 12, 0);
  EXPECT_EQ(world_state_hash(world), fnv64(bytes));

  // Four different bytes, so a wrong byte order shows: little-endian gives 4, 3, 2, 1.
  world.dos_pass = 0x01020304;
  // Only the top two bytes of this double are nonzero, so they must land last, as 0xE0, 0x3F. The
  // accumulator is hashed by its bit pattern, not rounded to a number of ticks.
  world.pass_accumulator = 0.5;  // 0x3FE0000000000000
  world.table_rebuild_done = 1;
  std::vector<std::uint8_t> changed = {4, 3, 2, 1, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  for (int i = 0; i < 4; ++i) changed.insert(changed.end(), {1, 0, 0, 0});
  changed.push_back(1);
  changed.insert(changed.end(), 12, 0);
  EXPECT_EQ(world_state_hash(world), fnv64(changed));
}

TEST(StateHash, IndependentOfEntityAndStorageOrder) {
  World a;
  World b;
  // The flag is the only difference between the two calls, so the hash must not depend on whatever
  // the fixture varies with it.
  fixtures::fill_small_battle(a, false);
  fixtures::fill_small_battle(b, true);
  EXPECT_EQ(world_state_hash(a), world_state_hash(b));
}

// Each row makes one edit to a fresh copy of the same scene and says whether the hash must notice.
// A newly hashed field needs a row with true, and a field left out on purpose one with false.
TEST(StateHash, EveryHashedByteCountsAndExcludedStateDoesNot) {
  struct Case {
    const char* what;
    std::function<void(World&, const fixtures::SceneEntities&)> change;
    bool counts;
  };
  // An edit has to store a value other than the one the scene already holds. Otherwise a row with
  // true fails for no good reason, and a row with false passes without proving anything.
  const std::vector<Case> cases = {
      {"pass", [](World& w, auto&) { w.dos_pass = 1; }, true},
      {"main stream", [](World& w, auto&) { dos_rng_next(w, 0); }, true},
      {"accumulator", [](World& w, auto&) { w.pass_accumulator = 1e-300; }, true},
      {"team factor 4", [](World& w, auto&) { w.team_factors[3] = 2; }, true},
      {"rebuild flag", [](World& w, auto&) { w.table_rebuild_done = 1; }, true},
      {"actor slot", [](World& w, auto& s) { w.registry.get<DosActorSlot>(s.actor).slot = 10; }, true},
      {"actor y", [](World& w, auto& s) { w.registry.get<Transform>(s.actor).y += 1; }, true},
      {"actor team", [](World& w, auto& s) { w.registry.get<OwnerTeam>(s.actor).team = 3; }, true},
      {"health max", [](World& w, auto& s) { w.registry.get<Health>(s.actor).max = 99; }, true},
      {"waypoint order y", [](World& w, auto& s) { w.registry.get<Waypoint>(s.actor).order_y = 0; }, true},
      {"waypoint mode", [](World& w, auto& s) { w.registry.get<Waypoint>(s.actor).mode = 0; }, true},
      {"target engaged", [](World& w, auto& s) { w.registry.get<CombatTarget>(s.actor).engaged = 0; }, true},
      {"target entity", [](World& w, auto& s) { w.registry.get<CombatTarget>(s.actor).target = s.actor; }, true},
      {"infantry fidget timer", [](World& w, auto& s) { w.registry.get<DosInfantry>(s.actor).fidget_timer = 1; }, true},
      {"infantry seat", [](World& w, auto& s) { w.registry.get<DosInfantry>(s.actor).seat = 3; }, true},
      {"infantry burst counter", [](World& w, auto& s) { w.registry.get<DosInfantry>(s.actor).burst_counter = 1; }, true},
      {"attack point", [](World& w, auto& s) { w.registry.get<DosAttackPoint>(s.actor).x = 0; }, true},
      {"animation frame", [](World& w, auto& s) { w.registry.get<Animation>(s.actor).frame = 0x02; }, true},
      {"heading", [](World& w, auto& s) { w.registry.get<Heading>(s.actor).direction = 4; }, true},
      {"minion member", [](World& w, auto& s) { w.registry.get<Minion>(s.actor).member = 1; }, true},
      {"grenades", [](World& w, auto& s) { w.registry.get<Grenades>(s.actor).stock = 2; }, true},
      {"order dispatch", [](World& w, auto& s) { w.registry.get<DosGroupOrder>(s.actor).dispatch = 0; }, true},
      {"group number", [](World& w, auto& s) { w.registry.get<DosGroupIndex>(s.leader).group = 8; }, true},
      {"unload tag", [](World& w, auto& s) { w.registry.remove<DosApcUnloadOrder>(s.actor); }, true},
      {"dying", [](World& w, auto& s) { w.registry.emplace<Dying>(s.actor); }, true},
      {"building level", [](World& w, auto& s) { w.registry.get<Building>(s.building).level = 2; }, true},
      {"building health", [](World& w, auto& s) { w.registry.get<Health>(s.building).current = 1; }, true},
      {"production kind", [](World& w, auto& s) { w.registry.get<Production>(s.building).item.kind = 3; }, true},
      {"production cooldown", [](World& w, auto& s) { w.registry.get<Production>(s.building).cooldown = 1; }, true},
      {"production byte 25", [](World& w, auto& s) { w.registry.get<Production>(s.building).under_way = 1; }, true},
      {"production carried", [](World& w, auto& s) { w.registry.get<Production>(s.building).carried = 1; }, true},
      {"item team code", [](World& w, auto& s) { w.registry.get<DosItem>(s.item).team_code = 0; }, true},
      {"item lid step", [](World& w, auto& s) { w.registry.get<DosItem>(s.item).lid_step = 1; }, true},
      {"flame fuel", [](World& w, auto& s) { w.registry.get<DosFlame>(s.item).fuel = 1; }, true},
      {"item team", [](World& w, auto& s) { w.registry.get<OwnerTeam>(s.item).team = 1; }, true},
      {"zone rect", [](World& w, auto& s) { w.registry.get<DosZone>(s.zone).rect[3] = 0; }, true},
      {"zone byte 20", [](World& w, auto& s) { w.registry.get<DosZone>(s.zone).state = 0; }, true},
      {"rock tile", [](World& w, auto& s) { w.registry.get<Rock>(s.rock).tile_y = 6; }, true},
      {"rock health", [](World& w, auto& s) { w.registry.get<Health>(s.rock).current = 1; }, true},
      {"shell damage", [](World& w, auto& s) { w.registry.get<Projectile>(s.shell).damage = 31; }, true},
      {"shell position", [](World& w, auto& s) { w.registry.get<Transform>(s.shell).x = 0; }, true},
      // Left out on purpose:
      {"waypoint tail", [](World& w, auto& s) { w.registry.get<Waypoint>(s.actor).route_kind = 9; }, false},
      {"building terrain", [](World& w, auto& s) { w.registry.get<Building>(s.building).terrain = 4; }, false},
      {"fine location", [](World& w, auto& s) { w.registry.get<FineLocation>(s.actor).x = 1.0f; }, false},
      {"cosmetic stream", [](World& w, auto&) { cosmetic_random_below(w, 0); }, false},
      {"infantry aim byte", [](World& w, auto& s) { w.registry.get<DosInfantry>(s.actor).wander_chance = 9; },
       false},
      {"shell speed", [](World& w, auto& s) { w.registry.get<Projectile>(s.shell).speed = 1.0f; }, false},
      {"item facing off", [](World& w, auto& s) { w.registry.get<DosItem>(s.item).byte_27 = 5; }, false},
      {"actor without owner",
       [](World& w, auto&) {
         // Has a slot and a position but no OwnerTeam, so it must not be listed among the actors,
         // though its slot and position are set.
         const Entity e = w.registry.create();
         w.registry.emplace<DosActorSlot>(e, 1);
         w.registry.emplace<Transform>(e, 1, 1);
       },
       false},
      {"building without number",
       [](World& w, auto&) {
         // Has an owner this time, but no component beyond Building and OwnerTeam, which is not
         // enough for it to be listed.
         const Entity e = w.registry.create();
         w.registry.emplace<Building>(e);
         w.registry.emplace<OwnerTeam>(e, std::uint8_t{1});
       },
       false},
  };
  World base;
  fixtures::fill_small_battle(base, false);
  const std::uint64_t reference = world_state_hash(base);
  for (const Case& c : cases) {
    // A new world for every row, so edits do not add up and a failure points to the one field
    // named in the message.
    World world;
    const auto s = fixtures::fill_small_battle(world, false);
    c.change(world, s);
    if (c.counts) {
      EXPECT_NE(world_state_hash(world), reference) << c.what;
    } else {
      EXPECT_EQ(world_state_hash(world), reference) << c.what;
    }
  }
}

TEST(StateHash, InfantryFlagsAreHashedOnlyWhenSet) {
  // held and stowed with bit 0 clear and no item: the three bytes are skipped, so other bits there
  // do not count; once one is set, they all do.
  World a;
  const auto s = fixtures::fill_small_battle(a, false);
  const std::uint64_t plain = world_state_hash(a);
  // 2 leaves bit 0 clear, so the flags still count as unset and the hash stays the same.
  a.registry.get<DosInfantry>(s.actor).boarding = 2;
  EXPECT_EQ(world_state_hash(a), plain);
  // Setting bit 0 brings in all three bytes, including the 2 left in boarding above.
  a.registry.get<DosInfantry>(s.actor).stowed = 1;
  const std::uint64_t stowed = world_state_hash(a);
  EXPECT_NE(stowed, plain);
  // stowed is still 1, so the bytes are still hashed, and going from 2 to 0 in boarding must now
  // show. The same byte made no difference while the flags were unset.
  a.registry.get<DosInfantry>(s.actor).boarding = 0;
  EXPECT_NE(world_state_hash(a), stowed);
}

TEST(StateHash, ProjectilesAreSummedWithoutOrder) {
  // Shell i sits at (i, 2i) with damage i, so its content depends on i alone and the order list
  // changes just the order of creation.
  auto shells = [](World& w, const std::vector<int>& order) {
    for (int i : order) {
      const Entity e = w.registry.create();
      w.registry.emplace<Transform>(e, i, 2 * i);
      w.registry.emplace<Projectile>(e, Projectile{.damage = i});
    }
  };
  World a;
  World b;
  shells(a, {1, 2, 3});
  shells(b, {3, 1, 2});
  EXPECT_EQ(world_state_hash(a), world_state_hash(b));
  // Two identical projectiles count twice.
  World c;
  World d;
  shells(c, {5});
  shells(d, {5, 5});
  // Fails if equal projectiles were collapsed into one, as a set of their hashes would do.
  EXPECT_NE(world_state_hash(c), world_state_hash(d));
  // A dying actor is listed with presence byte 1; gone, it is not listed at all.
  World e;
  const auto s = fixtures::fill_small_battle(e, false);
  const std::uint64_t alive = world_state_hash(e);
  e.registry.emplace<Dying>(s.actor);
  const std::uint64_t dying = world_state_hash(e);
  e.registry.destroy(s.actor);
  EXPECT_NE(alive, dying);
  EXPECT_NE(world_state_hash(e), dying);
}

// The same world built in another process must hash the same.
TEST(StateHash, IdenticalAcrossProcesses) {
  // Runs in both the child and the parent, so it may depend only on the constants here. Anything
  // that varies by process, such as an address or the time, would make the two results differ.
  auto crowd_hash = [] {
    World world;
    seed_dos_streams(world, 0x9E3779B9u);
    for (int i = 0; i < 100; ++i) dos_rng_next(world, 0x10);
    fixtures::fill_crowd(world, 60, 50, 40);
    fixtures::fill_small_battle(world, true);
    world.dos_pass = 321;
    return world_state_hash(world);
  };
  // Child branch: with the variable set, the test writes its hash and returns before reaching the
  // code that starts a process. Without this return each child would start another.
  if (const char* out = std::getenv("VORN_STATE_HASH_OUT")) {
    std::FILE* file = std::fopen(out, "w");
    ASSERT_NE(file, nullptr);
    // The cast makes the argument match %llu on platforms where std::uint64_t is unsigned long.
    std::fprintf(file, "%llu\n", static_cast<unsigned long long>(crowd_hash()));
    std::fclose(file);
    return;
  }
  // A folder of its own, so that two checkouts running this test at once do not share the file.
  const test::TempDir dir;
  const std::string out_path = (dir / "state_hash_child.txt").string();
  // On Linux this link names the running executable, so the child is the same build as the parent.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The filter must match this test's suite and name. After a rename the child would run nothing
  // and write no file, and the open below would fail.
  const std::string command = "VORN_STATE_HASH_OUT='" + out_path + "' '" + self +
                              "' --gtest_filter=" + "StateHash.IdenticalAcrossProcesses > /dev/null 2>&1";
  // The child's output is discarded, so a failure inside it shows up here only as a nonzero
  // status.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::FILE* file = std::fopen(out_path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  unsigned long long child = 0;
  ASSERT_EQ(std::fscanf(file, "%llu", &child), 1);
  std::fclose(file);
  EXPECT_EQ(child, crowd_hash());
}

}  // namespace
}  // namespace vorn
