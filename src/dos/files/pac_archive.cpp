#include "dos/files/pac_archive.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <fmt/std.h>

#include "core/byte_reader.hpp"
#include "dos/files/lzss.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {

namespace {

PacArchive invalid(std::string error) {
  PacArchive archive;
  archive.error = std::move(error);
  return archive;
}

}  // namespace

PacArchive parse_pac(std::vector<std::uint8_t> bytes) {
  const std::uint64_t length = bytes.size();
  if (length < kPacTrailerSize) return invalid(fmt::format("file of {} bytes is too small", length));
  ByteReader reader(bytes);
  reader.seek(length - 4);
  const std::uint32_t magic = reader.u32().value_or(0);
  if (magic != kPacMagic) return invalid("no JMP2 trailer");
  reader.seek(length - 8);
  const std::uint64_t count = reader.u32().value_or(0);
  if (count * kPacEntrySize + kPacTrailerSize > length) {
    return invalid(fmt::format("directory of {} entries does not fit in {} bytes", count, length));
  }
  const std::uint64_t data_end = length - kPacTrailerSize - count * kPacEntrySize;

  PacArchive archive;
  archive.entries.reserve(count);
  reader.seek(data_end);
  std::vector<std::uint64_t> boundaries;
  boundaries.reserve(count + 1);
  for (std::uint64_t i = 0; i < count; ++i) {
    PacEntry entry;
    entry.name = reader.fixed_string(kPacNameSize).value_or("");
    entry.offset = reader.u32().value_or(0);
    entry.size = reader.u32().value_or(0);
    boundaries.push_back(entry.offset);
    archive.entries.push_back(std::move(entry));
  }
  if (reader.failed()) return invalid("directory cut short");

  // Packed sizes are not stored: a member runs to the next larger offset, the last one to the
  // directory. Members sharing an offset share a size.
  boundaries.push_back(data_end);
  std::sort(boundaries.begin(), boundaries.end());
  for (PacEntry& entry : archive.entries) {
    const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), std::uint64_t{entry.offset});
    const std::uint64_t packed = next == boundaries.end() ? 0 : *next - entry.offset;
    entry.packed_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(packed, std::numeric_limits<std::uint32_t>::max()));
  }
  archive.bytes = std::move(bytes);
  archive.valid = true;
  return archive;
}

PacArchive read_pac(std::istream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff end = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (end < 0) return invalid("cannot find the file size");
  if (end <= 7) return invalid(fmt::format("file of {} bytes is too small", end));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank or failed while being read is damaged, never padded with zeros.
  if (static_cast<std::uint64_t>(in.gcount()) != bytes.size()) {
    return invalid(fmt::format("short read ({} of {} bytes)", in.gcount(), bytes.size()));
  }
  return parse_pac(std::move(bytes));
}

PacArchive open_pac(const std::filesystem::path& path) {
  // Through the checked whole-file reader: a folder or a pipe in the archive's place is refused
  // instead of being sized as a huge file or read forever.
  if (!is_readable_file(path)) return invalid(fmt::format("cannot open {}", path));
  auto bytes = read_original_file(path);
  if (!bytes) return invalid(fmt::format("{}: cannot read the file", path));
  PacArchive archive = parse_pac(std::move(*bytes));
  if (!archive.valid) archive.error = fmt::format("{}: {}", path, archive.error);
  return archive;
}

std::vector<std::uint8_t> read_pac_member(const PacArchive& archive, std::string_view name) {
  for (const PacEntry& entry : archive.entries) {
    if (entry.name != name) continue;
    // Only the first member of a name counts, even when it points past the end.
    if (std::uint64_t{entry.offset} + entry.packed_size > archive.bytes.size()) return {};
    return lzss_decode(archive.bytes.data() + entry.offset, entry.packed_size, entry.size);
  }
  return {};
}

const PacArchive* open_pac_cached(const std::filesystem::path& path) {
  static std::map<std::string, std::optional<PacArchive>> cache;
  auto [it, inserted] = cache.try_emplace(path.native());
  if (inserted) {
    PacArchive archive = open_pac(path);
    if (archive.valid) it->second = std::move(archive);
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace vorn
