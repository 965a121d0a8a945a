#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dos/files/file_lookup.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/level/dos_level.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "dos/tables/fx_list.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "fixtures/dos_world.hpp"
#include "fixtures/synthetic_install.hpp"
#include "game/simulation/headless_match.hpp"
#include "game/simulation/match_tables.hpp"
#include "game/simulation/order_injector.hpp"
#include "game/simulation/sim_step.hpp"
#include "game/spawn/spawners.hpp"
#include "game/units/production_model.hpp"
#include "platform/sdl.hpp"
#include "support/config_with.hpp"
#include "support/self_rerun.hpp"
#include "support/software_canvas.hpp"
#include "support/temp_dir.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using Names = std::vector<std::string>;

// The order of one step on a DOS map, world systems and the scene's duties alike.
const Names kDosStep = {
    "command point 0", "hud refresh", "fort warning clock", "speech", "battle time", "command point 1",
    "selection requests", "camera motion", "tile animations", "command point 2", "selection voice",
    "command point 3", "gun placement click", "reapply_unit_stats", "run_building_refresh_system",
    "run_vehicle_effects_pass", "run_production_system", "run_crane_pass", "run_factory_smoke_pass",
    "due commands", "command point 4", "pointer handling", "losing warning", "run_mission_end_pass",
    "run_turret_scan_pass", "damage tally", "run_combat_system", "run_fort_system", "mission end camera",
    "run_leader_succession_pass", "run_movement_pass", "run_separation_pass", "run_projectile_pass",
    "follow upkeep", "selection handover", "run_duck_pass", "run_bridge_collapse_pass",
    "run_rock_destruction_pass", "apply rock cells", "run_animal_pass", "run_unit_animation_pass",
    "run_vehicle_anim_pass", "run_turret_pass", "run_cannon_pass", "run_flag_anim_pass", "run_team_wipe_pass",
    "run_fort_destruction_pass", "run_fort_flag_pass", "run_building_damage_fx_pass", "run_exhaust_pass",
    "run_decor_anim_pass", "run_pickup_pass", "run_repair_system", "run_auto_grab_pass",
    "run_destroyed_sprite_pass", "damage tally", "run_building_destruction_pass", "selection handover",
    "drop hud alert", "run_blast_pass", "run_sprite_lifetime_pass", "run_debris_pass", "speaker",
    "command point 5", "production clicks", "atmosphere sound", "sync selected lead", "outcome"};

// Without DOS data: no DOS-only steps, the wrecks get their own pass, and no speech clock exists.
Names legacy_step() {
  Names names;
  for (const std::string& n : kDosStep) {
    if (n == "run_vehicle_effects_pass" || n == "run_factory_smoke_pass" || n == "due commands" ||
        n == "command point 4" || n == "pointer handling" || n == "mission end camera" ||
        n == "fort warning clock" || n == "speech" || n == "speaker")
      continue;
    if (n == "run_sprite_lifetime_pass") names.push_back("run_wreck_pass");
    names.push_back(n);
  }
  return names;
}

struct Recorded {
  std::vector<Names> steps;
  std::vector<std::uint32_t> passes;  // the DOS pass counter after each step
};

Recorded record_steps(World& world, int count, float t) {
  Recorded out;
  SimStepContext context;
  Names* current = nullptr;
  context.hooks.observer = [&](std::string_view name) { current->emplace_back(name); };
  for (int i = 0; i < count; ++i) {
    out.steps.emplace_back();
    current = &out.steps.back();
    run_simulation_step(world, t, context);
    out.passes.push_back(world.dos_pass);
  }
  return out;
}

TEST(SimulationStep, RunsEveryPassOnceInTheDriversOrder) {
  struct Case {
    const char* name;
    bool dos;
    float t;
  };
  for (const Case& c : {Case{"DOS map", true, kDosStepSeconds}, Case{"legacy", false, 1.0f / 60.0f}}) {
    SCOPED_TRACE(c.name);
    World world;
    if (c.dos) {
      fixtures::make_dos_world(world);
      world.registry.ctx().emplace<DosFortWarning>();
      world.registry.ctx().emplace<UnitSpeechClock>();
    } else {
      start_demo_match(world, nullptr);
    }
    const Recorded run = record_steps(world, 40, c.t);
    Names expected = c.dos ? kDosStep : legacy_step();
    // The fort system waits for half a second of match clock.
    Names early = expected;
    early.erase(std::find(early.begin(), early.end(), "run_fort_system"));
    EXPECT_EQ(run.steps.front(), early);
    EXPECT_EQ(run.steps.back(), expected);
    const std::size_t first_fort = static_cast<std::size_t>(
        std::find_if(run.steps.begin(), run.steps.end(),
                     [](const Names& s) { return std::find(s.begin(), s.end(), "run_fort_system") != s.end(); }) -
        run.steps.begin());
    EXPECT_GT(world.elapsed_seconds, 0.5);
    EXPECT_EQ(first_fort, c.dos ? 8u : 29u);  // the first step past 0.5 s
    for (const std::string& n : expected) {
      if (n.rfind("run_", 0) != 0 && n != "reapply_unit_stats") continue;
      EXPECT_EQ(std::count(expected.begin(), expected.end(), n), 1) << n;
    }
    if (c.dos) {
      EXPECT_EQ(run.passes.back(), 40u);  // one DOS pass a step, not one short after rounding
      EXPECT_EQ(world.registry.ctx().get<UnitSpeechClock>().ticks, 160u);
    } else {
      EXPECT_EQ(run.passes.back(), 0u);
    }
  }
}

TEST(SimulationStep, OneDosPassPerStepAfterThousandsOfSteps) {
  World world;
  fixtures::make_dos_world(world);
  const SimStepContext context;
  for (std::uint32_t i = 1; i <= 5000; ++i) {
    run_simulation_step(world, kDosStepSeconds, context);
    if (world.dos_pass != i) {
      ADD_FAILURE() << "step " << i << " ended at pass " << world.dos_pass;
      break;
    }
  }
}

TEST(SimulationStep, TheCameraHookWritesBothViewportsAndIsOptional) {
  World world;
  fixtures::make_dos_world(world);
  SimStepContext context;
  run_simulation_step(world, kDosStepSeconds, context);
  EXPECT_EQ(world.registry.ctx().find<FactoryViewport>(), nullptr);
  EXPECT_EQ(world.registry.ctx().find<UnitSpeechViewport>(), nullptr);
  context.hooks.camera = [] { return std::optional<CameraRect>(CameraRect{32, 48, 544, 368}); };
  run_simulation_step(world, kDosStepSeconds, context);
  const FactoryViewport& f = world.registry.ctx().get<FactoryViewport>();
  const UnitSpeechViewport& s = world.registry.ctx().get<UnitSpeechViewport>();
  EXPECT_EQ((std::array{f.x, f.y, f.w, f.h}), (std::array{32, 48, 544, 368}));
  EXPECT_EQ((std::array{s.x, s.y, s.w, s.h}), (std::array{32, 48, 544, 368}));
}

// The fingerprint of the demo world after every 250 steps of 1/60 s, and at the end, with where
// everything stands (the fingerprint follows DOS actors, which a world without DOS data has none of).
std::string demo_run(int steps) {
  World world;
  start_demo_match(world, nullptr);
  const SimStepContext context;
  std::string out;
  for (int i = 1; i <= steps; ++i) {
    run_simulation_step(world, 1.0f / 60.0f, context);
    if (i % 250 != 0 && i != steps) continue;
    out += fmt::format("{} {:016x} {:08x}", i, world_state_hash(world), world.legacy_rng);
    for (const Entity e : world.registry.view<Transform>()) {
      const Transform& t = world.registry.get<Transform>(e);
      out += fmt::format(" {}:{},{}", to_integral(e), t.x, t.y);
    }
    out += '\n';
  }
  return out;
}

TEST(SimulationStep, TheDemoWorldRunsAlikeInTwoProcesses) {
  constexpr int kSteps = 10000;
  if (const char* out = std::getenv("VORN_DEMO_STEP_OUT")) {
    // The walkers' bump lines would be most of the run's time.
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN);
    std::ofstream(out, std::ios::binary) << demo_run(kSteps);
    return;
  }
  const auto runs = test::rerun_self_twice("VORN_DEMO_STEP_OUT", "SimulationStep.TheDemoWorldRunsAlikeInTwoProcesses");
  ASSERT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(runs[0].find("\n10000 "), std::string::npos);
}

// A level of the synthetic demo install, run with its sprite bank over a software renderer.
class SyntheticLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::write_demo_install(dir.path());
    level = load_dos_level(dos_find_file(dir.path(), "LEVEL08/LEVEL08.MAP"));
    ASSERT_TRUE(level.has_value());
    ASSERT_TRUE(bank.load(dos_find_file(dir.path(), "DSPRITES.RSC")));
    bank.renderer = canvas.renderer();
  }
  void TearDown() override {
    set_native_sprite_bank(nullptr);
    clear_current_unit_tables();
    bank.destroy_all_textures();
  }

  // One fingerprint line per step, and the main-stream part of the parity trace.
  struct Run {
    std::string fingerprints;
    std::string trace;
  };
  // A match of the level that steps on demand, so that two can run side by side in one process.
  // Without the install folder it plays by the built-in unit tables.
  class Match {
   public:
    Match(SyntheticLevel& owner, bool with_install, std::optional<CameraRect> camera = std::nullopt) {
      trace_ = open_memstream(&buffer_, &size_);
      HeadlessMatchOptions options;
      options.seed = 0x5A17C0DE;
      if (with_install) options.dos_folder = owner.dir.path();
      options.bank = &owner.bank;
      options.trace = trace_;
      context_.bank = &owner.bank;
      context_.terrain_set = start_headless_match(world, *owner.level, options).terrain_set;
      if (camera) context_.hooks.camera = [camera] { return camera; };
    }
    ~Match() {
      if (trace_ != nullptr) std::fclose(trace_);
      std::free(buffer_);
    }
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    void step() {
      world.trace_file = trace_;
      run_simulation_step(world, kDosStepSeconds, context_);
      world.trace_file = nullptr;
      out_.fingerprints += fmt::format("{} {:016x}\n", world.dos_pass, world_state_hash(world));
    }
    Run finish() {
      std::fclose(trace_);
      trace_ = nullptr;
      std::istringstream lines(std::string(buffer_, size_));
      for (std::string line; std::getline(lines, line);)
        if (line.find(" main ") != std::string::npos) out_.trace += line + '\n';
      return out_;
    }

    World world;

   private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* trace_ = nullptr;
    SimStepContext context_;
    Run out_;
  };

  Run run(int steps, std::optional<CameraRect> camera = std::nullopt, bool with_install = true) {
    Match match(*this, with_install, camera);
    for (int i = 0; i < steps; ++i) match.step();
    return match.finish();
  }

  test::TempDir dir;
  std::optional<DosLevel> level;
  test::SoftwareCanvas canvas{16, 16};
  DSprites bank;
};

TEST_F(SyntheticLevel, StartsWithZonesBridgesAndTheMatchTables) {
  World world;
  HeadlessMatchOptions options;
  options.dos_folder = dir.path();
  options.bank = &bank;
  set_production_build_rate(3);
  const HeadlessMatch match = start_headless_match(world, *level, options);
  EXPECT_TRUE(match.dos_data);
  EXPECT_EQ(match.mission, 8);
  EXPECT_GT(match.spawned_units, 0);
  EXPECT_GT(match.animals, 0);
  EXPECT_FALSE(current_robots_dat.robots.empty());
  EXPECT_EQ(production_build_rate(), std::max(level->build_rate, 1));
  EXPECT_EQ(native_sprite_bank(), &bank);
  // The demo install has no executable table: the built-in object kinds serve, so robots know hulls.
  ASSERT_NE(world.registry.ctx().find<MatchTables>(), nullptr);
  EXPECT_EQ(world.registry.ctx().get<MatchTables>().object_kinds.size(), 55u);
  EXPECT_EQ(dos_unit_frame_table, world.registry.ctx().get<MatchTables>().object_kinds);
  // The edition the steps play by is the match's own install's, told once here.
  EXPECT_EQ(world.registry.ctx().get<MatchTables>().edition, kDosInstallDemo);
  EXPECT_NE(world.registry.ctx().find<DosFxList>(), nullptr);
  EXPECT_NE(world.registry.ctx().find<DosRockTerrain>(), nullptr);
  EXPECT_NE(world.registry.ctx().find<UnitSpeechClock>(), nullptr);
}

// A second match in the same process, after another match and the demo world, is the first again;
// the camera only decides what is seen.
TEST_F(SyntheticLevel, NothingCarriesOverAndTheCameraChangesNothing) {
  constexpr int kSteps = 300;
  const Run first = run(kSteps);
  ASSERT_FALSE(first.trace.empty());
  {
    World demo;
    start_demo_match(demo, nullptr);
    const SimStepContext context;
    for (int i = 0; i < 50; ++i) run_simulation_step(demo, 1.0f / 60.0f, context);
  }
  const Run second = run(kSteps);
  EXPECT_EQ(second.fingerprints, first.fingerprints);
  EXPECT_EQ(second.trace, first.trace);
  for (const CameraRect rect : {CameraRect{0, 0, 544, 368}, CameraRect{400, 300, 494, 334}}) {
    const Run seen = run(kSteps, rect);
    EXPECT_EQ(seen.fingerprints, first.fingerprints) << rect.x;
    EXPECT_EQ(seen.trace, first.trace) << rect.x;
  }
}

// Settings that change what happens, and the run's configuration for each side of the check.
constexpr const char* kOtherSettings =
    "anim.unit.robot_walk_frame = 0.1\nanim.unit.robot_idle_chance = 3\nanim.turret.track_step = 0.2\n"
    "gameplay.grenades_per_box = 3\ngameplay.rock_health = 7\ndecor.volcano_dwell = 2\n"
    "combat.damage_scale = 3\npath.sep_rate = 2\ngameplay.production_speed = 5\nambient.animal.speed = 40\n"
    "vfx.explosion_frame = 0.3";

// Two matches with other settings and other unit tables, one after the other and side by side in one
// process, give what each gives in a fresh process; the fresh process writes its run to the file the
// environment names.
TEST_F(SyntheticLevel, MatchesInOneProcessGiveWhatFreshProcessesGive) {
  constexpr int kSteps = 200;
  struct Side {
    const char* settings;
    bool with_install;
  };
  const Side sides[2] = {{kOtherSettings, true}, {"", false}};
  const auto text = [](const Run& run) { return run.fingerprints + run.trace; };
  if (const char* out = std::getenv("VORN_ISOLATION_OUT")) {
    const Side& side = sides[std::string(std::getenv("VORN_ISOLATION_SIDE")) == "1" ? 1 : 0];
    test::load_config_with(side.settings);
    std::ofstream(out, std::ios::binary) << text(run(kSteps, std::nullopt, side.with_install));
    return;
  }
  std::string fresh[2];
  for (int i = 0; i < 2; ++i) {
    ::setenv("VORN_ISOLATION_SIDE", std::to_string(i).c_str(), 1);
    fresh[i] = test::rerun_self("VORN_ISOLATION_OUT", "SyntheticLevel.MatchesInOneProcessGiveWhatFreshProcessesGive",
                                dir / fmt::format("fresh{}.txt", i));
    ASSERT_FALSE(fresh[i].empty()) << i;
  }
  ::unsetenv("VORN_ISOLATION_SIDE");
  ASSERT_NE(fresh[0], fresh[1]);

  for (int i : {0, 1, 0}) {
    test::load_config_with(sides[i].settings);
    EXPECT_EQ(text(run(kSteps, std::nullopt, sides[i].with_install)), fresh[i]) << "one after the other, side " << i;
  }
  // Side by side: each set up under its own settings, then stepped in turn under the other's.
  test::load_config_with(sides[0].settings);
  Match a(*this, sides[0].with_install);
  test::load_config_with(sides[1].settings);
  Match b(*this, sides[1].with_install);
  for (int i = 0; i < kSteps; ++i) {
    a.step();
    b.step();
  }
  EXPECT_EQ(text(a.finish()), fresh[0]);
  EXPECT_EQ(text(b.finish()), fresh[1]);
  test::load_config_with("");
}

// The configuration reloaded in the middle of a match (as the reload key does) leaves the match alone.
TEST_F(SyntheticLevel, ASettingChangedMidMatchChangesNothing) {
  constexpr int kSteps = 200;
  test::load_config_with("");
  const Run plain = run(kSteps);
  Match match(*this, true);
  for (int i = 0; i < kSteps; ++i) {
    if (i == 40) test::load_config_with(kOtherSettings);
    match.step();
  }
  const Run changed = match.finish();
  test::load_config_with("");
  EXPECT_EQ(changed.fingerprints, plain.fingerprints);
  EXPECT_EQ(changed.trace, plain.trace);
}

// Each group of settings the match copies at its start. Loaded right after the start it changes
// neither the match's copy nor the run; loaded before the start it is the match's copy, and where
// this level's run shows the group (with random orders keeping units busy) the run changes.
TEST_F(SyntheticLevel, EverySettingGroupIsTheMatchsOwnCopy) {
  struct Case {
    const char* group;
    const char* lines;
    float (*value)(const MatchSettings&);
    float expected;
    bool changes_run;
  };
  const Case cases[] = {
      {"combat", "combat.damage_scale = 4\ncombat.range_scale = 2\ncombat.fire_rate_scale = 3",
       [](const MatchSettings& s) { return s.combat.damage_scale; }, 4.0f, true},
      {"gameplay", "gameplay.production_speed = 6\ngameplay.exit_ticks = 5",
       [](const MatchSettings& s) { return s.gameplay.production_speed; }, 6.0f, true},
      {"path", "path.road_cost = 90\npath.sep_rate = 1",
       [](const MatchSettings& s) { return static_cast<float>(s.path.road_cost); }, 90.0f, false},
      {"ambient", "ambient.animal.speed = 45", [](const MatchSettings& s) { return s.ambient.animal_speed; }, 45.0f,
       false},
      {"vfx", "vfx.debris_life_scale = 3", [](const MatchSettings& s) { return s.vfx.debris_life_scale; }, 3.0f, false},
      {"unit clips", "anim.rob.grunt.idle.frames = 40",
       [](const MatchSettings& s) { return static_cast<float>(s.unit_anim.units[0][kClipIdle].frames); }, 40.0f, false},
  };
  struct Played {
    float value;
    std::string run;
  };
  const auto play = [&](const Case& c, const char* before, const char* after) {
    test::load_config_with(before);
    Match match(*this, true);
    test::load_config_with(after);
    OrderInjector orders({}, 0x37F0, 4);
    for (int i = 0; i < 200; ++i) {
      orders.before_step(match.world);
      match.step();
    }
    test::load_config_with("");
    const float value = c.value(match.world.registry.ctx().get<MatchSettings>());
    const Run run = match.finish();
    return Played{value, run.fingerprints + run.trace};
  };
  const std::string plain = play(cases[0], "", "").run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const Played after = play(c, "", c.lines);
    EXPECT_EQ(after.value, c.value(builtin_match_settings()));
    EXPECT_TRUE(after.run == plain);
    const Played before = play(c, c.lines, "");
    EXPECT_EQ(before.value, c.expected);
    if (c.changes_run) {
      EXPECT_TRUE(before.run != plain);
    }
  }
}

// A World of a test (without tables of its own), stepped with a few squads: the process tables it
// found at its first step, then one fingerprint a step.
std::string tableless_run() {
  World world;
  fixtures::make_dos_world(world);
  install_match_tables(world);
  std::string out = fmt::format("rate {} cap {} kinds {} bank {} robots {}\n", production_build_rate(),
                                production_default_unit_cap(), dos_unit_frame_table.size(),
                                native_sprite_bank() != nullptr, current_robots_dat.robots.size());
  for (int kind = 0; kind < 4; ++kind) spawn_robot_group(world, nullptr, kind, 1 + (kind & 1), 4 + 6 * kind, 6 + 4 * kind);
  const SimStepContext context;
  for (int i = 0; i < 100; ++i) {
    run_simulation_step(world, kDosStepSeconds, context);
    out += fmt::format("{} {:016x}\n", world.dos_pass, world_state_hash(world));
  }
  return out;
}

// After a match with an install's tables and bank, a World without tables plays by the built-in
// tables, as in a fresh process.
TEST_F(SyntheticLevel, AWorldWithoutTablesPlaysByTheBuiltInOnes) {
  if (const char* out = std::getenv("VORN_TABLELESS_OUT")) {
    std::ofstream(out, std::ios::binary) << tableless_run();
    return;
  }
  const std::string fresh =
      test::rerun_self("VORN_TABLELESS_OUT", "SyntheticLevel.AWorldWithoutTablesPlaysByTheBuiltInOnes", dir / "fresh.txt");
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(fresh.substr(0, fresh.find('\n')), fmt::format("rate 1 cap {} kinds 0 bank false robots 0", kDefaultUnitCap));
  {
    Match match(*this, true);
    for (int i = 0; i < 5; ++i) match.step();
    ASSERT_EQ(native_sprite_bank(), &bank);
  }
  EXPECT_EQ(tableless_run(), fresh);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The level runner as a program: two processes write the same trace and the same lines.
TEST_F(SyntheticLevel, TheRunnerGivesTheSameRunInTwoProcesses) {
  std::string outputs[2];
  std::string traces[2];
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path out = dir / fmt::format("lines{}.txt", i);
    const std::filesystem::path trace = dir / fmt::format("trace{}.txt", i);
    const std::string command = fmt::format("'{}' --install '{}' --mission 8 --steps 300 --seed 0x1234abcd "
                                            "--detail 3 --trace '{}' > '{}' 2>/dev/null",
                                            VORN_RUN_LEVEL, dir.path().string(), trace.string(), out.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    outputs[i] = read_file(out);
    traces[i] = read_file(trace);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(outputs[0].rfind("bank DSPRITES.RSC\n", 0), 0u);
  EXPECT_NE(outputs[0].find("\npass 300 fingerprint "), std::string::npos);
  EXPECT_FALSE(traces[0].empty());
}

TEST(LevelRunner, RefusesBadUsageAndReportsAMissingLevel) {
  test::TempDir dir;
  struct Case {
    std::string args;
    int code;
  };
  const Case cases[] = {
      {"", 2},
      {"--steps 5", 2},
      {"--demo --map x.MAP", 2},
      {"--mission 3", 2},
      {"--demo --detail 4", 2},
      {"--demo --camera 1,2,3", 2},
      {"--demo --steps -1", 2},
      {"--map '" + (dir / "NONE.MAP").string() + "'", 1},
      {"--install '" + dir.path().string() + "' --mission 6", 1},
      {"--demo --steps 3 --trace '" + (dir / "no" / "such" / "t.txt").string() + "'", 1},
      {"--demo --steps 3 --camera 0,0,544,368", 0},
  };
  for (const Case& c : cases) {
    const std::string command = fmt::format("'{}' {} > /dev/null 2>&1", VORN_RUN_LEVEL, c.args);
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << c.args;
  }
}

}  // namespace
}  // namespace vorn
