#pragma once
// The write counts of a few storages, taken when something was worked out from their values: while
// the same storages show the same counts, nothing was added, removed or handed out for writing, so
// what was worked out still holds (as long as nobody writes through a reference taken earlier).
#include <array>
#include <cstddef>
#include <cstdint>

#include "ecs/storage.hpp"

namespace vorn {

template <std::size_t N>
struct StorageWrites {
  std::array<const StorageBase*, N> storages{};
  std::array<std::uint64_t, N> writes{};
  bool taken = false;

  // True when `now` are the storages last taken and none was written since.
  bool unchanged(const std::array<const StorageBase*, N>& now) const {
    if (!taken) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (storages[i] != now[i] || writes[i] != (now[i] != nullptr ? now[i]->write_count() : 0)) return false;
    }
    return true;
  }
  // The same for the storages last taken, without looking them up again: a registry drops its
  // storages only when it goes, so a record kept in its context may hold them. False when one of
  // them was not there then (it may be now).
  bool unchanged_as_taken() const {
    if (!taken) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (storages[i] == nullptr || writes[i] != storages[i]->write_count()) return false;
    }
    return true;
  }
  // Notes the current counts, once what depends on the values has been worked out again.
  void take(const std::array<const StorageBase*, N>& now) {
    for (std::size_t i = 0; i < N; ++i) {
      storages[i] = now[i];
      writes[i] = now[i] != nullptr ? now[i]->write_count() : 0;
    }
    taken = true;
  }
};

}  // namespace vorn
