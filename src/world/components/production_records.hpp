#pragma once
// What the production pass leaves for the factory animation of the same step.
#include <cstdint>

namespace vorn {

// One robot or vehicle factory's step, on a world with DOS map data: whether it worked (an active
// item, no exit cooldown holding it), whether its team may produce (under its unit cap and the
// actor total under 234), the build rate of the step and whether an item was finished. The
// production pass empties the storage before it writes; the factory animation empties it after
// reading.
struct FactoryProductionPass {
  std::uint8_t working = 0;
  std::uint8_t can_produce = 0;
  std::int32_t rate = 0;
  std::uint8_t finished = 0;
};

}  // namespace vorn
