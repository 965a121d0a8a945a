// A scripted hull scenario on a DOS map: neutral hulls become items, a robot crews a tank, another
// crews a gun and is let out again, a group boards a personnel carrier, a wreck burns down and an
// item is shot to pieces. It gives the same parity trace and fingerprint in two fresh processes,
// and the same again after another match in one process. Headless: no sprite bank, no audio.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/hulls/crew_exit.hpp"
#include "game/hulls/crewing.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/hulls/wrecks.hpp"
#include "support/self_rerun.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The time step given to `run_wreck_pass`, about 0.057; the 80 passes of the scenario add up to
// about 4.57.
constexpr float kDosPass = 4.0f / 70.0f;

Entity robot(Registry& r, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot) {
  const Entity e = r.create();
  r.emplace<Robot>(e, Robot{1});
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  r.emplace<Health>(e, Health{30, 30});
  r.emplace<Sprite>(e);
  r.emplace<Animation>(e);
  return e;
}

// Team 0 makes the hull a candidate for registration, and its health sets the item's hit points at
// 25 to one: 90 gives 3, 60 gives 2.
Entity hull(Registry& r, bool vehicle, std::uint8_t kind, std::int32_t x, std::int32_t y, std::int32_t health) {
  const Entity e = r.create();
  if (vehicle) {
    r.emplace<Vehicle>(e, Vehicle{kind});
  } else {
    r.emplace<Cannon>(e, Cannon{kind});
  }
  r.emplace<OwnerTeam>(e, OwnerTeam{0});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Health>(e, Health{health, 100});
  r.emplace<Sprite>(e);
  return e;
}

// Lists items in storage order without sorting, so a run that created or removed them in another
// order produces different text even with equal values. With no item storage it returns just a
// newline.
std::string item_line(const Registry& r) {
  std::string out;
  if (const Storage<DosItem>* items = r.find_storage<DosItem>()) {
    for (std::size_t i = 0; i < items->size(); ++i) {
      const DosItem& it = items->components()[i];
      out += std::to_string(to_integral(items->entities()[i])) + ":" + std::to_string(it.slot) + "/" +
             std::to_string(it.kind) + "/" + std::to_string(it.hull_health) + " ";
    }
  }
  return out + "\n";
}

// Builds its own world and seeds its random streams, so no state is handed from one call to the
// next. The result is the random trace, a "--" line, then the checkpoints.
std::string scenario() {
  World w;
  Registry& r = w.registry;
  test::make_dos_world(w, 48, 48, 0);
  seed_dos_streams(w, 0x5EED1234u);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&buffer, &size);
  w.trace_file = trace;
  std::string text;

  const Entity tank = hull(r, true, 1, 160, 160, 90);
  const Entity gun = hull(r, false, 0, 320, 160, 60);
  const Entity apc = hull(r, true, 4, 480, 320, 100);
  const Entity crate = hull(r, true, 5, 240, 480, 50);  // 2 hit points
  // A wreck the death system left: three flames, burning down in 40 passes.
  const Entity wreck = hull(r, false, 3, 400, 500, 0);
  // Must come before the wreck is set up, because the flames take their position from the
  // `DosItem` created here.
  register_abandoned_hulls(w);
  DosWreck burn;
  burn.countdown = 40;
  const DosItem& wreck_item = r.get<DosItem>(wreck);
  burn.x = wreck_item.x;
  burn.y = wreck_item.y;
  for (std::size_t i = 0; i < 3; ++i) burn.effects[i] = r.create();
  r.emplace<DosWreck>(wreck, burn);
  text += item_line(r);

  const Entity driver = robot(r, 150, 150, 1, 4);
  const Entity gunner = robot(r, 300, 150, 2, 6);
  const Entity leader = robot(r, 470, 300, 1, 8);
  r.emplace<DosGroupIndex>(leader, DosGroupIndex{3});
  for (int i = 0; i < 2; ++i) {
    const Entity m = robot(r, 460 - 10 * i, 300, 1, 9 + i);
    r.emplace<Minion>(m, Minion{leader, static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(i + 1)});
  }

  // The events are tied to fixed passes and happen before that pass's wreck step; moving one
  // changes the trace and the hashes after it.
  for (int pass = 0; pass < 80; ++pass) {
    w.trace_pass = static_cast<std::uint32_t>(pass);
    ++w.dos_pass;
    if (pass == 5) {
      enter_hull(w, driver, 1, tank);
      enter_hull(w, gunner, 2, gun);
      dissolve_crew(w, {{driver, tank}, {gunner, gun}});
    }
    if (pass == 12) board_apc(w, leader, apc);
    // The returned entity number goes into the text, so a difference in which robot comes out is
    // seen directly.
    if (pass == 20) text += "let out " + std::to_string(to_integral(unload_gun(w, gun))) + "\n";
    // The crate has 2 hit points and each blast takes 1: pass 30 leaves 1, pass 33 destroys it.
    // The offset (12, 10) puts the first probe on the item's corner.
    if ((pass == 30 || pass == 33) && r.valid(crate)) {
      const DosItem it = r.get<DosItem>(crate);
      explode_items_at(w, it.x + 12, it.y + 10, 1, 1, 1, false, false);
    }
    if (pass == 50) r.get<OwnerTeam>(gun).team = 2;  // crewed by other means: released
    run_wreck_pass(w, kDosPass);
    // Records at passes 9, 19 and so on to 79, which narrows a mismatch down to ten passes.
    if (pass % 10 == 9) text += std::to_string(pass) + " " + std::to_string(world_state_hash(w)) + " " + item_line(r);
  }
  text += std::string("wreck ") + (r.valid(wreck) ? "stands" : "gone") + ", crate " +
          (r.valid(crate) ? "stands" : "gone") + "\n";

  // The world must let go of the stream before it is closed. `fclose` also brings `buffer` and
  // `size` up to date, so the text is copied only afterwards, and the buffer is then freed by the
  // caller as `open_memstream` requires.
  w.trace_file = nullptr;
  std::fclose(trace);
  const std::string lines(buffer, size);
  std::free(buffer);
  return lines + "--\n" + text;
}

// The test plays two roles. With the variable set it is a child process that only writes its
// scenario to the named file; otherwise it compares two runs in this process and then starts the
// children.
TEST(HullsParity, ScriptedHullsAgreeAcrossProcessesAndAfterAnotherMatch) {
  if (const char* out = std::getenv("VORN_HULLS_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << scenario();
    return;
  }
  const std::string first = scenario();
  const std::string again = scenario();
  EXPECT_EQ(first, again) << "a match before must not change the next one";
  // Guards against an empty trace, which would agree with itself without proving anything.
  EXPECT_NE(first.find("main"), std::string::npos) << "the explosions draw from the main stream";
  EXPECT_NE(first.find("wreck gone, crate gone"), std::string::npos) << first.substr(first.rfind("--"));
  // The test is found again by the name string passed here, so renaming the test means changing
  // that string too. `again` is compared, so the fresh processes are held against a run that
  // followed another match.
  test::expect_fresh_processes_agree("VORN_HULLS_PARITY_OUT",
                                     "HullsParity.ScriptedHullsAgreeAcrossProcessesAndAfterAnotherMatch", again);
}

}  // namespace
}  // namespace vorn
