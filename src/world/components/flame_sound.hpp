#pragma once
// The flame loop: a flame asks for it during a pass, and the end of the pass starts or stops the
// loop when the ask changed.
#include <cstdint>

namespace vorn {

// Context variable.
struct DosFlameSound {
  std::uint8_t requested = 0;
  std::uint8_t playing = 0;
};

}  // namespace vorn
