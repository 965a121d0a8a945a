/*
 * Supplies the sine table, computed or read from an archive, through one process-wide cache. Each
 * request looks up the archive path first and rebuilds only when it differs from the cached path;
 * a rebuild starts from the computed values, then overwrites them if the archive member parses.
 */
#include "dos/tables/sincos_table.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "dos/files/pac_archive.hpp"

namespace vorn {
namespace {

struct SincosCache {
  bool built = false;
  std::filesystem::path archive;
  SincosTable table{};
  std::size_t builds = 0;
};

SincosCache& cache() {
  static SincosCache c;
  return c;
}

}  // namespace

SincosTable builtin_sincos_table() {
  SincosTable t{};
  for (std::size_t i = 0; i < kSincosEntries; ++i) {
    // Truncation goes toward zero, so the two half-turns mirror each other: entry 1 is 12.57 cut
    // to 12, entry 257 is -12.
    t[i] = static_cast<std::int16_t>(std::trunc(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 512.0) * 1024.0));
  }
  return t;
}

std::optional<SincosTable> parse_sincos_dat(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSincosEntries * 2) return std::nullopt;
  SincosTable t{};
  for (std::size_t i = 0; i < kSincosEntries; ++i) {
    // The cast restores the sign before the shift: bytes 7F FF give 1023, 80 00 give -1024.
    const auto v = static_cast<std::int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    t[i] = static_cast<std::int16_t>(v >> 5);
  }
  return t;
}

const SincosTable& dos_sincos_table() {
  SincosCache& c = cache();
  const std::filesystem::path archive =
      dos_find_first_of(dos_install_dir(), {"DMAIN.PAC", "MAIN.PAC", "WARDATA.PAC", "FWARDATA.PAC", "GWARDATA.PAC",
                                            "SWARDATA.PAC", "IWARDATA.PAC"});
  // The flag covers an empty path on the first call, which would otherwise match the cache's
  // initial path and return all zeros.
  if (c.built && c.archive == archive) return c.table;
  c.built = true;
  c.archive = archive;
  ++c.builds;
  c.table = builtin_sincos_table();
  const PacArchive pac = open_pac(archive);
  if (pac.valid) {
    const std::vector<std::uint8_t> bytes = read_pac_member(pac, "SINCOS.DAT");
    if (std::optional<SincosTable> loaded = parse_sincos_dat(bytes)) c.table = *loaded;
  }
  return c.table;
}

std::size_t dos_sincos_build_count() { return cache().builds; }

}  // namespace vorn
