#include "world/commands/player_command.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "world/commands/stable_id.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

TEST(PlayerCommandRecord, PacksSixteenLittleEndianBytes) {
  const PlayerCommand move{1, kCommandMove, 0x81, 0x10000007u, -1, -3, 2047};
  const PackedCommand packed = pack_command(move);
  const PackedCommand want = {0x01, 0x03, 0x81, 0x00, 0x07, 0x00, 0x00, 0x10,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0x07};
  EXPECT_EQ(packed, want);
  EXPECT_EQ(unpack_command(packed), move);
  // Types outside 1..12 are carried unchanged; x and y keep only their low 16 bits.
  const PlayerCommand odd{8, 13, 0, kNoStableId, 0x12345678, 70000, -40000};
  const PlayerCommand back = unpack_command(pack_command(odd));
  EXPECT_EQ(back.type, 13);
  EXPECT_EQ(back.value, 0x12345678);
  EXPECT_EQ(back.x, 70000 - 65536);
  EXPECT_EQ(back.y, -40000 + 65536);
}

TEST(StableIds, ClassesInPriorityOrderAndTheirInverse) {
  World world;
  Registry& r = world.registry;
  const Entity robot = r.create();  // actor slot wins over an item record
  r.emplace<DosActorSlot>(robot, 5);
  r.emplace<DosItem>(robot, DosItem{.slot = 9});
  const Entity fort = r.create();
  r.emplace<Building>(fort, Building{.record = 12});
  const Entity ruin = r.create();  // building without a number, ruin numbered 5
  r.emplace<Building>(ruin);
  r.emplace<BuildingRuin>(ruin, BuildingRuin{.record = 5});
  const Entity crate = r.create();
  r.emplace<DosItem>(crate, DosItem{.slot = 199});
  const Entity rock = r.create();
  r.emplace<Rock>(rock, Rock{7, 3, 0});
  const Entity zone = r.create();
  r.emplace<DosZone>(zone, DosZone{.id = 4});
  const Entity plain = r.create();
  r.emplace<Building>(plain);  // number -1 and nothing else: a raw-handle id
  const Entity crew = r.create();
  r.emplace<DosActorSlot>(crew, 6);
  r.emplace<DosParkedCrew>(crew);

  struct Case {
    Entity e;
    std::uint32_t id;
  };
  const Case cases[] = {{robot, 0x10000005u},
                        {fort, 0x2000000Cu},
                        {ruin, 0x20000005u},
                        {crate, 0x300000C7u},
                        {rock, 0x40003007u},
                        {zone, 0x50000004u},
                        {plain, 0x70000000u | to_integral(plain)},
                        {crew, kNoStableId},
                        {kNullEntity, kNoStableId}};
  for (const Case& c : cases) {
    EXPECT_EQ(stable_id_of(r, c.e), c.id) << to_integral(c.e);
    if (c.id != kNoStableId) {
      EXPECT_EQ(entity_of_stable_id(r, c.id), c.e) << std::hex << c.id;
    }
  }
  for (std::uint32_t id : {kNoStableId, 0x00000001u, 0x60000001u, 0x80000000u, 0x10000063u, 0x20000063u}) {
    EXPECT_EQ(entity_of_stable_id(r, id), kNullEntity) << std::hex << id;
  }
  r.destroy(rock);
  EXPECT_EQ(stable_id_of(r, rock), kNoStableId);
}

TEST(StableIds, RawHandleIdsKeepEightVersionBits) {
  World world;
  Registry& r = world.registry;
  Entity e = r.create();
  const Entity original = e;
  const std::uint32_t first = stable_id_of(r, e);
  EXPECT_EQ(entity_of_stable_id(r, first), e);
  r.destroy(e);
  EXPECT_EQ(entity_of_stable_id(r, first), kNullEntity);  // index free
  e = r.create();
  EXPECT_EQ(entity_of_stable_id(r, first), kNullEntity);  // version 1, id says 0
  for (int i = 0; i < 255; ++i) {
    r.destroy(e);
    e = r.create();
  }
  // Version 256 keeps 0 in its low byte: the id no longer carries enough to tell them apart.
  ASSERT_EQ(entity_version(e), 256u);
  EXPECT_EQ(stable_id_of(r, e), 0x70000000u | (to_integral(e) & 0x0FFFFFFFu));
  // So the stale id of the first entity reaches a later one on the same index.
  EXPECT_EQ(entity_of_stable_id(r, first), e);
  EXPECT_NE(e, original);
  r.destroy(e);
  e = r.create();
  EXPECT_EQ(entity_of_stable_id(r, first), kNullEntity);  // version 257: low byte 1
}

}  // namespace
}  // namespace vorn
