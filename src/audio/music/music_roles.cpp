/*
 * Picks a track by exact role name first and terrain prefix second, taking some answers from the
 * settings at the moment of the call.
 */
#include "audio/music/music_roles.hpp"

#include "core/config/settings.hpp"
#include "dos/files/install.hpp"

namespace vorn {

std::string music_track_for_role(std::string_view role, int edition) {
  if (role == "defeat") return "ALOSE";
  if (role == "victory") return "AWIN";
  if (role == "loading") return cfg::audio.music_loading;
  if (role == "AOPTIONS.MID") return cfg::audio.music_menu;
  if (role.starts_with("music_volcanic")) return cfg::audio.music_gameplay;
  // Only the full game has a track of its own for each terrain.
  if (edition == kDosInstallFull) {
    if (role.starts_with("music_desert")) return "AD1";
    if (role.starts_with("music_arctic")) return "AA1";
    if (role.starts_with("music_city")) return "AC1";
    if (role.starts_with("music_jungle")) return "AJ1";
  }
  // Must stay after the terrain tests, since it matches their roles too: "music_desert.ogg" gives
  // AD1 in the full game and lands here otherwise.
  if (role.starts_with("music_")) return cfg::audio.music_gameplay;
  return {};
}

}  // namespace vorn
