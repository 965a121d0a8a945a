#pragma once
// Time in the voice code: milliseconds, where −1 means now. In a match "now" comes from the speech
// clock the pass driver advances (DOS ticks of 1/70 s), so voices keep the simulation's pace even
// while passes run back to back; without that clock it is the platform's millisecond counter.
#include <cstdint>

namespace vorn {

class Registry;

using SpeechTime = std::int64_t;
inline constexpr SpeechTime kSpeechNow = -1;

// The time of a call: `time` itself unless it is −1 (or below), then now.
std::uint64_t speech_time_ms(const Registry& registry, SpeechTime time);

// DOS ticks from `since` to `now`; 0 when since ≥ now. With the speech clock both times are
// turned back into whole ticks first (rounding up), so they count exactly the clock's own steps.
std::uint64_t dos_ticks_between(const Registry& registry, std::uint64_t now, std::uint64_t since);

bool has_speech_clock(const Registry& registry);

}  // namespace vorn
