/*
 * Turns a computer voice event into a loose file name and a COMP number, then plays it through the
 * speech_audio() table unless the previous announcement still holds. The number, not the file,
 * decides how long the next announcement has to wait. What lasts between calls sits in the
 * ComputerSpeechState of the registry context, whose line count tells whether there is a previous
 * announcement at all.
 */
#include "audio/speech/computer_voice.hpp"

#include <array>
#include <string>

#include "audio/speech/speech_audio.hpp"
#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_speech.hpp"
#include "ecs/registry.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

// Indexed by COMP number minus one: COMP10 holds 108 ticks, about 1.54 s, and COMP20 holds
// nothing.
constexpr std::array<std::uint8_t, 20> kHold = {57, 67, 63, 57, 71, 100, 61, 105, 68, 108,
                                                90, 86, 82, 81, 88, 67,  71, 77,  83, 0};

struct LosingWarning {
  const char* file;
  std::int32_t comp;
};

// COMP10 to COMP20 without 16, which is the fort alarm. The draw in computer_voice_event passes a
// literal 10 that has to match this table's length.
constexpr std::array<LosingWarning, 10> kLosingWarnings = {{
    {"comp_youre_losing_02.wav", 10},
    {"comp_youre_losing_03.wav", 11},
    {"comp_youre_losing_04.wav", 12},
    {"comp_youre_losing_05.wav", 13},
    {"comp_youre_losing_06.wav", 14},
    {"comp_youre_losing_07.wav", 15},
    {"comp_youre_losing_08.wav", 17},
    {"comp_youre_losing_09.wav", 18},
    {"comp_youre_losing_00.wav", 19},
    {"comp_youre_losing_01.wav", 20},
}};

const char* announcement_file(std::int32_t event) {
  switch (event) {
    case kComputerVehicleBuilt:
      return "comp_vehicle_manufactured.wav";
    case kComputerRobotsBuilt:
      return "comp_robot_manufactured.wav";
    case kComputerGunBuilt:
      return "comp_gun_manufactured.wav";
    case kComputerProductionStarted:
      return "comp_starting_manufacture.wav";
    case kComputerProductionCancelled:
      return "comp_manufacturing_canceled.wav";
    case kComputerTerritoryLost:
      return "comp_territory_lost.wav";
    case kComputerRadarTaken:
      return "comp_radar_activated.wav";
    case kComputerFortAttacked:
      return "comp_fort_under_attack.wav";
    default:
      return "";
  }
}

}  // namespace

std::int32_t computer_voice_hold(std::int32_t comp) { return comp >= 1 && comp <= 20 ? kHold[comp - 1] : 0; }

bool computer_voice_event(Registry& r, std::int32_t event, SpeechTime time) {
  ComputerSpeechState& state = r.ctx().emplace<ComputerSpeechState>();
  const std::uint64_t now = speech_time_ms(r, time);
  std::string file;
  // Other events carry their COMP number as their enum value; only a losing warning replaces it.
  std::int32_t comp = event;
  if (event == kComputerLosing) {
    // Drawn before the hold test, so a blocked warning still uses up its entry.
    const LosingWarning& warning =
        kLosingWarnings[speech_pool_pick(kLosingWarnings.size(), state.losing_mask, cosmetic_random_below(r, 10))];
    file = warning.file;
    comp = warning.comp;
  } else {
    file = announcement_file(event);
  }
  if (state.lines > 0) {
    // Rounds down, so a hold ends on a full tick: COMP09 (68 ticks) still blocks after 971 ms (67)
    // and lets go at 972 ms. A time at or before the last one counts as 0 ticks.
    const std::uint64_t ticks = now > state.last_ms ? (now - state.last_ms) * 70 / 1000 : 0;
    if (ticks < static_cast<std::uint64_t>(state.hold_ticks)) return false;
  }
  const SpeechAudio& audio = speech_audio();
  state.last_comp = comp;
  state.hold_ticks = computer_voice_hold(comp);
  state.last_ms = now;
  state.sample = file.empty() ? std::string() : audio.dos_sample_for_sound(file);
  state.lines += 1;
  if (!state.sample.empty() || !file.empty()) audio.play_announcement(state.sample, file);
  return true;
}

}  // namespace vorn
