// The 200 DOS item slots: the lowest free slot, reservations, and slots outside the table.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/effects/item_slots.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"

namespace vorn {
namespace {

Entity item_in(Registry& r, std::int32_t slot) {
  const Entity e = r.create();
  r.emplace<DosItem>(e).slot = slot;
  return e;
}

TEST(DosItemSlots, LowestFreeSlotPastItemsAndReservations) {
  Registry r;
  EXPECT_EQ(find_free_dos_item_slot(r), 0) << "a fresh world starts at slot 0";
  EXPECT_NE(r.ctx().find<DosItemSlots>(), nullptr);
  item_in(r, 0);
  const Entity one = item_in(r, 1);
  r.ctx().get<DosItemSlots>().reserved[2] = 1;
  EXPECT_EQ(find_free_dos_item_slot(r), 3);
  EXPECT_EQ(find_free_dos_item_slot(r), 3) << "finding does not take the slot";
  // Slots -1 and 200 or more block nothing.
  item_in(r, -1);
  item_in(r, 200);
  item_in(r, 1000);
  EXPECT_EQ(find_free_dos_item_slot(r), 3);
  // A removed item frees its slot; a reservation stays.
  r.destroy(one);
  EXPECT_EQ(find_free_dos_item_slot(r), 1);
  EXPECT_EQ(allocate_dos_item_slot(r), 1);
  EXPECT_EQ(allocate_dos_item_slot(r), 3);
  EXPECT_EQ(find_free_dos_item_slot(r), 4);
  EXPECT_EQ(r.ctx().get<DosItemSlots>().reserved[1], 1);
}

TEST(DosItemSlots, AllTakenGivesMinusOneAndReservesNothing) {
  Registry r;
  for (int i = 0; i < 199; ++i) item_in(r, i);
  EXPECT_EQ(allocate_dos_item_slot(r), 199);
  EXPECT_EQ(find_free_dos_item_slot(r), -1);
  const DosItemSlots before = r.ctx().get<DosItemSlots>();
  EXPECT_EQ(allocate_dos_item_slot(r), -1);
  EXPECT_EQ(r.ctx().get<DosItemSlots>().reserved, before.reserved);
}

}  // namespace
}  // namespace vorn
