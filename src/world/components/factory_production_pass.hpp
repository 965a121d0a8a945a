#pragma once
// What the production pass saw of one factory in this step, for the factory animation later in the
// same step. Kept in a header of its own: the production pass writes it and the animation reads it.
#include <cstdint>

namespace vorn {

struct FactoryProductionPass {
  std::uint8_t working = 0;      // an active item and no exit cooldown this step
  std::uint8_t can_produce = 0;  // the team is under its unit cap and the actor total under 234
  std::int32_t rate = 0;         // the build rate of this step
  std::uint8_t finished = 0;     // an item was finished this step
};

}  // namespace vorn
