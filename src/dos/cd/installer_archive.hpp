#pragma once
// The installer archive on the original CD: a directory of members, each stored as chunks that
// are either plain or packed with a bit-oriented LZ77 code whose matches never leave their chunk.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vorn {

struct InstallerEntry {
  std::string name;  // name and extension joined with "." (no dot for a blank extension)
  std::uint32_t dir_id = 0;
  std::uint32_t size = 0;   // unpacked bytes
  std::uint32_t start = 0;  // file offset of the first chunk
  std::uint32_t end = 0;    // file offset just past the member's data
};

struct InstallerArchive {
  std::vector<std::uint8_t> bytes;
  std::vector<InstallerEntry> entries;
};

// Takes the whole archive file; its bytes replace any earlier content.
Status read_installer_directory(InstallerArchive& archive, std::vector<std::uint8_t> bytes);
// Exactly `entry.size` bytes; error texts begin with the member's name.
Result<std::vector<std::uint8_t>> unpack_installer_file(const InstallerArchive& archive, const InstallerEntry& entry);

}  // namespace vorn
