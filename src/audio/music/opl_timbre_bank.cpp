/*
 * Fills an OplTimbreBank from the bytes of an instrument file, in which a table of 6-byte entries
 * gives the patch, bank and offset of each timbre. The path overload reads the file and hands its
 * bytes to the span overload, which clears the bank first and skips entries it has no slot for.
 */
#include "audio/music/opl_timbre_bank.hpp"

#include "core/byte_reader.hpp"
#include "core/log.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {

OplTimbreBank& opl_timbre_bank() {
  static OplTimbreBank bank;
  return bank;
}

bool load_opl_timbre_bank(std::span<const std::uint8_t> bytes, OplTimbreBank& bank) {
  bank = OplTimbreBank{};
  if (bytes.size() <= 5) return false;
  ByteReader header(bytes);
  header.seek(2);
  // The number of entries is derived from the first entry's offset, on the footing that its timbre
  // follows directly after the table: 1536 gives 256 entries.
  const std::uint32_t first_offset = header.u32().value_or(0);
  const std::uint64_t count = first_offset / 6;
  int melodic = 0, percussion = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    ByteReader entry(bytes);
    // An entry is read only while it lies wholly inside the file.
    if (!entry.seek(static_cast<std::size_t>(i * 6)) || !entry.has(6)) break;
    const std::uint8_t patch = *entry.u8();
    const std::uint8_t bank_number = *entry.u8();
    const std::uint32_t offset = *entry.u32();
    OplTimbre* slot = nullptr;
    if (patch < 128 && bank_number == 0) slot = &bank.melodic[patch];
    if (patch < 128 && bank_number == 127) slot = &bank.percussion[patch];
    if (!slot) continue;
    ByteReader timbre(bytes);
    if (!timbre.seek(offset) || !timbre.has(14)) continue;  // must end inside the file
    timbre.skip(2);  // the record's own size, not needed
    OplTimbre t;
    t.bytes[0] = 1;
    for (int k = 1; k < 13; ++k) t.bytes[k] = *timbre.u8();
    // Tested before the slot is overwritten, so a repeated entry is not counted twice.
    if (!slot->present()) (bank_number == 0 ? melodic : percussion) += 1;
    *slot = t;  // a later entry for the same slot wins
  }
  bank.loaded = melodic > 0;
  log(kLogInfo, "opl: SAMPLE.OPL loaded — {} melodic + {} percussion timbres", melodic, percussion);
  return bank.loaded;
}

bool load_opl_timbre_bank(const std::filesystem::path& path, OplTimbreBank& bank) {
  const auto bytes = read_original_file(path);
  if (!bytes) {
    bank = OplTimbreBank{};
    log(kLogWarning, "opl: SAMPLE.OPL not found ({})", path.string());
    return false;
  }
  const bool loaded = load_opl_timbre_bank(std::span<const std::uint8_t>(*bytes), bank);
  // Set after the load, because the load clears the whole bank, source included.
  bank.source = path;
  return loaded;
}

}  // namespace vorn
