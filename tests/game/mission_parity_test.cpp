/*
 * Checks that a mission start from a fixed seed is deterministic, both inside one process and
 * across fresh ones. A helper writes a demo install to a temporary directory, loads its spawner
 * level, starts it in a new world and reduces the outcome to a trace text, a state hash and a
 * digest text. One test looks for the expected random draws in the trace; the other compares whole
 * runs, with child processes entering the same test again through an environment variable.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/tables/current_unit_tables.hpp"
#include "dos/files/file_lookup.hpp"
#include "dos/level/dos_level.hpp"
#include "dos/tables/unit_tables.hpp"
#include "ecs/registry.hpp"
#include "fixtures/mission_start_driver.hpp"
#include "fixtures/synthetic_install.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"
#include "support/self_rerun.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kSeed = 0x5A17C0DEu;

// One mission start on the demo install's spawner level: the parity trace, the fingerprint and a
// digest of what the start made that the fingerprint does not cover.
struct MissionRun {
  // Stays empty when the level cannot be loaded, which the first test checks before it looks at
  // anything else.
  std::string trace;
  std::uint64_t hash = 0;
  std::string digest;
  std::int32_t animals = 0;
  std::size_t actors = 0;
};

// Writes the records as plain text in container order, so a change of order alone also changes the
// digest.
std::string digest_of(World& world) {
  Registry& r = world.registry;
  std::ostringstream out;
  for (const DosBird& s : r.ctx().get<DosBirdFlock>().slots) out << s.x << ',' << s.y << ',' << int(s.direction) << ';';
  out << '\n';
  for (const DosTileAnimationEntry& e : r.ctx().get<DosTileAnimations>().entries)
    out << int(e.record) << ':' << e.tile << ':' << int(e.pause) << ':' << int(e.start_delay) << ';';
  out << '\n' << r.ctx().get<DosRandomSites>().tiles.size() << '\n';
  // Index i names the same actor in entities() and components(). Each optional record gets its own
  // marker character, so a missing record reads differently from one full of zeros.
  const Storage<DosActorSlot>& slots = r.storage<DosActorSlot>();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Entity e = slots.entities()[i];
    out << slots.components()[i].slot;
    if (const DosMapCell* cell = r.try_get<DosMapCell>(e)) out << '@' << cell->x << ',' << cell->y;
    if (const DosMoveCycle* cycle = r.try_get<DosMoveCycle>(e)) out << '/' << cycle->move_class << ',' << cycle->phase;
    if (const DosGroupIndex* g = r.try_get<DosGroupIndex>(e)) out << '#' << int(g->group);
    if (const InitialAiOrder* o = r.try_get<InitialAiOrder>(e)) out << '!' << o->variant;
    out << ';';
  }
  out << '\n';
  for (const Entity e : r.view<Animal>()) {
    const Animal& a = r.get<Animal>(e);
    out << int(a.code) << '@' << a.home_x << ',' << a.home_y << '/' << r.get<DosAnimalMotion>(e).wait << ';';
  }
  return out.str();
}

MissionRun run_spawner_mission() {
  test::TempDir dir;
  fixtures::write_demo_install(dir.path());
  // The tables are set as current rather than handed to the calls below, so they go in before the
  // level load and the mission start.
  set_current_unit_tables(read_robots_dat(dos_find_file(dir.path(), "ROBOTS.DAT")),
                          read_mult_dat(dos_find_file(dir.path(), "MULT.DAT")));
  std::optional<DosLevel> level = load_dos_level(dir / "LEVEL08" / "LEVEL08.MAP");
  MissionRun run;
  if (!level) return run;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&buffer, &size);
  {
    // The world's trace goes to the stream, so this block ends the world's life before the stream
    // is closed.
    World world;
    fixtures::TestMissionOptions options;
    options.seed = kSeed;
    options.trace = trace;
    const fixtures::TestMission mission = fixtures::start_test_mission(world, *level, options);
    run.animals = mission.animals;
    run.actors = world.registry.storage<DosActorSlot>().size();
    run.hash = world_state_hash(world);
    run.digest = digest_of(world);
  }
  // A memory stream settles its buffer and size on flush or close, so the text is copied after
  // this call. The buffer then belongs to the caller and is released with free.
  std::fclose(trace);
  run.trace.assign(buffer, size);
  std::free(buffer);
  clear_current_unit_tables();
  return run;
}

TEST(MissionParity, TheSpawnerLevelStartsWithEverythingInIt) {
  const MissionRun run = run_spawner_mission();
  ASSERT_FALSE(run.trace.empty());
  const fixtures::SpawnerLevelFacts facts;
  EXPECT_GE(run.animals, 4 * facts.huts);
  EXPECT_GT(run.actors, static_cast<std::size_t>(facts.start_groups));
  // Every step of the random start shows in the trace.
  for (const char* site : {" 0x4c4cb ", " 0x407a5 ", " 0x280c9 ", " 0x4a71e ", " 0x4a72e ", " 0x90246 ", " 0x7c4f8 ",
                           " 0x7c508 ", " 0x7c5f5 ", " 0x7c612 ", " 0x7c5c4 ", " 0x28bbb "}) {
    EXPECT_NE(run.trace.find(site), std::string::npos) << site;
  }
  // The trace starts from the seed's main half.
  EXPECT_EQ(run.trace.rfind("0 main 0x4c4cb -1 0xc0de\n", 0), 0u);
}

// The same mission start in this process and in two fresh ones: trace, fingerprint and the
// records of the start agree byte for byte.
TEST(MissionParity, IdenticalInTwoProcesses) {
  // In a child process the variable names the output file: the run is written there and the test
  // returns before the process check below, so a child does not go on to start children.
  if (const char* out = std::getenv("VORN_MISSION_PARITY_OUT")) {
    const MissionRun run = run_spawner_mission();
    std::ofstream file(out, std::ios::binary);
    file << run.trace << "hash " << run.hash << '\n' << run.digest;
    return;
  }
  const MissionRun here = run_spawner_mission();
  // A second run in the same process catches state that the first one left behind.
  const MissionRun again = run_spawner_mission();
  EXPECT_EQ(here.trace, again.trace);
  EXPECT_EQ(here.hash, again.hash);
  EXPECT_EQ(here.digest, again.digest);

  // The text must be put together exactly as the child branch writes it, and the second argument
  // must stay equal to this test's suite and name.
  test::expect_fresh_processes_agree("VORN_MISSION_PARITY_OUT", "MissionParity.IdenticalInTwoProcesses",
                                     here.trace + "hash " + std::to_string(here.hash) + '\n' + here.digest);
}

}  // namespace
}  // namespace vorn
