// Missile trail puffs and the heading of a projectile's sprite.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/missile_trails.hpp"
#include "game/combat/projectile_sprite.hpp"
#include "world/components/combat_pass_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

// Checks the puffs a missile leaves behind and the angle its sprite is drawn at. A test sets a
// projectile's trail start, calls update_missile_trails with the new position, and reads back the
// puff entities and the moved start. The start is the state carried from call to call: distance is
// measured from it, and the call then moves it to the new position. The sprite tests need no
// registry, as they work from the projectile alone.
std::vector<Transform> puffs(Registry& r) {
  std::vector<Transform> out;
  for (const Entity e : r.view<MissileTrail, Transform>()) out.push_back(r.get<Transform>(e));
  return out;
}

Projectile trail_from(std::int32_t x, std::int32_t y) {
  Projectile p;
  p.trail_start_x = x;
  p.trail_start_y = y;
  return p;
}

TEST(MissileTrails, EightPixelsGiveOnePuffNineGiveTwo) {
  struct Case {
    std::int32_t moved;
    std::size_t puffs;
  };
  for (const Case c : {Case{8, 1}, Case{-8, 1}, Case{9, 2}, Case{-9, 2}}) {
    Registry r;
    Projectile p = trail_from(100, 100);
    update_missile_trails(0.5, r, p, 100 + c.moved, 100, 10);
    EXPECT_EQ(puffs(r).size(), c.puffs) << c.moved;
    EXPECT_EQ(p.trail_start_x, 100 + c.moved);
  }
  Registry r;
  Projectile p = trail_from(100, 100);
  // The first puff sits at the missile plus the corner offset (5, 7) for angle 10: (125, 97). The
  // second starts from the halfway point (110, 95) and gets the same offset: (115, 102).
  update_missile_trails(0.0, r, p, 120, 90, 10);  // (dx, dy) = (-20, 10): halfway is 10 back, 5 down
  const auto made = puffs(r);
  ASSERT_EQ(made.size(), 2u);
  // A set, because the order in which the view yields the two puffs does not matter.
  std::set<std::pair<int, int>> points;
  for (const Transform& t : made) points.insert({t.x, t.y});
  EXPECT_TRUE(points.count({125, 97}));
  EXPECT_TRUE(points.count({115, 102}));
}

TEST(MissileTrails, OldPuffsAreNeverMadeButTheStartMoves) {
  Registry r;
  Projectile p = trail_from(0, 0);
  // A move of 40 pixels would otherwise give two puffs. The start still has to move, or the next
  // call would measure from a place the missile left long ago.
  update_missile_trails(13.0, r, p, 40, 40, 0);
  EXPECT_TRUE(puffs(r).empty());
  EXPECT_EQ(p.trail_start_x, 40);
  EXPECT_EQ(p.trail_start_y, 40);
}

TEST(MissileTrails, FourHundredPuffsAtMostAndFreedSlotsAreReused) {
  Registry r;
  for (int i = 0; i < 399; ++i) {
    const Entity e = r.create();
    r.emplace<Transform>(e);
    r.emplace<MissileTrail>(e, MissileTrail{0.0, i});
  }
  Projectile p = trail_from(0, 0);
  update_missile_trails(1.0, r, p, 50, 0, 0);  // far: two wanted, one room
  EXPECT_EQ(puffs(r).size(), 400u);

  Registry r2;
  std::vector<Entity> made;
  for (int i = 0; i < 3; ++i) {
    Projectile q = trail_from(0, 0);
    update_missile_trails(0.0, r2, q, 1, 0, 0);
  }
  for (const Entity e : r2.view<MissileTrail>()) made.push_back(e);
  const Entity second = made.size() == 3 ? made[1] : kNullEntity;
  // The view's order need not match slot order, so the slot is read from the record, and before
  // destroy removes it. If the new puff did not reuse it, the set below would contain 3.
  const std::int32_t freed = r2.get<MissileTrail>(second).slot;
  r2.destroy(second);
  Projectile q = trail_from(0, 0);
  update_missile_trails(0.0, r2, q, 1, 0, 0);
  std::set<std::int32_t> slots;
  for (const Entity e : r2.view<MissileTrail>()) slots.insert(r2.get<MissileTrail>(e).slot);
  EXPECT_EQ(slots, (std::set<std::int32_t>{0, 1, 2}));
  EXPECT_TRUE(slots.count(freed));
}

TEST(MissileTrails, TheAngleChoosesThePuffCorner) {
  struct Case {
    std::uint8_t angle;
    std::int32_t dx, dy;
  };
  // The offset changes between 127 and 128, the middle of the byte range. The missile has not
  // moved at all here, and that still makes one puff.
  for (const Case c : {Case{0, 5, 7}, Case{127, 5, 7}, Case{128, 4, 4}, Case{255, 4, 4}}) {
    Registry r;
    Projectile p = trail_from(300, 300);
    update_missile_trails(0.0, r, p, 300, 300, c.angle);
    const auto made = puffs(r);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].x, 300 + c.dx) << int(c.angle);
    EXPECT_EQ(made[0].y, 300 + c.dy) << int(c.angle);
  }
}

TEST(ProjectileSprite, BearingIsQuantisedToTheOriginalHeadings) {
  struct Case {
    std::int32_t tx, ty;
    std::uint8_t byte;
  };
  // East is 90 degrees (byte 64), south 180 (128), west 270 (192), north 0.
  for (const Case c : {Case{100, 0, 64}, Case{0, 100, 128}, Case{-100, 0, 192}, Case{0, -100, 0}, Case{100, 100, 96}}) {
    Projectile p;
    p.kind = 3;
    p.aim_x = c.tx;
    p.aim_y = c.ty;
    EXPECT_EQ(projectile_angle_byte(p), c.byte) << c.tx << "," << c.ty;
    // The frame is the same for all five headings, so direction shows in the angle alone. The
    // default kind further down has no sprite and gives byte 0 although it aims east.
    EXPECT_EQ(projectile_sprite(p).frame, 3410);
    EXPECT_FLOAT_EQ(projectile_sprite(p).scale, 1.0625f);
  }
  Projectile bullet;
  bullet.aim_x = 50;
  EXPECT_EQ(projectile_sprite(bullet).frame, -1);
  EXPECT_EQ(projectile_angle_byte(bullet), 0);
  Projectile grenade;
  grenade.kind = 4;
  grenade.aim_x = 50;
  EXPECT_EQ(projectile_sprite(grenade).angle, 0.0);
}

}  // namespace
}  // namespace vorn
