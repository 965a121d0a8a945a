// Two scripted fights run through the combat and projectile passes for 300 steps: a skirmish on a
// map without DOS data (bullets, tank shells, grenades) and a battle on a DOS map (missile
// launchers, grenadiers, flamers and squads under shell fire). Each gives the same parity trace and
// fingerprint in two fresh processes, and the same again when it runs after another match in one
// process. Headless: no sprite bank, no audio manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/combat_pass.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat_support.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/dos_effect_steps.hpp"
#include "game/effects/short_effects.hpp"
#include "game/groups/duck_pass.hpp"
#include "game/sound_recorder.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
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

// One step is about 0.057 s, so the 300 steps of a fight cover roughly 17 s.
constexpr float kStep = 1.0f / 17.5f;

// Units stay in creation order and are not removed when they die. Both scripts pick units by
// index, so readers check for invalid or dying entities instead of shortening the list.
struct Army {
  std::vector<Entity> units;
};

// The slot number varies the units in a repeatable way: slot 7 gets a cooldown of 0.6 + 0.05 * 2 =
// 0.7 s and damage 27. Callers overwrite single Combat fields afterwards, so those changes must
// come after this call.
Entity armed(World& w, std::int32_t x, std::int32_t y, std::uint8_t team, UnitKind what, std::uint8_t kind,
             std::int32_t slot) {
  const Entity e = make_armed(w, x, y, team, what, kind, slot);
  w.registry.emplace<Animation>(e);
  Combat& c = w.registry.get<Combat>(e);
  c.range = 360.0f;
  c.cooldown = 0.6f + 0.05f * static_cast<float>(slot % 5);
  c.damage = 20 + slot % 40;
  return e;
}

// Every unit without a live target takes the first living enemy after its own index.
void retarget(World& w, const Army& army) {
  Registry& r = w.registry;
  const std::size_t n = army.units.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Entity u = army.units[i];
    if (!r.valid(u) || r.all_of<Dying>(u) || !r.all_of<CombatTarget>(u)) continue;
    CombatTarget& ct = r.get<CombatTarget>(u);
    // A living target is kept, buildings included, so the forts handed out at step 60 are not
    // replaced at step 61.
    if (ct.active == 1 && r.valid(ct.target) && !r.all_of<Dying>(ct.target)) continue;
    // The search walks the list in strides of 7. With the skirmish's 24 units, 7 shares no factor
    // with 24, so k = 1 to 23 visits every other unit once. Unit 0 looks at 7 (own team), then
    // takes 14 if it lives. A roster size divisible by 7 would leave units out. When no enemy
    // qualifies, the old target stays as it was.
    for (std::size_t k = 1; k < n; ++k) {
      const Entity t = army.units[(i + k * 7) % n];
      if (!r.valid(t) || r.all_of<Dying>(t) || !r.all_of<OwnerTeam>(t)) continue;
      if (r.get<OwnerTeam>(t).team == r.get<OwnerTeam>(u).team || r.get<OwnerTeam>(t).team == 0) continue;
      ct.target = t;
      ct.active = 1;
      break;
    }
  }
}

// Emptying every bucket before refilling keeps a unit that has moved or died since the last step
// from being listed under its old cell.
void rebuild_buckets(World& w, const Army& army) {
  Registry& r = w.registry;
  auto& buckets = r.ctx().emplace<DosRobotBuckets>();
  for (auto& b : buckets.buckets) b.clear();
  for (const Entity e : army.units) {
    if (!r.valid(e) || r.all_of<Dying>(e) || !r.all_of<Transform>(e)) continue;
    const Transform& t = r.get<Transform>(e);
    // This check keeps the index below within 0 to 255, since 2048 / 128 gives 16 cells each way.
    // A unit at (420, 200) lies in column 3, row 1, and goes into bucket 19.
    if (t.x < 0 || t.y < 0 || t.x >= 2048 || t.y >= 2048) continue;
    buckets.buckets[static_cast<std::size_t>((t.y >> 7) * 16 + (t.x >> 7))].push_back(e);
  }
}

// Plays twelve units a side, each in a grid of four columns and three rows, and returns the world
// hash taken every 30 steps, ten lines in all.
std::string skirmish(World& w) {
  Registry& r = w.registry;
  Army army;
  int slot = 0;
  for (int team = 1; team <= 2; ++team) {
    const std::int32_t x0 = team == 1 ? 100 : 420;
    for (int i = 0; i < 12; ++i) {
      const std::int32_t x = x0 + (i % 4) * 30;
      const std::int32_t y = 100 + (i / 4) * 40;
      const auto t = static_cast<std::uint8_t>(team);
      Entity e;
      // The last column of each grid holds vehicles. The second column (i = 1, 5, 9) gets
      // grenades, which makes three throwers a team.
      if (i % 4 == 3) {
        e = armed(w, x, y, t, UnitKind::kVehicle, 1, slot++);
        r.get<Combat>(e).flags = 1;
        r.get<Combat>(e).shot_speed = 140.0f;
      } else {
        e = armed(w, x, y, t, UnitKind::kRobot, static_cast<std::uint8_t>(i % 3), slot++);
        r.get<Combat>(e).snipe = 0.1f;
        if (i % 4 == 1) r.emplace<Grenades>(e, Grenades{2});
      }
      army.units.push_back(e);
    }
  }
  // Two forts to throw grenades at.
  for (int f = 0; f < 2; ++f) {
    // The forts are not added to the army, so retarget cannot choose them; only the step 60 block
    // aims at them.
    const Entity b = r.create();
    r.emplace<Building>(b);
    r.emplace<Transform>(b, Transform{f == 0 ? 60 : 600, 160});
    r.emplace<OwnerTeam>(b, OwnerTeam{static_cast<std::uint8_t>(f + 1)});
    r.emplace<Health>(b, Health{400, 400});
  }
  std::string text;
  for (std::uint32_t step = 1; step <= 300; ++step) {
    if (step % 10 == 1) retarget(w, army);
    // Retargeting runs on steps 1, 11, 21 and so on, so it cannot refill the targets cleared here
    // before the loop below assigns the enemy fort.
    if (step == 60) {
      for (const Entity e : army.units) {
        if (r.valid(e) && r.all_of<Grenades>(e)) r.get<CombatTarget>(e) = CombatTarget{};
      }
      for (const Entity e : r.view<Building, OwnerTeam>()) {
        for (const Entity u : army.units) {
          if (r.valid(u) && r.all_of<Grenades, CombatTarget>(u) && r.get<OwnerTeam>(u).team != r.get<OwnerTeam>(e).team) {
            CombatTarget& ct = r.get<CombatTarget>(u);
            ct.target = e;
            ct.active = 1;
          }
        }
      }
    }
    run_combat_system(w, kStep);
    run_projectile_pass(w, kStep);
    run_blast_pass(w, kStep);
    run_sprite_lifetime_pass(w, kStep, 0);
    if (step % 30 == 0) text += std::to_string(step) + " " + std::to_string(world_state_hash(w)) + "\n";
  }
  return text;
}

// Builds four groups of six units and drives them by script. It does not call retarget, so targets
// come from the setup, the grenade rounds and whatever the passes do themselves.
std::string battle(World& w) {
  Registry& r = w.registry;
  test::make_dos_world(w, 128, 128, 0);
  install_dos_pools(r);
  for (int x = 30; x < 34; ++x)
    for (int y = 20; y < 30; ++y) w.dos_map[static_cast<std::size_t>(y) * 128 + x] = 38;  // a pond
  // The pond was written straight into the map array, so the change has to be announced before any
  // pass runs.
  note_dos_map_written(w);
  r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 2048, 2048});
  Army army;
  int slot = 0;
  // Missile launchers of team 1 in a column, each with a squad of team 2 due east of it.
  for (int i = 0; i < 4; ++i) {
    // Each group is pushed as launcher, leader, then four minions, so launchers sit at indices 0,
    // 6, 12 and 18. The grenade rounds rely on this layout.
    const std::int32_t y = 200 + i * 80;
    const Entity ml = armed(w, 200, y, 1, UnitKind::kVehicle, 5, slot++);
    r.emplace<VehicleTurret>(ml);
    r.get<Combat>(ml).flags = 1;
    r.get<Combat>(ml).shot_speed = 120.0f;
    r.get<Combat>(ml).damage = 60 + i * 30;
    army.units.push_back(ml);
    const Entity leader = armed(w, 420, y, 2, UnitKind::kRobot, static_cast<std::uint8_t>(i % 5), slot++);
    r.emplace<DosInfantry>(leader).wander_chance = static_cast<std::uint8_t>(8 + i * 10);
    army.units.push_back(leader);
    for (int m = 0; m < 4; ++m) {
      const Entity e = armed(w, 436 + m * 14, y + (m % 2) * 12, 2, UnitKind::kRobot, 2, slot++);
      r.emplace<Minion>(e, Minion{leader, 0, 0, static_cast<std::uint8_t>(m + 1)});
      r.emplace<DosInfantry>(e).wander_chance = static_cast<std::uint8_t>(4 + m * 6);
      if (m == 1) r.emplace<Grenades>(e, Grenades{3});
      army.units.push_back(e);
    }
    r.get<CombatTarget>(ml) = CombatTarget{leader, 1};
  }
  std::string text;
  for (std::uint32_t step = 1; step <= 300; ++step) {
    w.dos_pass = step;
    w.trace_pass = step;
    // The gates start every step at zero, so none carries over from the step before.
    r.ctx().emplace<DosSoundGates>().gates = {0, 0};
    rebuild_buckets(w, army);
    // Fires at steps 5, 45 and so on up to 285, eight rounds in all.
    if (step % 40 == 5) {
      // The grenadiers throw back at the launchers.
      for (std::size_t k = 0; k < army.units.size(); ++k) {
        const Entity g = army.units[k];
        if (!r.valid(g) || r.all_of<Dying>(g) || !r.all_of<Grenades>(g)) continue;
        // Rounding down to a multiple of six finds the thrower's own launcher: the grenadier at
        // index 9 belongs to the one at index 6.
        const Entity ml = army.units[(k / 6) * 6];
        if (!r.valid(ml) || r.all_of<Dying>(ml)) continue;
        r.get<CombatTarget>(g) = CombatTarget{ml, 1};
        // A throw state from an earlier round may still be attached, hence replace rather than a
        // plain emplace.
        r.emplace_or_replace<GrenadeThrowState>(g, GrenadeThrowState{0.5f, 0, ml});
      }
    }
    // Eleven rounds, from step 7 to step 237; the limit drops those due at 260 and 283, leaving
    // time for the last effects to play out.
    if (step % 23 == 7 && step < 260) {
      // A flamer's flame and a tank shell from off the field onto the squads.
      const std::int32_t y = 200 + static_cast<std::int32_t>(step % 4) * 80;
      for (const bool flame : {true, false}) {
        Projectile p;
        p.kind = flame ? 5 : 1;
        p.homing = 0;
        p.explodes = flame ? 0 : 1;
        p.flame = flame ? 1 : 0;
        p.team = 1;
        p.damage = flame ? 10 : 127;
        // The walk must start at the same point as the Transform given to the entity below. The
        // end point varies with the step between x = 440 and 469, within the span of the minions'
        // starting places.
        setup_arc_walk(p, 600, y + 40, 440 + static_cast<std::int32_t>(step % 30), y + 8, flame ? 3 : 5, 40, 3,
                       flame ? 1 : 0, 0);
        p.pending_draw = flame ? 0 : 1;
        const Entity e = r.create();
        r.emplace<Transform>(e, Transform{600, y + 40});
        r.emplace<Projectile>(e, p);
      }
    }
    run_combat_system(w, kStep);
    run_projectile_pass(w, kStep);
    run_duck_pass(w, kStep);
    // Blast impacts advance on even steps only, at half the rate of the other passes.
    if ((step & 1) == 0) step_blast_impacts(w);
    step_fx_pool(w);
    run_blast_pass(w, kStep);
    run_sprite_lifetime_pass(w, kStep, 0);
    if (step % 30 == 0) text += std::to_string(step) + " " + std::to_string(world_state_hash(w)) + "\n";
  }
  return text;
}

struct FightRun {
  std::string trace;
  std::string hashes;
  std::size_t sounds = 0;
  std::size_t projectiles_seen = 0;
};

// Each call builds its own World, so only state kept outside it could carry over from one fight to
// the next. The sound recorder is created before the World and outlives it.
FightRun run_fight(bool dos_battle) {
  test::SoundRecorder sounds;
  FightRun run;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&buffer, &size);
  {
    World w;
    w.trace_file = trace;
    run.hashes = dos_battle ? battle(w) : skirmish(w);
    // The World lets go of the stream before it is destroyed, and the stream is closed only after
    // that.
    w.trace_file = nullptr;
    if (const DosProjectilePools* pools = w.registry.ctx().find<DosProjectilePools>()) {
      run.projectiles_seen = pools->pools[0].size() + pools->pools[1].size();
    }
  }
  // open_memstream guarantees the buffer and size only after a flush or close, so the text is
  // copied after fclose. The buffer then belongs to the caller and must be freed.
  std::fclose(trace);
  run.trace.assign(buffer, size);
  std::free(buffer);
  run.sounds = sounds.lines.size();
  return run;
}

// The projectile count is left out of the compared text; it only feeds a separate check in the
// test.
std::string text_of(const FightRun& run) {
  return run.trace + run.hashes + "sounds " + std::to_string(run.sounds) + "\n";
}

// The order and the separator must match the text the test assembles by hand, or the comparison
// between processes fails.
std::string both_fights() { return text_of(run_fight(false)) + "--\n" + text_of(run_fight(true)); }

TEST(CombatParity, ScriptedFightsAgreeAcrossProcessesAndAfterAnotherMatch) {
  // With the variable set, the test acts as the child process: it writes both fights to the named
  // file and returns before any comparison.
  if (const char* out = std::getenv("VORN_COMBAT_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << both_fights();
    return;
  }
  // The skirmish between the two battles is the earlier match whose leftovers would show up in the
  // second battle.
  const FightRun battle_first = run_fight(true);
  const FightRun skirmish_run = run_fight(false);
  const FightRun battle_after = run_fight(true);
  EXPECT_FALSE(battle_first.trace.empty()) << "the DOS battle draws from the main stream";
  EXPECT_GT(battle_first.sounds, 0u);
  EXPECT_GT(skirmish_run.sounds, 0u);
  EXPECT_GT(battle_first.projectiles_seen, 0u);
  EXPECT_EQ(text_of(battle_first), text_of(battle_after)) << "a match before must not change the next one";
  // These runs each had a match before them, while a fresh process starts with the skirmish, so
  // this comparison also covers the skirmish played after a battle.
  const std::string here = text_of(skirmish_run) + "--\n" + text_of(battle_after);
  // The name string must follow any renaming of this test, since it selects the test to run again.
  test::expect_fresh_processes_agree("VORN_COMBAT_PARITY_OUT",
                                     "CombatParity.ScriptedFightsAgreeAcrossProcessesAndAfterAnotherMatch", here);
}

}  // namespace
}  // namespace vorn
