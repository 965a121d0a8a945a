#pragma once
// Plays one song on one emulated OPL3 chip: converts the XMI song to MIDI, keeps its note,
// controller, program and pitch-bend events timed in output frames, and while rendering turns them
// into register writes. One chip channel per sounding note; the song loops seamlessly one second
// after its end of track. Built and loaded on the main thread, rendered on the audio thread under
// the audio manager's lock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/music/opl3_chip.hpp"
#include "audio/music/opl_timbre_bank.hpp"

namespace vorn {

struct MusicEvent {
  std::uint64_t time = 0;  // output frames from the song start
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

class OplMusicPlayer {
 public:
  struct Voice {
    std::uint8_t allocated = 0;  // set on first use, never cleared
    std::uint8_t key_on = 0;
    std::int32_t channel = -1;
    std::int32_t key = 0;
    std::uint64_t allocation = 0;
    std::uint16_t fnum = 0;
    std::int32_t block = 0;
  };
  struct ChannelState {
    std::int32_t program = 0;
    std::int32_t volume = 100;
    std::int32_t expression = 127;
    std::int32_t pan = 64;
    std::int32_t pitch_bend = 8192;
  };

  // Plays with the global timbre bank unless given another (which must outlive the player).
  explicit OplMusicPlayer(const OplTimbreBank* bank = nullptr);

  // Converts and parses an XMI song and resets the chip for it. False without a loaded timbre bank
  // or without playable events; the player then stays not playing.
  bool load_song(const std::uint8_t* data, std::size_t length, int rate = kOplRate);
  // The same from a standard MIDI file (its first track only).
  bool load_midi(const std::uint8_t* data, std::size_t length, int rate = kOplRate);
  // Exactly `frames` interleaved left/right frames. Only while playing.
  void render(std::int16_t* out, std::size_t frames);
  void note_off(int channel, int key);

  bool playing() const { return playing_ != 0; }
  std::uint64_t song_length() const { return song_length_; }
  std::uint64_t position() const { return position_; }
  const std::vector<MusicEvent>& events() const { return events_; }
  const Voice& voice(int index) const { return voices_[index]; }
  const ChannelState& channel(int index) const { return channels_[index]; }
  Opl3Chip& chip() { return chip_; }

  // The frequency a note is played at: F-number and block for `note` with the 14-bit bend.
  static void note_frequency(int note, int pitch_bend, bool percussion, std::uint16_t& fnum, std::int32_t& block);

 private:
  void reset_voices();
  void dispatch(const MusicEvent& e);
  void note_on(int channel, int key, int velocity);
  void key_off_voice(int v);
  void write(std::uint16_t reg, std::uint8_t data) { opl3_write_buffered(chip_, reg, data); }

  Opl3Chip chip_{};
  Voice voices_[18];
  ChannelState channels_[16];
  std::uint64_t note_counter_ = 0;
  std::vector<MusicEvent> events_;
  std::uint64_t song_length_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t next_event_ = 0;
  std::int32_t sample_rate_ = kOplRate;
  std::uint8_t playing_ = 0;
  const OplTimbreBank* bank_ = nullptr;
};

}  // namespace vorn
