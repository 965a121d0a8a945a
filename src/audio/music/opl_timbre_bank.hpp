#pragma once
// The instruments of the DOS music driver, read from SAMPLE.OPL: 128 melodic timbres (MIDI
// programs, bank 0) and 128 percussion timbres (MIDI keys of channel 10, bank 127). One global bank
// serves every song; it is written only on the main thread while not loaded, and never changed
// once loaded, so the audio thread reads it without a lock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace vorn {

struct OplTimbre {
  // 0 present (bit 0); 1 note (percussion pitch); 2-6 modulator 0x20, 0x40, 0x60, 0x80, 0xE0;
  // 7 feedback and connection (0xC0); 8-12 carrier 0x20, 0x40, 0x60, 0x80, 0xE0.
  std::array<std::uint8_t, 13> bytes{};
  bool present() const { return bytes[0] & 1; }
};

struct OplTimbreBank {
  bool loaded = false;  // at least one melodic timbre was read
  // The file it was read from (empty when read from bytes): another install's songs need its own
  // instruments.
  std::filesystem::path source;
  std::array<OplTimbre, 128> melodic{};
  std::array<OplTimbre, 128> percussion{};
};

// The bank every player uses unless it is given another.
OplTimbreBank& opl_timbre_bank();

// Clears `bank`, then reads a SAMPLE.OPL held in memory. False for 5 bytes or fewer (silently) and
// when no melodic timbre was found; otherwise logs the counts and returns the loaded flag.
bool load_opl_timbre_bank(std::span<const std::uint8_t> bytes, OplTimbreBank& bank = opl_timbre_bank());
// The same from a file; a file that cannot be read logs a warning and gives false.
bool load_opl_timbre_bank(const std::filesystem::path& path, OplTimbreBank& bank = opl_timbre_bank());

}  // namespace vorn
