/*
 * Looks a kind up in the match's rows, then the built-in ones, rejecting negatives before the cast
 * makes them huge.
 */
#include "dos/tables/unit_frame_table.hpp"

namespace vorn {

std::vector<DosObjectKindRow> dos_unit_frame_table;

std::optional<DosObjectKindRow> dos_unit_frame_row(int kind) {
  if (kind < 0) return std::nullopt;
  if (static_cast<std::size_t>(kind) < dos_unit_frame_table.size()) {
    return dos_unit_frame_table[static_cast<std::size_t>(kind)];
  }
  return dos_builtin_object_kind(kind);
}

}  // namespace vorn
