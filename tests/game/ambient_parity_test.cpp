// Two scripted scenarios give the same parity trace, fingerprint and records in two worlds of one
// process and in two fresh processes: a DOS map where squads shoot at animals, and a world without
// DOS map data where animals roam and are squashed while flags wave and vehicles animate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/ambient/animal_pass.hpp"
#include "game/ambient/vehicle_flag_anim.hpp"
#include "game/combat/wildlife_fire.hpp"
#include "game/dos_world_support.hpp"
#include "game/spawn/spawners.hpp"
#include "support/self_rerun.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Stand-in for the DOS pass's point fire: the order becomes a wildlife shot of each member of the
// unit's group, leader first, then the minions in member order.
void point_fire_to_group_shots(World& w, Entity unit) {
  Registry& r = w.registry;
  // Copied by value because the component is removed on the next line, while its target is needed
  // for every member below.
  const DosPointFireOrder order = r.get<DosPointFireOrder>(unit);
  r.remove<DosPointFireOrder>(unit);
  if (Waypoint* wp = r.try_get<Waypoint>(unit)) wp->order_code = 0;
  // The unit holding the order may be a minion, so the group is gathered from its leader.
  const Entity leader = group_leader_or_self(r, unit);
  std::vector<Entity> group{leader};
  std::vector<Entity> minions;
  for (const Entity m : r.view<Minion>()) {
    if (r.get<Minion>(m).leader == leader) minions.push_back(m);
  }
  // Sorting by member number makes the order of the shots independent of the order in which the
  // view yields the minions.
  std::sort(minions.begin(), minions.end(),
            [&r](Entity a, Entity b) { return r.get<Minion>(a).member < r.get<Minion>(b).member; });
  group.insert(group.end(), minions.begin(), minions.end());
  for (const Entity m : group) {
    if (!r.all_of<Robot, Combat, Animation>(m)) continue;
    // A member already shooting is only aimed at the new target; its start phase and wait stay as
    // they were.
    if (DosWildlifeShot* existing = r.try_get<DosWildlifeShot>(m)) {
      existing->x = order.x;
      existing->y = order.y;
      continue;
    }
    const Combat& c = r.get<Combat>(m);
    DosWildlifeShot shot;
    shot.x = order.x;
    shot.y = order.y;
    const Minion* minion = r.try_get<Minion>(m);
    // Only minions with an even member number start in phase 1. The leader, having no Minion
    // component, starts in phase 2 like the odd ones.
    shot.start_phase = minion != nullptr && minion->member % 2 == 0 ? 1 : 2;
    // The cooldown still to run, scaled by 17.5 and rounded: 2.0 with 1.2 elapsed leaves 0.8 and
    // gives 14. An overdue cooldown gives 0 instead of a negative wait.
    shot.wait = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::round((c.cooldown - c.elapsed) * 17.5f)));
    r.emplace<DosWildlifeShot>(m, shot);
    r.get<Combat>(m).firing = 1;
  }
}

std::string squads_shoot_animals() {
  World w;
  test::make_dos_world(w, 128, 128, 0);
  w.rng_main = 0x4D21;
  std::ostringstream out;
  {
    test::TraceCapture trace(w);
    Registry& r = w.registry;
    spawn_robot_group(w, nullptr, 0, 1, 20, 20);
    spawn_robot_group(w, nullptr, 5, 3, 40, 26);
    std::vector<Entity> animals;
    for (int i = 0; i < 16; ++i) animals.push_back(spawn_animal(w, i % 4, 22 + (i * 5) % 20, 14 + (i * 7) % 16));
    for (std::uint32_t pass = 0; pass < 240; ++pass) {
      // No simulation step runs here, so the loop sets the pass counters itself, for the game code
      // and for the trace.
      w.dos_pass = pass;
      w.trace_pass = pass;
      // Robots act in slot order. They share the main random stream, so another order would hand
      // the draws to different robots and change the trace.
      std::vector<std::pair<std::int32_t, Entity>> robots;
      for (const Entity e : r.view<Robot, DosActorSlot>()) robots.emplace_back(r.get<DosActorSlot>(e).slot, e);
      std::sort(robots.begin(), robots.end());
      for (const auto& [slot, e] : robots) {
        w.trace_actor = slot;
        // A true result ends the robot's turn, so it neither looks for a target nor handles an
        // order in this pass.
        if (fire_at_wildlife(w, e)) continue;
        // Searches are spread over six passes by slot: slot 8 searches on passes 2, 8, 14 and so
        // on. On pass 14 its last argument is (2 + 8) & 7 = 2.
        if (pass % 6 == static_cast<std::uint32_t>(slot) % 6) {
          acquire_wildlife_target(w, e, static_cast<std::uint8_t>((pass / 6 + static_cast<std::uint32_t>(slot)) & 7));
        }
        if (r.all_of<DosPointFireOrder>(e)) point_fire_to_group_shots(w, e);
      }
      w.trace_actor = -1;
      // The animals wander a tile now and then; one is run over every 60 passes.
      if (pass % 10 == 9) {
        for (std::size_t i = 0; i < animals.size(); ++i) {
          Transform& t = r.get<Transform>(animals[i]);
          t.x += 16 * (static_cast<std::int32_t>((i + pass) % 3) - 1);
          t.y += 16 * (static_cast<std::int32_t>((i * 2 + pass) % 3) - 1);
        }
      }
      // Passes 59, 119, 179 and 239 mark animals 0 to 3, well within the sixteen spawned.
      if (pass % 60 == 59) r.get<Animal>(animals[pass / 60]).state = 1;
    }
    out << trace.text();
    out << "hash " << world_state_hash(w) << '\n';
    // Written in view order without sorting, so a difference in iteration order between two runs
    // also fails the comparison.
    for (const Entity e : r.view<Robot>()) {
      const Animation& a = r.get<Animation>(e);
      out << int(a.sequence) << int(a.frame) << int(a.frame_count) << ' ' << r.get<Combat>(e).elapsed << ' '
          << r.all_of<DosWildlifeShot>(e) << ';';
    }
    out << '\n' << r.storage<Projectile>().size() << ' ' << w.rng_main << '\n';
  }
  return out.str();
}

std::string animals_roam_and_flags_wave() {
  World w;
  w.nav_grid.width = 48;
  w.nav_grid.height = 48;
  w.nav_grid.cost.assign(48 * 48, kNavOpen);
  for (int y = 4; y < 20; ++y) w.nav_grid.cost[static_cast<std::size_t>(y) * 48 + 20] = kNavBlocked;  // a wall
  Registry& r = w.registry;
  std::ostringstream out;
  std::vector<Entity> animals;
  // The animals start in rows 8 to 13, around row 10 where the jeep starts, so it has some to run
  // over.
  for (int i = 0; i < 24; ++i) animals.push_back(spawn_animal(w, i % 4, 4 + (i * 3) % 36, 8 + (i * 5) % 6));
  const Entity jeep = spawn_vehicle(w, nullptr, 0, 1, 1, 10, 2);
  const Entity tank = spawn_vehicle(w, nullptr, 1, 2, 30, 30, 6);
  r.get<Velocity>(tank) = Velocity{-1.0f, 0.0f};
  for (int team : {0, 1, 3}) {
    const Entity flag = r.create();
    r.emplace<Flag>(flag);
    r.emplace<OwnerTeam>(flag, OwnerTeam{static_cast<std::uint8_t>(team)});
    r.emplace<Sprite>(flag);
  }
  const float dt = 1.0f / 30.0f;
  std::ostringstream trace_text;
  {
    test::TraceCapture trace(w);
    for (int frame = 0; frame < 450; ++frame) {
      Transform& jt = r.get<Transform>(jeep);
      jt.x += 2;
      // 60 units a second at 30 frames a second matches the 2 units added above. For the last 20
      // of every 100 frames the velocity is zero though the position still moves, which gives the
      // vehicle animation both cases.
      r.get<Velocity>(jeep) = Velocity{frame % 100 < 80 ? 60.0f : 0.0f, 0.0f};
      run_animal_pass(w, dt);
      run_vehicle_anim_pass(w, nullptr, dt);
      run_flag_anim_pass(w, nullptr, dt);
      run_fort_flag_pass(w, dt);
    }
    trace_text << trace.text();
  }
  out << trace_text.str() << "hash " << world_state_hash(w) << '\n';
  int squashed = 0;
  for (const Entity e : animals) {
    const Animal& a = r.get<Animal>(e);
    const FineLocation& f = r.get<FineLocation>(e);
    // Bit 0 of the state marks a squashed animal, so the sum is their number.
    squashed += a.state & 1;
    out << int(a.state) << int(a.walking_or_idle) << int(a.looking_or_resting) << int(a.frame) << ' ' << a.dwell << ' '
        << f.x << ',' << f.y << ' ' << int(r.get<Heading>(e).direction) << ';';
  }
  out << "\nsquashed " << squashed << " lcg " << w.animal_lcg << '\n';
  for (const Entity e : r.view<Flag>()) out << int(r.get<Flag>(e).wave_frame) << ' ' << r.get<Flag>(e).wave_timer << ';';
  for (const Entity e : {jeep, tank}) out << int(r.get<Animation>(e).frame) << ' ' << r.get<Animation>(e).timer << ';';
  out << r.ctx().get<AnimationClock>().steps << '\n';
  return out.str();
}

TEST(AmbientParity, SquadsShootingAtAnimalsOnADosMap) {
  // With the variable set, this is the rerun in a fresh process: it writes its text for the parent
  // to compare and returns before the checks, which also keeps it from starting further processes.
  if (const char* path = std::getenv("VORN_WILDLIFE_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << squads_shoot_animals();
    return;
  }
  const std::string here = squads_shoot_animals();
  // Guards against an empty comparison: two runs that never fired would agree as well.
  EXPECT_NE(here.find(" main "), std::string::npos) << "the shots draw from the main stream";
  // The second run in the same process would show state left over from the first; the fresh
  // processes below would show a result that varies from one process to another.
  EXPECT_EQ(here, squads_shoot_animals());
  // The second argument must match this test's suite and name, since it selects what the new
  // process runs.
  test::expect_fresh_processes_agree("VORN_WILDLIFE_PARITY_OUT", "AmbientParity.SquadsShootingAtAnimalsOnADosMap", here);
}

TEST(AmbientParity, AnimalsRoamAndAreSquashedWhileFlagsWave) {
  if (const char* path = std::getenv("VORN_AMBIENT_PARITY_OUT")) {
    std::ofstream(path, std::ios::binary) << animals_roam_and_flags_wave();
    return;
  }
  const std::string here = animals_roam_and_flags_wave();
  // The opposite of the DOS map scenario: here a single draw from the main stream in the trace is
  // a failure.
  EXPECT_EQ(here.find(" main "), std::string::npos) << "ambient life never touches the DOS streams";
  // Without this check the next one would also pass on a text that has no such line. The spaces
  // around the 0 there keep a count of 10 from matching.
  EXPECT_NE(here.find("squashed "), std::string::npos);
  EXPECT_EQ(here.find("squashed 0 "), std::string::npos) << "the jeep runs some animals over";
  EXPECT_EQ(here, animals_roam_and_flags_wave());
  test::expect_fresh_processes_agree("VORN_AMBIENT_PARITY_OUT", "AmbientParity.AnimalsRoamAndAreSquashedWhileFlagsWave",
                                     here);
}

}  // namespace
}  // namespace vorn
