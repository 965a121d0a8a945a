#pragma once
// The per-planet effects list (AUDIO/<letter>FX.LST, else DEMOFX.LST): effect number -> sample
// name, rate and volume.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn {

struct DosFxEntry {
  std::string name;  // empty: unused number
  std::int32_t rate = 11025;
  std::int32_t volume = 127;
};

struct DosFxList {
  std::array<DosFxEntry, 256> entries;
};

// Applies the lines of an effects list text to `list`.
void parse_fx_list(std::string_view text, DosFxList& list);

// `letter`: D desert, A arctic, C city, V volcanic, J jungle. Never fails.
DosFxList read_fx_list(const std::filesystem::path& install, char letter);

}  // namespace vorn
