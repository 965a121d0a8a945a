// The cannon pass: turning toward a target or sweeping idle (never a gun the DOS gun turn drives,
// never an uncrewed one), and the stand and fire clips of guns.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "game/combat/cannon_pass.hpp"
#include "game/combat_support.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr float kStep = 1.0f / 17.5f;

struct GunWorld {
  test::CombatWorld w;
  Entity gun;
  Entity enemy;
  explicit GunWorld(std::uint8_t kind = 0, std::uint8_t team = 1) {
    gun = test::make_armed(w.world, 400, 400, team, test::UnitKind::kGun, kind);
    w.r.emplace<Animation>(gun);
    w.r.emplace<Sprite>(gun);
    enemy = test::make_armed(w.world, 300, 400, 2);  // west: straight behind a gun facing east
  }
  void aim() {
    CombatTarget& ct = w.r.get<CombatTarget>(gun);
    ct.target = enemy;
    ct.active = 1;
  }
  std::uint8_t direction() { return w.r.get<Heading>(gun).direction; }
  void passes(int n, float dt = kStep) {
    for (int i = 0; i < n; ++i) run_cannon_pass(w.world, nullptr, dt);
  }
};

TEST(CannonPass, AGunTurnsTheShortWayAndClockwiseTowardATargetBehind) {
  GunWorld g;
  g.aim();
  // 0.1143 s a step is a hair over two passes of 1/17.5 s: the first step comes on the third pass,
  // then one every second pass, with a pass's worth left over each time.
  for (const std::uint8_t expected : {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}) {
    g.passes(1);
    EXPECT_EQ(g.direction(), expected);
  }
  EXPECT_EQ(g.w.r.get<Heading>(g.gun).timer, 0.0f);  // on target: the turn timer rests
}

TEST(CannonPass, WhoTurnsAndWhoSweeps) {
  struct Case {
    bool dos_gun;
    std::uint8_t team;
    bool aiming;
    std::uint8_t after;
  };
  // One pass of a whole second: at most one step. The idle sweep turns anticlockwise, aiming turns
  // toward the target behind clockwise, whatever the crew.
  for (const Case& c : {Case{true, 1, true, 0}, Case{true, 1, false, 0}, Case{false, 0, false, 0},
                        Case{false, 1, false, 7}, Case{false, 0, true, 1}, Case{false, 1, true, 1}}) {
    GunWorld g(0, c.team);
    if (c.dos_gun) g.w.r.emplace<DosGunState>(g.gun);
    if (c.aiming) g.aim();
    g.passes(1, 1.0f);
    EXPECT_EQ(g.direction(), c.after) << c.dos_gun << int(c.team) << c.aiming;
  }
}

TEST(CannonPass, TheGatlingShowsTwoFireFramesThenStands) {
  GunWorld g(1);
  Animation& a = g.w.r.get<Animation>(g.gun);
  a.sequence = 2;
  a.frame = 0;
  a.timer = 0.0f;
  g.passes(1, 0.05f);
  EXPECT_EQ(g.w.r.get<Animation>(g.gun).frame_count, 2);
  EXPECT_FLOAT_EQ(g.w.r.get<Animation>(g.gun).frame_time, 0.08f);
  EXPECT_EQ(g.w.r.get<Animation>(g.gun).frame, 0);
  g.passes(1, 0.05f);  // 0.10 s
  EXPECT_EQ(g.w.r.get<Animation>(g.gun).frame, 1);
  EXPECT_EQ(g.w.r.get<Animation>(g.gun).sequence, 2);
  g.passes(1, 0.07f);  // 0.17 s: wrapped, back to stand
  const Animation& after = g.w.r.get<Animation>(g.gun);
  EXPECT_EQ(after.sequence, 0);
  EXPECT_EQ(after.frame, 0);
  EXPECT_EQ(after.frame_count, 1);
}

TEST(CannonPass, AHeldFireClipStaysOnItsLastFrame) {
  GunWorld g(1);
  AnimClip& fire = match_settings_for_edit(g.w.r).unit_anim.guns[1][kGunClipFire];
  fire.finish = kFinishHold;
  fire.frames = 3;
  g.w.r.get<Animation>(g.gun).sequence = 2;
  g.passes(20, 0.1f);
  const Animation& a = g.w.r.get<Animation>(g.gun);
  EXPECT_EQ(a.sequence, 2);
  EXPECT_EQ(a.frame, 2);
  EXPECT_EQ(a.frame_count, 3);
}

TEST(CannonPass, AFrameTimeOfZeroHoldsTheFrameInsteadOfSpinning) {
  GunWorld g(0);
  Animation& a = g.w.r.get<Animation>(g.gun);
  a.frame_time = 0.0f;
  a.frame_count = 3;
  g.passes(2);
  EXPECT_EQ(g.w.r.get<Animation>(g.gun).frame, 0);
}

TEST(CannonPass, AFrameBeyondTheCountIsBroughtBack) {
  GunWorld g(2);
  Animation& a = g.w.r.get<Animation>(g.gun);
  a.sequence = 3;  // frozen: one frame
  a.frame = 5;
  g.passes(1);
  EXPECT_EQ(g.w.r.get<Animation>(g.gun).frame, 0);
  EXPECT_EQ(g.w.r.get<Animation>(g.gun).frame_count, 1);
}

}  // namespace
}  // namespace vorn
