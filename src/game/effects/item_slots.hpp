#pragma once
// The 200 numbered item slots of the original program. Every DosItem holds one; the mission set-up
// may also reserve a slot for a level object that is kept without a DosItem.
#include <cstdint>

namespace vorn {

class Registry;

// The lowest slot 0..199 neither reserved nor held by a DosItem; -1 when all are taken. Creates the
// reservation table when missing and changes nothing else, so a caller stores the slot in a DosItem
// before it asks again.
std::int32_t find_free_dos_item_slot(Registry& registry);

// As find_free_dos_item_slot, and reserves the slot found for the rest of the match.
std::int32_t allocate_dos_item_slot(Registry& registry);

}  // namespace vorn
