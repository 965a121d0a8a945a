#pragma once
// The state of the voices, kept in the world's registry: the line on the unit radio, the radio
// itself, the squad reports and the computer announcer. None of it is part of the fingerprint:
// speech follows the local player's view and selection, so it differs between peers.
#include <cstdint>
#include <string>

#include "ecs/entity.hpp"

namespace vorn {

// Line categories; the busy test and the portrait read them.
enum SpeechCategory : std::int32_t {
  kSpeechSilent = 0,
  kSpeechSelect = 1,
  kSpeechAcknowledge = 2,
  kSpeechAttack = 3,
  kSpeechReport = 4,
  kSpeechEngaged = 5,
  kSpeechDoubt = 6,
  kSpeechLoss = 7,
  kSpeechZone = 8,
  kSpeechCheer = 10,
  kSpeechWipeout = 11,
};

// One line of the unit radio (registry context variable: the line now on the radio; also the
// radio's pending line). An empty sample is a silent line that only moves the portrait.
struct UnitSpeechEvent {
  std::uint64_t line_number = 0;
  std::uint64_t started_ms = 0;
  Entity speaker = kNullEntity;
  std::uint8_t speaker_kind = 0;
  std::uint8_t speaker_team = 0;
  std::string sample;
  std::string file;
  std::int32_t phrase = -1;
  std::int32_t category = kSpeechSilent;
  std::int32_t phrase_ticks = 0;
  std::int32_t sample_ticks = 0;
};

enum UnitRadioState : std::int32_t {
  kRadioIdle = 0,
  kRadioPending = 1,
  kRadioPlaying = 2,
  kRadioCoolDown = 3,
};

// The unit radio (registry context variable, made by the first voice event). The masks are shared
// by every unit: a pool plays each of its lines once before any repeats.
struct UnitRadio {
  std::int32_t state = kRadioIdle;
  std::uint64_t state_since_ms = 0;
  UnitSpeechEvent pending;
  std::uint16_t report_mask = 0;
  std::uint16_t engaged_mask = 0;
  std::uint16_t select_mask = 0;
  std::uint16_t acknowledge_mask = 0;
  std::uint16_t attack_mask = 0;
  std::uint16_t cannon_attack_mask = 0;
  std::uint16_t ending_mask = 0;
  std::uint16_t wipeout_mask = 0;
  std::uint16_t loss_mask = 0;
  std::uint16_t doubt_mask = 0;
  std::uint8_t chatter_countdown = 0;
  std::uint8_t skip_busy_check = 0;
  Entity caller = kNullEntity;
  std::int32_t speaker_group = -1;
  std::uint8_t cut = 0;
};

// A squad leader's report of an attack outside the view (component). Armed, it blocks further
// off-screen reports until the squad's alert timer runs out; the leader succession moves it.
struct SquadRadioReport {
  float seconds_left = 0.0f;
  std::uint8_t armed = 0;
  std::int32_t passes_left = 0;
};

// The computer announcer (registry context variable, made zeroed by the first announcement).
struct ComputerSpeechState {
  std::uint64_t lines = 0;
  std::uint64_t last_ms = 0;
  std::int32_t last_comp = 0;
  std::int32_t hold_ticks = 0;
  std::string sample;
  std::uint16_t losing_mask = 0;
};

}  // namespace vorn
