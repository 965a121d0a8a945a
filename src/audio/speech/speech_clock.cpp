/*
 * Converts between milliseconds and DOS ticks for the voices, taking "now" from the registry's
 * UnitSpeechClock when there is one and from SDL otherwise.
 */
#include "audio/speech/speech_clock.hpp"

#include "ecs/registry.hpp"
#include "platform/sdl.hpp"
#include "world/components/mission_records.hpp"

namespace vorn {

bool has_speech_clock(const Registry& registry) { return registry.ctx().contains<UnitSpeechClock>(); }

std::uint64_t speech_time_ms(const Registry& registry, SpeechTime time) {
  if (time >= 0) return static_cast<std::uint64_t>(time);
  if (const UnitSpeechClock* clock = registry.ctx().find<UnitSpeechClock>()) return clock->ticks * 1000 / 70;
  return SDL_GetTicks64();
}

std::uint64_t dos_ticks_between(const Registry& registry, std::uint64_t now, std::uint64_t since) {
  if (since >= now) return 0;
  if (has_speech_clock(registry)) {
    // Undoes the rounding down in speech_time_ms: tick 3 becomes 42 ms, and 42 ms rounds up to 3
    // again, where rounding down would give 2.
    const auto ticks_up = [](std::uint64_t ms) { return (ms * 70 + 999) / 1000; };
    return ticks_up(now) - ticks_up(since);
  }
  return (now - since) * 70 / 1000;
}

}  // namespace vorn
