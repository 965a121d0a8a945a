#pragma once
// Records of the match as the player sees it: the selection tags, the end of the mission and the
// speech clock. Speech and the HUD read them; none of them enters the state fingerprint.
#include <cstdint>

namespace vorn {

// The player's selection: `Selected` on every selected entity, `SelectedLead` on at most one of them,
// the unit that leads the selection and speaks for it.
struct Selected {};
struct SelectedLead {};

// Present once the mission is decided; never removed. `team` is the beaten side; `phase` counts the
// closing sequence's steps up to 170; `cheer_slot` and `cheers_left` drive the victory cheers.
struct DosMissionEnd {
  std::uint8_t team = 0;
  std::int32_t phase = 1;
  double phase_fraction = 0.0;
  std::int32_t end_slot = 0;
  std::int32_t end_countdown = 1;
  std::int32_t cheer_slot = 0;
  std::int32_t cheers_left = 10;
};

// DOS ticks (70 per second) of the voice code's clock. The match scene makes it at mission start and
// adds 4 per pass; without it the voices run on the platform's millisecond counter.
struct UnitSpeechClock {
  std::uint64_t ticks = 0;
};

}  // namespace vorn
