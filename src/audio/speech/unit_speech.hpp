#pragma once
// Unit speech: the player's units answer selections and orders, report attacks and losses and
// cheer at a mission's end with the DOS voice samples ROB01..ROB73. One line is on the radio at a
// time. Every random choice comes from the world's cosmetic stream; all state lives in the
// registry (speech_records.hpp). The radio's timing and the squad reports are in unit_radio.hpp.
#include <cstdint>
#include <string_view>

#include "audio/speech/speech_clock.hpp"
#include "audio/speech/speech_records.hpp"
#include "ecs/entity.hpp"
#include "ecs/registry.hpp"

namespace vorn {

// Voice events, raised by the selection and order code, combat, capture, the mission end and the
// rest chatter.
enum VoiceEvent : std::int32_t {
  kVoiceSelect = 0,        // one unit selected
  kVoiceSelectMany = 1,    // a drag selection
  kVoiceOrder = 2,         // a move or other order
  kVoiceAttack = 3,        // an attack order
  kVoiceReport = 4,        // an own unit engaging or hit outside the view
  kVoiceEngaged = 5,       // a squad report running out while still engaged
  kVoiceBaseDamaged = 6,   // an own factory or fort damaged
  kVoiceZoneTaken = 7,     // a zone captured
  kVoiceCheer = 8,         // the mission-end cheer
  kVoiceWipeout = 9,       // the end of the mission countdown
  kVoiceGroupLost = 10,    // a whole group lost
  kVoiceRestChatter = 11,  // a resting group's silent phrase
  kVoiceDoubt = 12,        // an attack order the order builder doubts
};

// True when every storage exists: speech walks views only then, because a view makes the storages
// it names and storage order is part of what every peer must share.
template <typename... T>
bool has_storages(const Registry& registry) {
  return ((registry.find_storage<T>() != nullptr) && ...);
}

// Phrase of ROBn (−1 for none), phrase length in ticks, sample length of ROBn in ticks.
std::int32_t rob_phrase(std::int32_t rob);
std::int32_t phrase_ticks(std::int32_t phrase);
std::int32_t rob_sample_ticks(std::int32_t rob);

// Every line of a pool once before any repeats: a mask with every line's bit set is cleared first,
// then the first unused line from the drawn index upward, wrapping, is taken and marked. Returns its
// index (pools hold at most 16 lines).
std::uint32_t speech_pool_pick(std::uint32_t pool_size, std::uint16_t& mask, std::uint32_t drawn);

// "grunt", "psycho", "sniper", "tough", "pyro", "laser"; "?" for anything else.
std::string_view robot_kind_name(std::int32_t kind);

// 0x100 | robot kind when the unit may speak (valid, not dying, with a team and health above 0; a
// vehicle or gun speaks with its crew's kind), else 0.
std::int32_t unit_voice_kind(const Registry& registry, Entity unit);

// The voice reaction of one unit; only the local team's units speak, and after the mission end only
// events 8 and 9.
void unit_voice_event(Registry& registry, Entity unit, std::int32_t event, SpeechTime time);

// True while a report, an engaged line or a mission-end line on the radio must not be cut.
bool unit_radio_is_busy(const Registry& registry, SpeechTime time);

// The unit that speaks for the current selection, or null.
Entity pick_selection_speaker(Registry& registry);

// Moves the pending line onto the radio and plays it.
void start_unit_voice_line(Registry& registry, UnitRadio& radio, std::uint64_t time_ms);

// Sets the caller (the selection's lead when the caller is gone) and its group number.
void resolve_speaker_group(Registry& registry, UnitRadio& radio);

// Once per pass while the radio plays: keeps the portrait talking or hands the radio over.
void unit_voice_speaker_pass(Registry& registry, SpeechTime time);

// Once per pass: a resting group now and then lets its speaker move his lips.
void group_rest_voice_pass(Registry& registry, SpeechTime time);

}  // namespace vorn
