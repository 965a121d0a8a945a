// fuzz-links: vorn_audio
// Any bytes as a MIDI file for the music player, then one second of rendering: no crash, no hang,
// no read past the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/music/opl_music_player.hpp"

namespace {

const vorn::OplTimbreBank& bank() {
  static const vorn::OplTimbreBank b = [] {
    vorn::OplTimbreBank out;
    out.loaded = true;
    for (int i = 0; i < 128; ++i) {
      // Every program and drum present, with registers that vary by slot.
      const auto v = static_cast<std::uint8_t>(i * 37 + 11);
      out.melodic[i].bytes = {1, v, static_cast<std::uint8_t>(v | 0xC0), 0x10, 0xF4, 0x24, v, v, 0x21, 0x00, 0xF2, 0x14, 3};
      out.percussion[i].bytes = {1, static_cast<std::uint8_t>(i), 0x00, 0x00, 0xF8, 0xF8, 0, 0x0E, 0, 0, 0xF6, 0xF6, 0};
    }
    return out;
  }();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  auto player = std::make_unique<vorn::OplMusicPlayer>(&bank());
  if (!player->load_midi(input.data(), input.size())) return 0;
  std::vector<std::int16_t> out(2 * 49716);
  player->render(out.data(), 49716);
  return 0;
}
