// Pickups and auto-grab in two scripted matches give the same parity trace, fingerprint and records
// in two worlds of one process and in two fresh processes: a DOS battle whose units take boxes, crew
// hull items, and win over a neutral factory and robot, and a map without DOS data where idle
// leaders walk to boxes, a flag and a hull that the pickup pass then hands them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "fixtures/dos_pass_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_world_support.hpp"
#include "game/pickups/auto_grab.hpp"
#include "game/pickups/pickup_pass.hpp"
#include "game/spawn/spawners.hpp"
#include "support/self_rerun.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/pickup_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Owners, stocks and what is left lying around: the records the pickups change.
std::string digest_of(World& w) {
  Registry& r = w.registry;
  std::ostringstream out;
  for (const Entity e : r.view<OwnerTeam>()) out << to_integral(e) << ':' << int(r.get<OwnerTeam>(e).team) << ';';
  out << '\n';
  for (const Entity e : r.view<Grenades>()) out << to_integral(e) << ':' << r.get<Grenades>(e).stock << ';';
  out << '\n' << r.storage<GrenadeBox>().size() << ' ' << r.storage<DosItem>().size() << ' '
      << r.storage<DosItemOrder>().size() << ' ' << r.storage<DosParkedCrew>().size() << '\n';
  for (const Entity e : r.view<Flag>()) out << r.get<Flag>(e).capture_timer << ';';
  return out.str();
}

// A neutral hull lying as a DOS item of `code` at (x, y).
Entity hull_item(Registry& r, std::int32_t x, std::int32_t y, std::uint8_t code, bool gun) {
  const Entity e = r.create();
  if (gun) {
    r.emplace<Cannon>(e, Cannon{1});
  } else {
    r.emplace<Vehicle>(e, Vehicle{1});
  }
  r.emplace<OwnerTeam>(e, OwnerTeam{0});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Driver>(e);
  DosItem item;
  item.slot = 150 + static_cast<std::int32_t>(r.storage<DosItem>().size());
  item.kind = code;
  item.x = x;
  item.y = y;
  item.hull_health = 3;
  r.emplace<DosItem>(e, item);
  return e;
}

// The first live leader of a team, by the scenario's making order.
Entity live_leader(Registry& r, const fixtures::DosPassScenario& s, std::uint8_t team) {
  for (const Entity e : s.leaders) {
    if (!r.valid(e) || r.all_of<Dying>(e) || !r.all_of<Transform, OwnerTeam, Robot>(e)) continue;
    if (r.get<OwnerTeam>(e).team == team) return e;
  }
  return kNullEntity;
}

std::string dos_battle_with_pickups() {
  World w;
  fixtures::DosPassScenario scenario = fixtures::build_dos_pass_scenario(w, 48);
  Registry& r = w.registry;
  std::vector<Entity> hulls;
  std::vector<Entity> neutrals;
  std::ostringstream out;
  {
    test::TraceCapture trace(w);
    constexpr float kStep = 4.0f / 70.0f;
    for (std::uint32_t step = 0; step < 160; ++step) {
      fixtures::script_dos_pass_step(w, scenario, step);
      run_movement_pass(w, kStep);
      // What lies around appears under the units: boxes, hull items a robot was sent to and is
      // ready to mount, a neutral factory and a neutral robot.
      const Entity red = live_leader(r, scenario, 1);
      const Entity blue = live_leader(r, scenario, 2);
      // The script walks the two leaders it uses onto open ground.
      const auto shift = 4 * static_cast<std::int32_t>(step);
      for (const auto& [leader, spot] : {std::pair{red, 600 + shift}, std::pair{blue, 1300 - shift}}) {
        if (leader == kNullEntity) continue;
        r.get<Transform>(leader) = Transform{spot, spot};
        if (FineLocation* fine = r.try_get<FineLocation>(leader)) {
          *fine = FineLocation{static_cast<float>(spot), static_cast<float>(spot)};
        }
      }
      if (step % 20 == 5 && red != kNullEntity) {
        const Transform at = r.get<Transform>(red);
        const Entity box = r.create();
        r.emplace<Transform>(box, at);
        r.emplace<GrenadeBox>(box);
      }
      if ((step == 30 || step == 90) && blue != kNullEntity) {
        const Transform at = r.get<Transform>(blue);
        const Entity hull = hull_item(r, at.x + 6, at.y + 4, step == 30 ? 23 : 24, step == 90);
        hulls.push_back(hull);
        r.emplace_or_replace<DosItemOrder>(blue, DosItemOrder{hull});
        r.emplace_or_replace<DosMountReady>(blue, DosMountReady{hull});
      }
      if (step == 50 && red != kNullEntity) {
        const Transform at = r.get<Transform>(red);
        neutrals.push_back(spawn_building(w, nullptr, 4, 1, at.x / 16 - 1, at.y / 16, 0));
        const Entity stray = r.create();
        r.emplace<Robot>(stray, Robot{2});
        r.emplace<OwnerTeam>(stray, OwnerTeam{0});
        r.emplace<Transform>(stray, Transform{at.x - 8, at.y - 8});
        neutrals.push_back(stray);
      }
      run_pickup_pass(w, kStep);
      run_auto_grab_pass(w, kStep);
    }
    out << trace.text();
  }
  out << "hash " << world_state_hash(w) << '\n' << digest_of(w) << '\n' << "taken";
  for (const Entity e : hulls) out << ' ' << int(r.get<OwnerTeam>(e).team);
  for (const Entity e : neutrals) out << ' ' << int(r.get<OwnerTeam>(e).team);
  out << " boxes left " << r.storage<GrenadeBox>().size() << '\n';
  return out.str();
}

std::string idle_leaders_fetch() {
  World w;
  w.nav_grid.width = 64;
  w.nav_grid.height = 64;
  w.nav_grid.cost.assign(64 * 64, kNavOpen);
  Registry& r = w.registry;
  std::vector<Entity> robots;
  for (int i = 0; i < 4; ++i) robots.push_back(spawn_robot(w, nullptr, i % 3, 1 + i % 2, 6 + 6 * i, 10, 2));
  for (int i = 0; i < 3; ++i) {
    const Entity b = r.create();
    r.emplace<GrenadeBox>(b);
    r.emplace<Transform>(b, Transform{16 * (8 + 7 * i), 16 * 14});
  }
  const Entity flag = r.create();
  r.emplace<Flag>(flag, Flag{10, 2, 20, 8});
  r.emplace<OwnerTeam>(flag, OwnerTeam{0});
  r.emplace<TileFootprint>(flag, TileFootprint{14, 5, 1, 1});
  spawn_vehicle(w, nullptr, 2, 0, 26, 6, 0);   // a crewless tank
  spawn_cannon(w, nullptr, 1, 0, 4, 16, 0);    // a crewless gatling
  spawn_building(w, nullptr, 4, 1, 30, 12, 0);  // a neutral factory
  std::ostringstream out;
  {
    test::TraceCapture trace(w);
    const float dt = 1.0f / 30.0f;
    for (int frame = 0; frame < 600; ++frame) {
      run_movement_pass(w, dt);
      run_pickup_pass(w, dt);
      run_auto_grab_pass(w, dt);
      // A neutral robot turns up beside the factory.
      if (frame == 300) spawn_robot(w, nullptr, 0, 0, 31, 14, 0);
    }
    out << trace.text();
  }
  out << "hash " << world_state_hash(w) << '\n' << digest_of(w) << '\n';
  for (const Entity e : robots) {
    if (!r.valid(e)) {
      out << "gone;";
      continue;
    }
    const Transform& t = r.get<Transform>(e);
    out << t.x << ',' << t.y << ' ' << int(r.get<Waypoint>(e).active) << ';';
  }
  out << '\n';
  return out.str();
}

TEST(PickupsParity, DosBattleTakesBoxesHullsAndNeutrals) {
  if (const char* path = std::getenv("VORN_PICKUPS_DOS_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << dos_battle_with_pickups();
    return;
  }
  const std::string here = dos_battle_with_pickups();
  EXPECT_NE(here.find(" main "), std::string::npos);
  // Both hulls were crewed by blue, the factory and the stray robot went over, boxes were taken.
  EXPECT_NE(here.find("taken 2 2 "), std::string::npos) << here.substr(here.rfind("hash"));
  EXPECT_NE(here.find(" boxes left 0"), std::string::npos) << here.substr(here.rfind("hash"));
  EXPECT_EQ(here, dos_battle_with_pickups());
  test::expect_fresh_processes_agree("VORN_PICKUPS_DOS_PARITY_OUT", "PickupsParity.DosBattleTakesBoxesHullsAndNeutrals",
                                     here);
}

TEST(PickupsParity, IdleLeadersFetchOnAMapWithoutDosData) {
  if (const char* path = std::getenv("VORN_PICKUPS_NATIVE_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << idle_leaders_fetch();
    return;
  }
  const std::string here = idle_leaders_fetch();
  EXPECT_EQ(here, idle_leaders_fetch());
  test::expect_fresh_processes_agree("VORN_PICKUPS_NATIVE_PARITY_OUT",
                                     "PickupsParity.IdleLeadersFetchOnAMapWithoutDosData", here);
}

}  // namespace
}  // namespace vorn
