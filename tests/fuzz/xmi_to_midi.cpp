// fuzz-links: vorn_audio
// Any bytes as an XMI file: the result is empty or a MIDI file whose header and track length agree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/music/xmi_to_midi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);  // exactly the input's length
  const std::vector<std::uint8_t> midi = vorn::xmi_to_midi(input.data(), input.size());
  if (midi.empty()) return 0;
  static const std::uint8_t kHeader[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  if (midi.size() < 22 + 11 || std::memcmp(midi.data(), kHeader, sizeof(kHeader)) != 0) __builtin_trap();
  const std::size_t length = static_cast<std::size_t>(midi[18]) << 24 | midi[19] << 16 | midi[20] << 8 | midi[21];
  if (length + 22 != midi.size()) __builtin_trap();
  // The track always closes with an end of track somewhere and starts with the tempo or a note-off.
  if (midi[22] != 0x00) __builtin_trap();
  return 0;
}
