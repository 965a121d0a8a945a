// Slot pools of effect particles and projectiles, and the actor buckets' neighbourhood test.
#include <gtest/gtest.h>

#include <vector>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_pools.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Adding a BlastBody to a World's registry is what numbers it: tests read `pool_slot` right after,
// with no other call.
Entity particle(World& w) {
  const Entity e = w.registry.create();
  w.registry.emplace<BlastBody>(e);
  return e;
}

// The flag is set before the component is added because the pool is chosen at that moment. Flag 1
// goes to `pools[0]` and flag 0 to `pools[1]`.
Entity projectile(World& w, std::uint8_t pool_flag) {
  const Entity e = w.registry.create();
  Projectile p;
  p.straight_walker = pool_flag;
  w.registry.emplace<Projectile>(e, p);
  return e;
}

TEST(DosPools, ParticleSlotsAreReusedLowestFirst) {
  World w;
  const Entity a = particle(w);
  const Entity b = particle(w);
  const Entity c = particle(w);
  w.registry.destroy(b);
  // a, b and c hold slots 0, 1 and 2. With b gone its slot 1 is the lowest free one, so d takes it
  // instead of opening slot 3.
  const Entity d = particle(w);
  EXPECT_EQ(w.registry.get<BlastBody>(d).pool_slot, 1);
  w.registry.destroy(a);
  w.registry.destroy(c);
  EXPECT_EQ(w.registry.get<BlastBody>(particle(w)).pool_slot, 0);
  EXPECT_EQ(w.registry.get<BlastBody>(particle(w)).pool_slot, 2);
  // Slots 0 and 2 have been refilled by now, so this particle finds no gap and the pool grows to
  // four.
  EXPECT_EQ(w.registry.get<BlastBody>(particle(w)).pool_slot, 3);
  EXPECT_EQ(w.registry.ctx().get<DosFxPool>().slots.size(), 4u);
}

TEST(DosPools, ProjectilesFreeTheirSlotInWhicheverPoolHoldsIt) {
  World w;
  const Entity shot = projectile(w, 1);
  const Entity shell = projectile(w, 0);
  EXPECT_EQ(w.registry.get<Projectile>(shot).pool_slot, 0);
  EXPECT_EQ(w.registry.get<Projectile>(shell).pool_slot, 0);
  auto& pools = w.registry.ctx().get<DosProjectilePools>().pools;
  // A projectile whose pool flag changed in flight still frees the slot it holds.
  w.registry.get<Projectile>(shot).straight_walker = 0;
  w.registry.destroy(shot);
  EXPECT_EQ(pools[0][0], kNullEntity);
  EXPECT_EQ(pools[1][0], shell);
  // Never numbered: frees nothing.
  const Entity loose = projectile(w, 0);
  w.registry.get<Projectile>(loose).pool_slot = -1;
  w.registry.destroy(loose);
  EXPECT_EQ(pools[1][0], shell);
  EXPECT_EQ(pools[1].size(), 2u);
  EXPECT_EQ(pools[1][1], loose) << "its slot still names it: only its own number frees a slot";
}

// Buckets are numbered row by row, 16 to a row, so the neighbours of b lie at offsets such as 1,
// 16 and 17 on either side. For 256 that reaches down to 256 - 17 = 239, while 238 is too far.
TEST(DosBuckets, NeighbourhoodOfABucket) {
  Registry r;
  auto& buckets = r.ctx().emplace<DosRobotBuckets>().buckets;
  const Entity e = r.create();
  struct Case {
    std::uint32_t bucket;
    std::vector<std::size_t> filled;
    bool near;
  };
  const Case cases[] = {
      {16, {15}, true},           // b - 1 of a row's first bucket is the previous row's last
      {16, {}, false},
      {0, {17}, true},
      {0, {18}, false},
      {256, {239}, true},         // only neighbours that fall back into 0..255 count
      {256, {240}, true},
      {256, {241}, true},
      {256, {255}, true},
      {256, {238}, false},
      {300, {255}, false},
      {0xFFFFFFFFu, {0}, true},   // b + 1 wraps to 0 in unsigned arithmetic
  };
  for (const Case& c : cases) {
    // The cases share one set of buckets, so what the last case filled must go first.
    for (auto& bucket : buckets) bucket.clear();
    for (const std::size_t b : c.filled) buckets[b].push_back(e);
    EXPECT_EQ(actors_near_bucket(r, c.bucket), c.near) << c.bucket;
  }
}

TEST(DosBuckets, WithoutBucketsTheActorsAreWalked) {
  Registry r;
  EXPECT_FALSE(actors_near_bucket(r, 16));
  const Entity e = r.create();
  r.emplace<DosActorSlot>(e, DosActorSlot{3});
  // Cells are 128 px wide: x = 1925 is column 15 and y = 10 is row 0, so the bucket is 0 * 16 +
  // 15.
  r.emplace<Transform>(e, Transform{15 * 128 + 5, 10});  // bucket 15
  EXPECT_TRUE(actors_near_bucket(r, 16));
  EXPECT_FALSE(actors_near_bucket(r, 40));
  r.emplace<Dying>(e);
  EXPECT_FALSE(actors_near_bucket(r, 16)) << "a dying actor is not there";
  r.remove<Dying>(e);
  r.get<Transform>(e) = Transform{-5, 10};  // bucket -1: outside the grid
  EXPECT_FALSE(actors_near_bucket(r, 0));
  // Column 15 of row 15 is 15 * 16 + 15 = 255, the last bucket, and 256 - 1 reaches it even though
  // 256 is itself outside the grid.
  r.get<Transform>(e) = Transform{15 * 128 + 5, 15 * 128};  // bucket 255
  EXPECT_TRUE(actors_near_bucket(r, 256));
  // The slotted actor still sits in bucket 255, far from bucket 0, so only this one could make the
  // answer true.
  const Entity slotless = r.create();
  r.emplace<Transform>(slotless, Transform{0, 0});
  EXPECT_FALSE(actors_near_bucket(r, 0)) << "only slotted actors count";
}

}  // namespace
}  // namespace vorn
