// The factory and building effects never steer the simulation: a match with every factory in view
// and the same match with none in view give the same main-stream trace and fingerprint; and a
// scripted match (a repair, a burning factory and fort, smoking factories) gives the same main and
// cosmetic trace and fingerprint in two fresh processes. Headless: no sprite bank, no audio.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/building_damage.hpp"
#include "game/effects/factory_smoke.hpp"
#include "game/units/repair.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_clocks.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr float kDosPass = 4.0f / 70.0f;

Entity building(Registry& r, std::uint8_t kind, std::uint8_t team, std::int32_t record, std::int32_t tx, std::int32_t ty,
                std::int32_t current, std::int32_t max) {
  const Entity e = r.create();
  Building b;
  b.kind = kind;
  b.record = record;
  r.emplace<Building>(e, b);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Health>(e, Health{current, max});
  r.emplace<Transform>(e, Transform{tx * 16, ty * 16});
  r.emplace<TileFootprint>(e, TileFootprint{static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), 4, 4});
  if (kind == 4 || kind == 5) {
    Production p;
    p.active = 1;
    p.rate = static_cast<float>(4 + 7 * record);
    r.emplace<Production>(e, p);
    const Entity chimney = r.create();
    r.emplace<ChimneySmoke>(chimney, ChimneySmoke{e, 0, 0});
    r.emplace<Sprite>(chimney);
  }
  return e;
}

Entity unit(Registry& r, std::uint8_t team, std::int32_t slot, std::int32_t x, std::int32_t y, std::int32_t current) {
  const Entity e = r.create();
  r.emplace<Vehicle>(e, Vehicle{2});
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  r.emplace<Health>(e, Health{current, 120});
  r.emplace<MoveSpeed>(e, MoveSpeed{48.0f, 1});
  r.emplace<DosOriginalMoveSpeed>(e, DosOriginalMoveSpeed{3});
  return e;
}

struct EffectsRun {
  std::string main;      // main-stream trace lines
  std::string cosmetic;  // cosmetic trace lines
  std::string hashes;    // fingerprints along the way
  std::string state;     // what the effects left
};

// A match on a DOS map (or without one) with four factories, a fort, a repair bay and units; the
// fort and one factory take damage as it runs.
EffectsRun effects_match(bool dos, const FactoryViewport& view) {
  World w;
  Registry& r = w.registry;
  if (dos) test::make_dos_world(w, 96, 96, 0);
  seed_dos_streams(w, 0x31B0C0DEu);
  r.ctx().emplace<FactoryViewport>(view);
  test::TraceCapture trace(w);

  const Entity burning = building(r, 5, 1, 2, 10, 10, 35, 100);
  building(r, 4, 1, 0, 20, 10, 100, 100);
  building(r, 4, 2, 3, 40, 40, 100, 100);
  building(r, 5, 2, 1, 50, 40, 60, 100);
  const Entity fort = building(r, 0, 2, 4, 60, 10, 901, 901);
  building(r, 3, 1, 5, 30, 30, 100, 100);
  const Entity patient = unit(r, 1, 3, 32 * 16, 33 * 16, 60);
  unit(r, 2, 4, 33 * 16, 33 * 16, 20);  // beside another team's bay: never repaired

  EffectsRun out;
  for (int pass = 0; pass < 400; ++pass) {
    ++w.dos_pass;
    w.trace_pass = w.dos_pass;
    if (dos) {
      drive_factory_smoke_pass(w);
    }
    dos_rng_next(w, 0x31B);  // the rest of the simulation's draws
    run_building_damage_fx_pass(w, kDosPass, !dos);
    run_repair_system(w, kDosPass);
    run_blast_pass(w, kDosPass);
    if (pass % 60 == 30) r.get<Health>(fort).current -= 130;
    if (pass == 200) r.get<Health>(burning).current = 0;
    if (pass % 50 == 49) out.hashes += std::to_string(world_state_hash(w)) + "\n";
  }
  for (const test::TraceLine& t : trace.lines()) {
    std::ostringstream line;
    line << t.pass << " " << t.site << " " << t.actor << " " << t.state << "\n";
    (t.stream == "main" ? out.main : out.cosmetic) += line.str();
  }
  const Storage<FactorySteam>* puffs = w.drawn_registry.find_storage<FactorySteam>();
  out.state = "patient " + std::to_string(r.get<Health>(patient).current) + " speed " +
              std::to_string(r.get<MoveSpeed>(patient).dos_speed) + " next entity " +
              std::to_string(to_integral(r.create())) + " puffs " + std::to_string(puffs == nullptr ? 0 : puffs->size()) +
              " generator " + std::to_string(r.ctx().get<FactoryEffectClock>().generator) + " cosmetic " +
              std::to_string(w.rng_cosmetic) + "\n";
  return out;
}

TEST(BuildingEffectsParity, FactoriesInViewOrNotGiveTheSameMainTraceAndFingerprint) {
  const FactoryViewport all{0, 0, 2000, 2000};
  const FactoryViewport none{6000, 6000, 320, 200};
  for (const bool dos : {true, false}) {
    const EffectsRun seen = effects_match(dos, all);
    const EffectsRun unseen = effects_match(dos, none);
    EXPECT_EQ(seen.main, unseen.main) << dos;
    EXPECT_EQ(seen.hashes, unseen.hashes) << dos;
    EXPECT_FALSE(seen.main.empty());
    if (dos) {
      EXPECT_NE(seen.cosmetic, unseen.cosmetic) << "what is in view does change the cosmetic draws";
    } else {
      EXPECT_TRUE(seen.cosmetic.empty());
    }
    // The next entity the simulation makes is the same: puffs never take a handle of its registry.
    const std::string next_seen = seen.state.substr(seen.state.find("next entity"), 20);
    const std::string next_unseen = unseen.state.substr(unseen.state.find("next entity"), 20);
    EXPECT_EQ(next_seen, next_unseen) << dos;
  }
}

std::string scripted() {
  const EffectsRun dos = effects_match(true, FactoryViewport{100, 100, 640, 400});
  const EffectsRun native = effects_match(false, FactoryViewport{100, 100, 640, 400});
  return dos.main + "--\n" + dos.cosmetic + "--\n" + dos.hashes + dos.state + "--\n" + native.hashes + native.state;
}

TEST(BuildingEffectsParity, ScriptedEffectsAgreeAcrossProcesses) {
  if (const char* out = std::getenv("VORN_BUILDING_EFFECTS_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << scripted();
    return;
  }
  const std::string first = scripted();
  EXPECT_EQ(first, scripted()) << "a match before must not change the next one";
  EXPECT_NE(first.find("patient 120 speed 3"), std::string::npos) << "the bay healed its unit whole";
  test::expect_fresh_processes_agree("VORN_BUILDING_EFFECTS_PARITY_OUT",
                                     "BuildingEffectsParity.ScriptedEffectsAgreeAcrossProcesses", first);
}

}  // namespace
}  // namespace vorn
