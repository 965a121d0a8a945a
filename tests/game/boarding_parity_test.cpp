// A scripted scenario through the whole DOS pass: a robot group walks to an empty personnel carrier,
// boards it, rides and is let out again; a heavy tank drives into a rock wall and fires at it; a
// rifle squad and a tank are sent to storm a fort. It gives the same parity trace and fingerprint in
// two fresh processes, and the same again after another match in one process. Headless: no sprite
// bank, no audio manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ecs/registry.hpp"
#include "game/boarding_support.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/groups/fort_assault.hpp"
#include "game/groups/route_legs.hpp"
#include "game/hulls/boarding.hpp"
#include "game/hulls/crew_exit.hpp"
#include "game/movement/line_walk.hpp"
#include "game/walk_support.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr float kDosPass = 4.0f / 70.0f;
constexpr int kPasses = 800;

struct Outcome {
  std::string text;
  bool boarded = false;    // the carrier had a crew at some pass
  bool let_out = false;    // and was an empty hull item again later
  bool all_out = false;    // with every robot of the group outside
  bool tank_fired = false;
  bool stormed = false;    // the assault leader and the tank reached their points
};

std::string robot_line(const Registry& r, Entity e) {
  if (!r.valid(e)) return "gone";
  const DosInfantry& inf = r.get<DosInfantry>(e);
  const Transform& at = r.get<Transform>(e);
  return std::to_string(at.x) + "," + std::to_string(at.y) + " s" + std::to_string(inf.action_code) + " w" +
         std::to_string(inf.stowed);
}

Outcome scenario() {
  test::BoardingWorld w(64);
  World& world = w.world;
  Registry& r = w.r;
  seed_dos_streams(world, 0x35A0BEEFu);
  r.ctx().emplace<DosRockTerrain>();
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&buffer, &size);
  world.trace_file = trace;
  Outcome out;

  // The boarding group, its carrier and a rock wall (class 11) across the tank's way.
  const Entity apc = w.hull_item(400, 400, 5);
  const Entity lead = w.leader(300, 420, 2, 10);
  const Entity m1 = w.member(lead, 1, 290, 410, 11);
  const Entity m2 = w.member(lead, 2, 290, 430, 12);
  for (std::int32_t row = 0; row < 64; ++row) w.set_class(40, row, 11);
  const Entity tank = test::make_walker(world, 560, 104, 40, true, 2, 20);
  r.get<Vehicle>(tank).kind = 3;
  // The assault: a rifle squad and a light tank toward the fort at (100, 700).
  const Entity storm = w.leader(200, 900, 7, 30);
  const Entity storm_mate = w.member(storm, 1, 190, 900, 31);
  const Entity light = test::make_walker(world, 320, 880, 40, true, 2, 32);
  r.get<Vehicle>(light).kind = 1;

  int boarded_at = -1;
  Entity driver = lead;  // the group's robot that crews the carrier (the pass suffix renews a parked crew)
  for (int pass = 0; pass < kPasses; ++pass) {
    if (pass == 1) w.order_onto(lead, apc);
    if (pass == 2) start_line_walk(world, tank, 760, 104);
    if (pass == 5) {
      order_fort_assault(world, storm, 100, 700, -120);
      order_fort_assault(world, storm_mate, 100, 700, -100);
      order_fort_assault(world, light, 100, 700, 0);
    }
    const bool crewed = r.get<OwnerTeam>(apc).team != 0 && r.all_of<DosActorSlot>(apc);
    if (crewed && !out.boarded) {
      out.boarded = true;
      out.text += "boarded at " + std::to_string(pass) + "\n";
    }
    // Thirty passes after boarding, the player orders the carrier to let its crew out.
    if (crewed && boarded_at < 0) boarded_at = pass;
    if (crewed) driver = parked_crew_of(r, apc);
    if (crewed && pass == boarded_at + 30) r.emplace_or_replace<DosApcUnloadOrder>(apc);
    run_movement_pass(world, kDosPass);
    // A robot that reached its waypoint takes its next leg (or climbs in), as the end of its turn does.
    for (const Entity e : {driver, m1, m2, storm, storm_mate}) {
      if (!r.valid(e) || !r.all_of<DosInfantry, Waypoint>(e)) continue;
      const DosInfantry& inf = r.get<DosInfantry>(e);
      const bool walking = inf.action_code == 2 || (inf.action_code == 7 && inf.in_slot == 0);
      if (walking && r.get<Waypoint>(e).active == 0 && !r.all_of<PathPending>(e)) infantry_arrived(world, e);
    }
    if (out.boarded && !out.let_out && r.all_of<DosItem>(apc) && r.get<OwnerTeam>(apc).team == 0) {
      out.let_out = true;
      out.text += "let out at " + std::to_string(pass) + "\n";
    }
    out.tank_fired = out.tank_fired || r.all_of<DosVehiclePointFire>(tank);
    if (pass % 50 == 49) {
      out.text += std::to_string(pass) + " " + std::to_string(world_state_hash(world)) + " | " + robot_line(r, driver) +
                  " | " + robot_line(r, m1) + " | " + robot_line(r, m2) + " | " + robot_line(r, storm) + "\n";
    }
  }
  out.all_out = out.let_out;
  for (const Entity e : {driver, m1, m2}) out.all_out = out.all_out && r.valid(e) && r.get<DosInfantry>(e).stowed == 0;
  // The record is given up on the assault point, where the walk goes on toward the fort.
  out.stormed = r.valid(storm) && r.valid(light) && !r.all_of<DosFortAssault>(storm) &&
                !r.all_of<DosFortAssault>(light);

  world.trace_file = nullptr;
  std::fclose(trace);
  out.text = std::string(buffer, size) + "--\n" + out.text;
  std::free(buffer);
  return out;
}

TEST(BoardingParity, ScriptedBoardingRockAndAssaultAgreeAcrossProcesses) {
  if (const char* path = std::getenv("VORN_BOARDING_PARITY_OUT")) {
    std::ofstream file(path, std::ios::binary);
    file << scenario().text;
    return;
  }
  const Outcome first = scenario();
  const Outcome again = scenario();
  EXPECT_EQ(first.text, again.text) << "a match before must not change the next one";
  const std::string summary = first.text.substr(first.text.rfind("--"));
  EXPECT_TRUE(first.boarded) << summary;
  EXPECT_TRUE(first.let_out) << summary;
  EXPECT_TRUE(first.all_out) << summary;
  EXPECT_TRUE(first.tank_fired) << summary;
  EXPECT_TRUE(first.stormed) << summary;
  EXPECT_NE(first.text.find("main"), std::string::npos) << "the leaving steps draw from the main stream";
  test::expect_fresh_processes_agree("VORN_BOARDING_PARITY_OUT",
                                     "BoardingParity.ScriptedBoardingRockAndAssaultAgreeAcrossProcesses", again.text);
}

}  // namespace
}  // namespace vorn
