#pragma once
// The DOS sine table: 640 entries, entry i the sine of i/512 of a turn scaled by 1024; the last 128
// repeat the first quarter so the cosine of angle i is entry i + 128.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vorn {

inline constexpr std::size_t kSincosEntries = 640;
using SincosTable = std::array<std::int16_t, kSincosEntries>;

// trunc(sin(2 pi i / 512) x 1024).
SincosTable builtin_sincos_table();
// SINCOS.DAT: exactly 1280 bytes of big-endian i16, each shifted right by 5; none for other sizes.
std::optional<SincosTable> parse_sincos_dat(std::span<const std::uint8_t> bytes);
// The table for the current install, built on first use and again when the install's archive
// changes; the built-in values when no archive holds a usable SINCOS.DAT. Main thread only.
const SincosTable& dos_sincos_table();
// How many times the table has been built in this process (for tests of the caching).
std::size_t dos_sincos_build_count();

}  // namespace vorn
