#pragma once
// PAC archives: packed member data, then a directory of 24-byte entries, the entry count and the
// magic "JMP2" at the very end. Members are LZSS-packed; their packed sizes are not stored but
// derived from the sorted member offsets.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr std::uint32_t kPacMagic = 0x32504D4A;  // "JMP2" read as a little-endian u32
inline constexpr std::size_t kPacEntrySize = 24;
inline constexpr std::size_t kPacNameSize = 16;
inline constexpr std::size_t kPacTrailerSize = 8;

struct PacEntry {
  std::string name;  // up to the first NUL; a 16-character name fills its field unterminated
  std::uint32_t offset = 0;
  std::uint32_t size = 0;  // unpacked size as stored
  std::uint32_t packed_size = 0;  // derived on opening
};

struct PacArchive {
  std::vector<std::uint8_t> bytes;  // the whole file
  std::vector<PacEntry> entries;  // in directory order
  bool valid = false;  // false when opening failed; the other fields are then empty
  std::string error;  // why opening failed, for the caller to log or show
};

// Opens an archive through a resource input stream; invalid (with `error` set) when the file can't
// be opened or read whole, is 7 bytes or fewer, lacks the magic, or its directory does not fit.
// Logs nothing.
PacArchive open_pac(const std::filesystem::path& path);
// The same over an open stream (read whole, from its start to its end).
PacArchive read_pac(std::istream& in);
// The same over the bytes of a whole file already in memory.
PacArchive parse_pac(std::vector<std::uint8_t> bytes);

// Decodes the first member whose name equals `name` exactly (case-sensitive). Empty when there is
// no such member or it points past the end of the file; short when its packed stream is.
std::vector<std::uint8_t> read_pac_member(const PacArchive& archive, std::string_view name);

// A process-wide cache keyed by the path text as given; null for an archive that is not valid. A
// failed open is remembered and never retried. Main thread only.
const PacArchive* open_pac_cached(const std::filesystem::path& path);

}  // namespace vorn
