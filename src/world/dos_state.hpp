#pragma once
// The parts of the World that mirror the original program's global state blocks.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dos/level/dos_map.hpp"

namespace vorn {

// The level's 96 state records (a record whose first value is 0 is unused); from byte 48 on each
// holds a 96-entry table over all records that the table rebuild fills (255 = none).
using DosStateRecords = std::array<DosStateRecord, kDosStateRecordCount>;

// Working state of the DOS pass's path-request service; the world only builds and destroys it.
struct DosWallSearch {
  struct Slot {
    std::vector<std::uint32_t> data;
    std::function<void()> callback;
  };

  std::int32_t step = 7;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  std::uint64_t token = 0;
  std::int32_t value_a = 0;
  std::int32_t value_b = 127;
  std::array<std::uint8_t, 16393> search{};
  std::array<std::optional<Slot>, 4> slots;
  std::vector<std::uint32_t> list;

  DosWallSearch() = default;
  DosWallSearch(const DosWallSearch&) = delete;
  DosWallSearch& operator=(const DosWallSearch&) = delete;
  // Engaged slots go last slot first.
  ~DosWallSearch() {
    for (std::size_t i = slots.size(); i-- > 0;) slots[i].reset();
  }
};

}  // namespace vorn
