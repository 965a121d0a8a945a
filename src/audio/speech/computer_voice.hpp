#pragma once
// The computer voice of the player's base: production, territory, radar and fort announcements and
// the losing warnings, with COMP01..COMP20. Independent of the unit radio: played fire and forget,
// but one announcement blocks the next for the length of its sample.
#include <cstdint>

#include "audio/speech/speech_clock.hpp"

namespace vorn {

class Registry;

enum ComputerVoiceEvent : std::int32_t {
  kComputerLosing = 0,
  kComputerVehicleBuilt = 1,
  kComputerRobotsBuilt = 2,
  kComputerGunBuilt = 3,
  kComputerProductionStarted = 4,
  kComputerProductionCancelled = 5,
  kComputerTerritoryLost = 8,
  kComputerRadarTaken = 9,
  kComputerFortAttacked = 16,
};

// True when the announcement was accepted (also while muted), false while the previous one still
// holds. Callers pass the platform's millisecond counter, or −1 for the speech clock.
bool computer_voice_event(Registry& registry, std::int32_t event, SpeechTime time);

// DOS ticks COMP number c (1..20) blocks the next announcement; 0 for any other number.
std::int32_t computer_voice_hold(std::int32_t comp);

}  // namespace vorn
