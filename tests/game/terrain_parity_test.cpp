// A scripted terrain match: a bridge shot to collapse with units on its deck, a rock column shattered
// by a blast, then two cranes ordered to rebuild the bridge and a factory ruin. The same parity trace
// and fingerprint in two worlds and in two fresh processes. Headless: no sprite bank, no audio manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "fixtures/rock_terrain.hpp"
#include "game/combat/blast_damage.hpp"
#include "game/combat_support.hpp"
#include "game/crane_support.hpp"
#include "game/dos_world_support.hpp"
#include "game/effect_steps_support.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/sound_recorder.hpp"
#include "game/terrain/bridge_collapse.hpp"
#include "game/terrain/cranes.hpp"
#include "game/terrain/rock_destruction.hpp"
#include "support/self_rerun.hpp"
#include "world/commands/player_command.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/context_records.hpp"
#include "world/components/crane_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_pools.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::make_armed;
using test::UnitKind;

constexpr std::uint8_t kPlayer = 1;
constexpr std::uint8_t kEnemy = 2;

struct Scene {
  Entity bridge = kNullEntity;
  Entity rock = kNullEntity;
  Entity ruin = kNullEntity;
  Entity bridge_crane = kNullEntity;
  Entity ruin_crane = kNullEntity;
};

struct TerrainRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::size_t sounds = 0;
  bool bridge_fell = false;
  std::int32_t deck_dead = 0;
  bool bridge_rebuilt = false;
  bool rock_gone = false;
  std::size_t rubble_changes = 0;
  bool factory_rebuilt = false;
};

Scene place(World& w) {
  Registry& r = w.registry;
  Scene s;
  test::make_dos_world(w, 128, 128, 0);
  install_dos_pools(r);
  DosRockTerrain& terrain = r.ctx().emplace<DosRockTerrain>();
  terrain.tile_layer.assign(128 * 128, 85);
  for (std::size_t i = 0; i < terrain.rubble_tiles.size(); ++i) {
    terrain.rubble_tiles[i] = static_cast<std::uint16_t>(0x8010 + i);
  }

  // A rock column at (20, 49) two body cells tall, covered by rock record 0.
  s.rock = fixtures::place_dos_rock(w, terrain, 0, 20, 49, 2, 120);

  // A vertical bridge at (60, 20), six rows long, inside an area record whose roads it carries.
  for (int y = 20; y < 26; ++y) {
    for (int x = 61; x <= 62; ++x) w.dos_map[static_cast<std::size_t>(y) * 128 + x] = (y == 20 || y == 25) ? 7 : 23;
  }
  for (int y = 14; y < 20; ++y) w.dos_map[static_cast<std::size_t>(y) * 128 + 61] = 7;
  DosStateRecord& area = w.state_records[5];
  area.word_0 = 16 * 58;
  area.word_2 = 16 * 14;
  area.word_4 = 16 * 66;
  area.word_6 = 16 * 28;
  s.bridge = r.create();
  r.emplace<Building>(s.bridge, Building{6});
  r.emplace<TileFootprint>(s.bridge, TileFootprint{60, 20, 3, 6});
  r.emplace<Health>(s.bridge, Health{600, 600});
  r.emplace<BridgeState>(s.bridge);
  r.emplace<Transform>(s.bridge, Transform{16 * 60, 16 * 20});
  make_armed(w, 980, 340, kEnemy, UnitKind::kRobot, 0, 1);
  make_armed(w, 990, 380, kEnemy, UnitKind::kRobot, 1, 2);
  make_armed(w, 984, 400, kEnemy, UnitKind::kVehicle, 2, 3);
  make_armed(w, 985, 360, kEnemy, UnitKind::kGun, 0, 4);

  // A factory ruin in a zone of the player's.
  const Entity zone = r.create();
  r.emplace<DosZone>(zone);
  Flag flag;
  flag.x0 = 80;
  flag.y0 = 30;
  flag.x1 = 100;
  flag.y1 = 50;
  r.emplace<Flag>(zone, flag);
  r.emplace<OwnerTeam>(zone, OwnerTeam{kPlayer});
  s.ruin = r.create();
  BuildingRuin ruin;
  ruin.kind = 4;
  ruin.record = 12;
  ruin.tile_x = 90;
  ruin.tile_y = 40;
  ruin.tile_w = 3;
  ruin.tile_h = 3;
  ruin.max_health = 280;
  ruin.producer = 1;
  ruin.producer_x = 90 * 16 + 24;
  ruin.producer_y = 43 * 16 + 8;
  ruin.rubble_x = 90;
  ruin.rubble_y = 40;
  ruin.rubble_w = 3;
  ruin.rubble_h = 3;
  ruin.rubble.assign(9, 0x80 | 8);
  r.emplace<BuildingRuin>(s.ruin, ruin);

  s.bridge_crane = test::make_crane(w, 940, 440, kPlayer, 10);
  s.ruin_crane = test::make_crane(w, 1440, 720, kPlayer, 11);
  r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 2048, 2048});
  return s;
}

// Walking is not what this scenario checks: a moving crane covers up to 6 pixels an axis a pass
// straight toward its waypoint and stops there.
void drive_cranes(World& w) {
  Registry& r = w.registry;
  for (const Entity c : r.view<Vehicle, Transform, Waypoint>()) {
    Waypoint& wp = r.get<Waypoint>(c);
    if ((wp.active & 1) == 0) continue;
    Transform& t = r.get<Transform>(c);
    t.x += std::clamp(wp.x - t.x, -6, 6);
    t.y += std::clamp(wp.y - t.y, -6, 6);
    if (t.x == wp.x && t.y == wp.y) wp.active = 0;
  }
}

void order_rebuild(World& w, Entity crane, Entity site) {
  PlayerCommand order;
  order.team = kPlayer;
  order.type = kCommandRebuild;
  order.actor_id = stable_id_of(w.registry, crane);
  order.value = static_cast<std::int32_t>(stable_id_of(w.registry, site));
  EXPECT_TRUE(execute_command(w, order));
}

void blast_at(World& w, std::int32_t x, std::int32_t y, std::int32_t damage) {
  BlastArgs a;
  a.x = x;
  a.y = y;
  a.damage = damage;
  a.team = kPlayer;
  blast_damage(w, a);
}

TerrainRun run_terrain_match() {
  clear_current_unit_tables();
  test::SoundRecorder sounds;
  TerrainRun run;
  {
    World w;
    const Scene s = place(w);
    Registry& r = w.registry;
    test::TraceCapture trace(w);
    for (std::uint32_t pass = 1; pass <= 300; ++pass) {
      w.dos_pass = pass;
      w.trace_pass = pass;
      r.ctx().emplace<DosSoundGates>().gates = {0, 0};
      if (pass <= 35 && pass % 10 == 5) blast_at(w, 16 * 61 + 8, 16 * 24 + 8, 160);
      if (pass == 36) {
        run.bridge_fell = r.get<BridgeState>(s.bridge).state == 2;
        for (const Entity e : r.view<OwnerTeam, Health>()) {
          if (r.get<OwnerTeam>(e).team == kEnemy && r.get<Health>(e).current < 1) ++run.deck_dead;
        }
      }
      if (pass == 45) blast_at(w, 16 * 20 + 8, 16 * 50 + 8, 200);
      if (pass == 60) {
        order_rebuild(w, s.bridge_crane, s.bridge);
        order_rebuild(w, s.ruin_crane, s.ruin);
      }
      drive_cranes(w);
      run_crane_pass(w, nullptr);
      run_bridge_collapse_pass(w);
      run_rock_destruction_pass(w, false);
      test::step_dos_effects(w, pass);
    }
    run.trace = trace.text();
    w.trace_file = nullptr;
    run.hash = world_state_hash(w);
    run.bridge_rebuilt = r.get<BridgeState>(s.bridge).state == 0 && r.get<Health>(s.bridge).current == 600 &&
                         !r.all_of<Dying>(s.bridge) && w.dos_map[22 * 128 + 61] == 23 && w.dos_map[16 * 128 + 61] == 7;
    run.rock_gone = !r.valid(s.rock);
    for (const DosTileChange& change : r.ctx().get<DosRockTerrain>().changes) {
      if (change.terrain_class == (0x80 | 22)) ++run.rubble_changes;
    }
    for (const Entity e : r.view<Building, DosProducer>()) {
      if (r.get<Building>(e).kind == 4 && r.get<OwnerTeam>(e).team == kPlayer) run.factory_rebuilt = true;
    }
    run.factory_rebuilt = run.factory_rebuilt && !r.valid(s.ruin);
  }
  run.sounds = sounds.lines.size();
  return run;
}

std::string text_of(const TerrainRun& run) {
  return run.trace + "hash " + std::to_string(run.hash) + "\nsounds " + std::to_string(run.sounds) + "\n";
}

TEST(TerrainParity, BridgeRockAndCranesIdenticalInTwoWorldsAndTwoProcesses) {
  if (const char* out = std::getenv("VORN_TERRAIN_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << text_of(run_terrain_match());
    return;
  }
  const TerrainRun here = run_terrain_match();
  ASSERT_FALSE(here.trace.empty());
  // The script does what it says, so the parity below covers every part of it.
  EXPECT_TRUE(here.bridge_fell);
  EXPECT_GE(here.deck_dead, 3);  // both robots and the tank; the gun may fall to the blasts too
  EXPECT_TRUE(here.rock_gone);
  EXPECT_EQ(here.rubble_changes, 6u);  // rows 49..51 of the rock's column and of the next
  EXPECT_TRUE(here.bridge_rebuilt);
  EXPECT_TRUE(here.factory_rebuilt);
  EXPECT_GT(here.sounds, 0u);
  const TerrainRun again = run_terrain_match();
  EXPECT_EQ(text_of(here), text_of(again));
  test::expect_fresh_processes_agree("VORN_TERRAIN_PARITY_OUT",
                                     "TerrainParity.BridgeRockAndCranesIdenticalInTwoWorldsAndTwoProcesses",
                                     text_of(here));
}

}  // namespace
}  // namespace vorn
