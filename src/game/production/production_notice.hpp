#pragma once
// The HUD's production notice: what the last finished robot squad, vehicle or gun of the local team
// was, for the HUD to show while its display time runs down. The HUD owns the record and publishes it
// here when it loads; without one nothing is noticed. The production pass writes it.
#include <cstdint>

namespace vorn {

struct HudProductionNotice {
  std::int32_t display_time = 0;  // counted down by the HUD
  std::int32_t kind = 0;          // 0 robot squad, 1 vehicle, 2 gun
  std::int32_t producer = -1;     // entity value of the factory or fort
  std::int32_t group = -1;        // the squad's DOS group number, -1 none
  std::uint64_t changes = 0;      // raised by every notice taken
};

// A new notice replaces the shown one only once the display time has fallen this far.
inline constexpr std::int32_t kNoticeReplaceAt = 135;
inline constexpr std::int32_t kNoticeDisplayTime = 221;

// The published record, null while no HUD has published one.
HudProductionNotice* hud_production_notice();
// Publishes (or with null withdraws) the HUD's record; not owned.
void set_hud_production_notice(HudProductionNotice* notice);

}  // namespace vorn
