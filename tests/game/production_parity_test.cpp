// A scripted production scenario on a DOS map: two factories and a fort of two teams build for 2,000
// passes with their squads and vehicles walking out, and the configuration is reloaded with a new
// radar `hp` halfway. Its parity trace, fingerprint and outcome agree in a second World and in two
// fresh processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config/config.hpp"
#include "fixtures/dos_world.hpp"
#include "game/dos_world_support.hpp"
#include "game/production/building_refresh.hpp"
#include "game/production_support.hpp"
#include "game/production/production_system.hpp"
#include "game/sound_recorder.hpp"
#include "game/territory_support.hpp"
#include "support/config_with.hpp"
#include "support/self_rerun.hpp"
#include "world/match_settings.hpp"
#include "world/state_hash.hpp"

namespace vorn {
namespace {

struct ScenarioRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::string digest;
};

ScenarioRun run_scenario() {
  load_config();
  test::ProductionScope scope;
  test::SoundRecorder sounds;
  HudProductionNotice notice;
  set_hud_production_notice(&notice);
  ScenarioRun run;
  {
    World w;
    Registry& r = w.registry;
    fixtures::make_dos_world(w, 128, 128, 1);
    // As a match start does: the configuration's settings, production sped up.
    r.ctx().insert_or_assign(match_settings_from_config()).gameplay.production_speed = 8.0f;
    // Exit tiles of every route bonus class along the factories' doors.
    for (std::size_t i = 0; i < w.dos_map.size(); i += 5) w.dos_map[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 31 : 8);
    w.rng_main = 0x2F11;
    test::TraceCapture trace(w);
    test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 64, .y1 = 128, .owner = 1});
    test::make_zone(r, {.id = 2, .x0 = 64, .y0 = 0, .x1 = 128, .y1 = 128, .owner = 2});
    const Entity robots = test::make_producer(r, {.kind = 4, .team = 1, .tile_x = 10, .tile_y = 10, .number = 3});
    const Entity vehicles = test::make_producer(r, {.kind = 5, .team = 2, .tile_x = 80, .tile_y = 20, .number = 1});
    const Entity fort = test::make_producer(r, {.kind = 0, .team = 1, .tile_x = 20, .tile_y = 40, .number = -1});
    const Entity radar = test::make_building(r, 2, 1, 30, 10, 4, 3, 700);
    r.get<Health>(radar).max = 1000;
    r.emplace<Sprite>(radar);

    for (std::uint32_t pass = 1; pass <= 2000; ++pass) {
      w.trace_pass = w.dos_pass = pass;
      if (pass == 1000) test::load_config_with("bld.radar.hp = 1500");
      notice.display_time = std::max(notice.display_time - 4, 0);
      run_building_refresh_system(w);
      run_production_system(w, nullptr, 4.0f / 70.0f);
    }
    run.trace = trace.text();
    w.trace_file = nullptr;
    run.hash = world_state_hash(w);
    std::ostringstream digest;
    digest << "robots " << r.view<Robot>().size_hint() << " vehicles " << r.view<Vehicle>().size_hint() << " radar "
           << r.get<Health>(radar).current << '/' << r.get<Health>(radar).max;
    for (const Entity e : {robots, vehicles, fort}) {
      const Production& p = r.get<Production>(e);
      digest << " [" << int(p.item.kind) << ' ' << p.remaining << ' ' << p.cooldown << ']';
    }
    digest << " notices " << notice.changes << " sounds " << sounds.lines.size();
    run.digest = digest.str();
  }
  load_config();
  return run;
}

TEST(ProductionParity, IdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* out = std::getenv("VORN_PRODUCTION_PARITY_OUT")) {
    const ScenarioRun run = run_scenario();
    std::ofstream file(out, std::ios::binary);
    file << run.trace << "hash " << run.hash << '\n' << run.digest;
    return;
  }
  const ScenarioRun here = run_scenario();
  // The scenario did what it says: squads and vehicles came out, every draw was a walk-out draw, and
  // the radar was rescaled from 700/1000 to 1050/1500.
  EXPECT_NE(here.digest.find(" radar 1050/1500"), std::string::npos) << here.digest;
  EXPECT_EQ(here.digest.find("robots 0 "), std::string::npos) << here.digest;
  EXPECT_EQ(here.digest.find("vehicles 0 "), std::string::npos) << here.digest;
  EXPECT_NE(here.trace.find(" 0x4c4cb "), std::string::npos);
  std::istringstream lines(here.trace);
  for (std::string line; std::getline(lines, line);) ASSERT_NE(line.find(" main 0x4c4cb "), std::string::npos) << line;
  const ScenarioRun again = run_scenario();
  EXPECT_EQ(here.trace, again.trace);
  EXPECT_EQ(here.hash, again.hash);
  EXPECT_EQ(here.digest, again.digest);
  test::expect_fresh_processes_agree("VORN_PRODUCTION_PARITY_OUT", "ProductionParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.trace + "hash " + std::to_string(here.hash) + '\n' + here.digest);
}

}  // namespace
}  // namespace vorn
