/*
 * Checks how a registry hands out, recycles and retires entity handles. Each test builds its own
 * registry and compares packed handle values or asks whether old handles still count. A handle
 * carries its index in the low 20 bits and a version above them, so a reused index yields a
 * different handle.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ecs/registry.hpp"

namespace vorn {
namespace {

struct Position {
  int x = 0;
  int y = 0;
};
struct Tag {};

TEST(RegistryEntities, NewIndicesCountUpWithVersionZero) {
  Registry r;
  EXPECT_EQ(to_integral(r.create()), 0u);
  EXPECT_EQ(to_integral(r.create()), 1u);
  EXPECT_EQ(to_integral(r.create()), 2u);
  EXPECT_EQ(r.alive(), 3u);
}

TEST(RegistryEntities, RecyclesLastReleasedFirstWithBumpedVersion) {
  Registry r;
  std::vector<Entity> e;
  for (int i = 0; i < 4; ++i) e.push_back(r.create());
  r.destroy(e[1]);
  r.destroy(e[3]);
  r.destroy(e[0]);
  // LIFO: 0, then 3, then 1, each one version up; then a fresh index.
  EXPECT_EQ(to_integral(r.create()), 0x00100000u);
  // Version 1 shifted left by 20 bits, plus index 3, gives 0x00100003.
  EXPECT_EQ(to_integral(r.create()), 0x00100003u);
  EXPECT_EQ(to_integral(r.create()), 0x00100001u);
  EXPECT_EQ(to_integral(r.create()), 4u);
  EXPECT_FALSE(r.valid(e[1]));
  EXPECT_TRUE(r.valid(make_entity(1, 1)));
}

TEST(RegistryEntities, VersionSkipsAllOnesAndNullIsNeverValid) {
  EXPECT_EQ(next_entity_version(0xFFE), 0u);
  EXPECT_EQ(next_entity_version(0xFFF), 0u);
  EXPECT_EQ(next_entity_version(7), 8u);

  Registry r;
  Entity e = r.create();
  // With one entity alive, each round gets index 0 back one version higher, so 0xFFE rounds end at
  // version 0xFFE.
  for (int i = 0; i < 0xFFE; ++i) {
    r.destroy(e);
    e = r.create();
  }
  EXPECT_EQ(entity_version(e), 0xFFEu);
  r.destroy(e);
  e = r.create();
  EXPECT_EQ(entity_version(e), 0u);
  EXPECT_FALSE(r.valid(kNullEntity));
}

TEST(RegistryEntities, StaleHandlesAreIgnored) {
  Registry r;
  const Entity a = r.create();
  r.emplace<Position>(a, 1, 2);
  r.destroy(a);
  EXPECT_FALSE(r.valid(a));
  // The version goes up on destroy, before the index is handed out again.
  EXPECT_EQ(r.current_version(entity_index(a)), 1u);
  EXPECT_FALSE(r.index_in_use(entity_index(a)));
  r.destroy(a);  // twice: no effect
  EXPECT_EQ(r.alive(), 0u);
  EXPECT_EQ(r.try_get<Position>(a), nullptr);
  EXPECT_THROW(r.emplace<Position>(a), std::logic_error);
  const Entity b = r.create();
  EXPECT_FALSE(r.all_of<Position>(b));
  EXPECT_THROW(r.get<Position>(b), std::logic_error);
}

}  // namespace
}  // namespace vorn
