#pragma once
// The object kind table of the running match (sprite, flags, attribute, second sprite per kind).
// The match set-up fills it from the full game's executable; rows past its end come from the
// built-in table. Vehicles and guns without configured art fall back to its sprites.
#include <cstdint>
#include <optional>
#include <vector>

#include "dos/level/exe_placement.hpp"

namespace vorn {

// The sprite index of a row that has no sprite.
inline constexpr std::int32_t kNoUnitFrameSprite = 1157;

extern std::vector<DosObjectKindRow> dos_unit_frame_table;

// Row k of the match's table, else the built-in row; none past both.
std::optional<DosObjectKindRow> dos_unit_frame_row(int kind);

}  // namespace vorn
