#pragma once
// The unit radio's timing: a short pending delay before a line, open while a speaker talks, a
// cool-down after; the radio cut; the silent chatter that keeps the portrait busy; the cheers at a
// mission's end; and the squad reports of attacks outside the player's view.
#include <cstdint>

#include "audio/speech/speech_clock.hpp"
#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// Passes a squad report waits before its follow-up (68 passes, 3.8857 s).
inline constexpr std::int32_t kSquadReportPasses = 68;

// The state machine: every frame and once per pass, after the rest chatter.
void unit_radio_update(Registry& registry, SpeechTime time);

// Closes the radio at once when the player's selection goes to other units; a playing sample runs
// to its end.
void unit_radio_cut(Registry& registry, SpeechTime time);

// The next silent chatter phrase, or −1: nothing for 51 active passes, then a 1-in-16 chance each
// pass. An inactive speaker resets the wait.
std::int32_t radio_chatter_phrase(std::uint8_t& countdown, bool active, Registry& registry);

// The victory cheers, one speaker after another in actor-slot order: every frame and once per pass,
// after unit_radio_update.
void mission_end_voice_pass(Registry& registry, SpeechTime time);

// An own unit hit by a blast or set on a target: reports once when it is outside the view.
void radio_report_attacked_offscreen(Registry& registry, Entity unit, SpeechTime time);

// Per squad leader in the DOS pass: counts the follow-up report down by passes.
void squad_radio_report_step(Registry& registry, Entity unit, SpeechTime time);

// Once per combat pass: clears the reports of squads whose alert ran out and, on worlds without the
// speech clock, counts the follow-up down in seconds.
void squad_radio_report_pass(Registry& registry, SpeechTime time, float elapsed_seconds);

}  // namespace vorn
