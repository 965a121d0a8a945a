/*
 * Parses the first track of a MIDI file into events timed in output frames, then plays them by
 * alternating between rendering and register writes. load_song converts XMI data and hands it to
 * load_midi, which builds events_, resets the chip and the voice table, and sets playing_ last.
 * render makes samples up to the next event's time and dispatch applies the event. Notes and pitch
 * bends change the 18 entries of voices_ together with the chip registers they mirror. A load must
 * have succeeded before render is called.
 */
#include "audio/music/opl_music_player.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "audio/music/xmi_to_midi.hpp"

namespace vorn {

namespace {

// Register offset of each channel's modulator inside a bank of nine channels; its carrier sits 3
// higher. Channel 3 has the offsets 8 and 11.
constexpr std::uint8_t kOperatorOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr int kPercussionChannel = 9;
// Past this a song would last longer than anyone listens, and the frame count could overflow.
constexpr double kLongestSong = 4.0e15;

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

OplMusicPlayer::OplMusicPlayer(const OplTimbreBank* bank) : bank_(bank ? bank : &opl_timbre_bank()) {}

void OplMusicPlayer::reset_voices() {
  for (Voice& v : voices_) v = Voice{};
  for (ChannelState& c : channels_) c = ChannelState{};
  note_counter_ = 0;
}

bool OplMusicPlayer::load_song(const std::uint8_t* data, std::size_t length, int rate) {
  playing_ = 0;
  if (!bank_->loaded || rate <= 0) return false;
  const std::vector<std::uint8_t> midi = xmi_to_midi(data, length);
  return load_midi(midi.data(), midi.size(), rate);
}

bool OplMusicPlayer::load_midi(const std::uint8_t* bytes, std::size_t size, int rate) {
  playing_ = 0;
  if (!bank_->loaded || rate <= 0) return false;
  const std::span<const std::uint8_t> midi(bytes, size);
  if (midi.size() < 22 || std::memcmp(bytes, "MThd", 4) != 0) return false;
  // Kept in 64 bits, so that a huge header length cannot wrap and pass the bounds test.
  const std::uint64_t track_at = 8 + static_cast<std::uint64_t>(be32(midi.data() + 4));
  if (track_at + 8 > midi.size() || std::memcmp(midi.data() + track_at, "MTrk", 4) != 0) return false;
  int division = midi[12] << 8 | midi[13];
  if (division == 0) division = 1;
  const std::uint64_t track_start = track_at + 8;
  const std::uint64_t track_end = std::min<std::uint64_t>(track_start + be32(midi.data() + track_at + 4), midi.size());
  const std::span<const std::uint8_t> track(midi.data(), static_cast<std::size_t>(track_end));

  events_.clear();
  double tempo = 500000.0;
  double t = 0.0;
  double end_of_track = -1.0;
  std::uint64_t length_frames = 0;
  std::uint8_t status = 0;
  std::size_t pos = static_cast<std::size_t>(track_start);
  while (pos < track.size()) {
    const auto delta = read_midi_varlen(track, pos);
    if (!delta) break;
    // Microseconds per quarter note become frames per tick. At 666,667 µs, 49716 Hz and a division
    // of 480, 6 ticks come to about 414.3 frames, which is 1/120 s. The sum stays fractional and
    // only the event time is floored, so rounding does not build up over the song.
    t += tempo / 1000000.0 * rate / division * static_cast<double>(*delta);
    if (!(t < kLongestSong)) break;
    if (pos >= track.size()) break;
    if (track[pos] & 0x80) {
      status = track[pos++];
    } else if (status == 0) {
      break;  // a data byte before any status
    }
    const std::uint64_t when = static_cast<std::uint64_t>(std::floor(t));
    // Past the end of track only note-offs count: notes whose duration ran over the end are
    // released where they were meant to be, when that falls before the restart.
    const bool after_end = end_of_track >= 0.0;
    auto keep = [&](std::uint8_t d1, std::uint8_t d2) {
      const bool is_off = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && d2 == 0);
      if (after_end && (!is_off || when >= length_frames)) return;
      events_.push_back(MusicEvent{when, status, d1, d2});
    };
    const std::uint8_t kind = status & 0xF0;
    if (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0 || kind == 0xA0) {
      if (track.size() - pos < 2) break;
      const std::uint8_t d1 = track[pos], d2 = track[pos + 1];
      pos += 2;
      if (kind != 0xA0) keep(d1, d2);
    } else if (kind == 0xC0 || kind == 0xD0) {
      if (track.size() - pos < 1) break;
      const std::uint8_t d1 = track[pos++];
      if (kind == 0xC0) keep(d1, 0);
    } else if (status == 0xF0 || status == 0xF7) {
      const auto len = read_midi_varlen(track, pos);
      if (!len || *len > track.size() - pos) break;
      pos += static_cast<std::size_t>(*len);
    } else if (status == 0xFF) {
      if (pos >= track.size()) break;
      const std::uint8_t type = track[pos++];
      const auto len = read_midi_varlen(track, pos);
      if (!len || *len > track.size() - pos) break;
      // Tempo changes past the end are ignored, so late note-offs keep the tempo in force at the
      // end.
      if (type == 0x51 && *len == 3 && !after_end) {
        tempo = track[pos] << 16 | track[pos + 1] << 8 | track[pos + 2];
      }
      pos += static_cast<std::size_t>(*len);
      if (type == 0x2F && !after_end) {
        end_of_track = t;
        // The added second also keeps the length above zero, which render needs: each pass through
        // the song then makes frames and its loop comes to an end.
        length_frames = static_cast<std::uint64_t>(std::floor(t)) + static_cast<std::uint64_t>(rate);
      }
    } else {
      if (pos >= track.size()) break;
      ++pos;  // 0xF1..0xFE: one byte
    }
  }
  if (events_.empty()) return false;
  if (end_of_track < 0.0) length_frames = static_cast<std::uint64_t>(std::floor(t)) + static_cast<std::uint64_t>(rate);

  sample_rate_ = rate;
  song_length_ = length_frames;
  position_ = 0;
  next_event_ = 0;
  opl3_chip_reset(chip_, rate);
  reset_voices();
  write(0x105, 1);
  write(0x104, 0);
  write(0x008, 0);
  playing_ = 1;
  return true;
}

void OplMusicPlayer::render(std::int16_t* out, std::size_t frames) {
  std::size_t i = 0;
  while (i < frames) {
    const std::uint64_t y = next_event_ < events_.size() ? events_[next_event_].time : song_length_;
    // An event already due gives 0, so events of one time are dispatched one after another with no
    // frames between them.
    const std::uint64_t wait = y > position_ ? y - position_ : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(wait, frames - i));
    opl3_render(chip_, out + 2 * i, n);
    position_ += n;
    i += n;
    if (position_ < y) continue;
    // The restart resets neither the chip nor channels_, so programs, volumes and bends carry over
    // into the next pass.
    if (next_event_ >= events_.size()) {
      for (int v = 0; v < 18; ++v) {
        if (voices_[v].key_on) key_off_voice(v);
      }
      position_ = 0;
      next_event_ = 0;
      continue;
    }
    dispatch(events_[next_event_]);
    ++next_event_;
  }
}

void OplMusicPlayer::dispatch(const MusicEvent& e) {
  const int c = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80: note_off(c, e.data1); break;
    case 0x90:
      if (e.data2 == 0) note_off(c, e.data1);
      else note_on(c, e.data1, e.data2);
      break;
    case 0xB0:
      if (e.data1 == 7) channels_[c].volume = e.data2;
      else if (e.data1 == 10) channels_[c].pan = e.data2;
      else if (e.data1 == 11) channels_[c].expression = e.data2;
      else if (e.data1 == 120 || e.data1 == 123) {
        for (int v = 0; v < 18; ++v) {
          if (voices_[v].key_on) key_off_voice(v);
        }
      }
      break;
    case 0xC0: channels_[c].program = e.data1; break;
    case 0xE0:
      // Two 7-bit halves, the low one first: 0 and 64 give 8192, the centre. The value is kept for
      // later notes of the channel too.
      channels_[c].pitch_bend = e.data2 * 128 + e.data1;
      if (c == kPercussionChannel) break;
      for (int v = 0; v < 18; ++v) {
        Voice& voice = voices_[v];
        if (!voice.allocated || !voice.key_on || voice.channel != c) continue;
        note_frequency(voice.key, channels_[c].pitch_bend, false, voice.fnum, voice.block);
        const std::uint16_t base = v < 9 ? 0x000 : 0x100;
        const int ch = v % 9;
        write(static_cast<std::uint16_t>(base + 0xA0 + ch), voice.fnum & 0xFF);
        // The key-on bit 0x20 stays set, so the note goes on sounding at its new pitch.
        write(static_cast<std::uint16_t>(base + 0xB0 + ch),
              static_cast<std::uint8_t>(0x20 | voice.block * 4 | voice.fnum >> 8));
      }
      break;
    default: break;
  }
}

void OplMusicPlayer::note_frequency(int note, int pitch_bend, bool percussion, std::uint16_t& fnum,
                                    std::int32_t& block) {
  const double bend = percussion ? 0.0 : (pitch_bend - 8192) / 4096.0;
  // Note 69 without bend is 440 Hz and gives g = 9280.18; four halvings bring it to 580.01, so
  // fnum is 580 and block 4. At block 7 g can still exceed 1023, and the clamp below then holds
  // the pitch at the top, about 6208 Hz.
  double g = std::exp2((bend + note - 69) / 12.0) * 440.0 * 1048576.0 / 49716.0;
  block = 0;
  while (g > 1023.0 && block < 7) {
    g /= 2.0;
    ++block;
  }
  fnum = static_cast<std::uint16_t>(std::clamp(std::lround(g), 0L, 1023L));
}

void OplMusicPlayer::note_on(int c, int key, int velocity) {
  const bool percussion = c == kPercussionChannel;
  const OplTimbre& timbre = percussion ? bank_->percussion[key & 0x7F] : bank_->melodic[channels_[c].program & 0x7F];
  if (!timbre.present()) return;
  const auto& t = timbre.bytes;
  const int note = percussion ? t[1] : key;

  // A voice never used comes first, then one already released. Only when all 18 are sounding is
  // the one with the oldest note taken over, found by its smallest allocation number.
  int v = -1;
  for (int i = 0; i < 18 && v < 0; ++i) {
    if (!voices_[i].allocated) v = i;
  }
  for (int i = 0; i < 18 && v < 0; ++i) {
    if (!voices_[i].key_on) v = i;
  }
  if (v < 0) {
    v = 0;
    for (int i = 1; i < 18; ++i) {
      if (voices_[i].allocation < voices_[v].allocation) v = i;
    }
  }
  Voice& voice = voices_[v];
  voice.allocated = 1;
  voice.key_on = 1;
  voice.channel = c;
  // The key as played, not the pitch from a percussion timbre, because note_off looks the voice up
  // by it.
  voice.key = key;
  voice.allocation = ++note_counter_;
  note_frequency(note, channels_[c].pitch_bend, percussion, voice.fnum, voice.block);

  // Each halving of the amplitude costs 8 steps of attenuation. Velocity and expression 127 with
  // volume 100 give a = 0.787, hence level 3; a carrier level of 16 in the timbre then becomes 19.
  // Zero is handled apart because its logarithm is infinite.
  const double a = (velocity / 127.0) * (channels_[c].volume / 127.0) * (channels_[c].expression / 127.0);
  const int level = a <= 0.0 ? 63 : static_cast<int>(std::clamp(std::lround(-8.0 * std::log2(a)), 0L, 63L));

  const std::uint16_t base = v < 9 ? 0x000 : 0x100;
  const int ch = v % 9;
  const int m = kOperatorOffset[ch], k = m + 3;
  auto reg = [&](int r) { return static_cast<std::uint16_t>(base + r); };
  write(reg(0x20 + m), t[2]);
  write(reg(0x40 + m), t[3]);
  write(reg(0x60 + m), t[4]);
  write(reg(0x80 + m), t[5]);
  write(reg(0xE0 + m), t[6] & 7);
  write(reg(0x20 + k), t[8]);
  write(reg(0x60 + k), t[10]);
  write(reg(0x80 + k), t[11]);
  write(reg(0xE0 + k), t[12] & 7);
  write(reg(0xC0 + ch), static_cast<std::uint8_t>((t[7] & 0x0F) | 0x30));
  // The top two bits are key scaling, not level, so they are split off before the sum and put back
  // after it.
  write(reg(0x40 + k), static_cast<std::uint8_t>(std::min(level + (t[9] & 0x3F), 63) | (t[9] & 0xC0)));
  // With the connection bit set both operators are heard, so both must follow the volume.
  // Otherwise the modulator shapes the tone and keeps the level its timbre gives.
  if (t[7] & 1) write(reg(0x40 + m), static_cast<std::uint8_t>(std::min(level + (t[3] & 0x3F), 63) | (t[3] & 0xC0)));
  write(reg(0xA0 + ch), voice.fnum & 0xFF);
  // Key-on goes last, once the timbre and the low pitch bits are in place. An fnum of 580 with
  // block 4 gives 0x44 in 0xA0 and 0x32 here.
  write(reg(0xB0 + ch), static_cast<std::uint8_t>(0x20 | voice.block * 4 | voice.fnum >> 8));
}

// Writes the pitch again without the key-on bit, so the release fades at the note's own frequency.
// The voice stays allocated and note_on may take it at once.
void OplMusicPlayer::key_off_voice(int v) {
  Voice& voice = voices_[v];
  voice.key_on = 0;
  const std::uint16_t base = v < 9 ? 0x000 : 0x100;
  const int ch = v % 9;
  write(static_cast<std::uint16_t>(base + 0xA0 + ch), voice.fnum & 0xFF);
  write(static_cast<std::uint16_t>(base + 0xB0 + ch), static_cast<std::uint8_t>(voice.block * 4 | voice.fnum >> 8));
}

void OplMusicPlayer::note_off(int c, int key) {
  for (int v = 0; v < 18; ++v) {
    const Voice& voice = voices_[v];
    if (voice.allocated && voice.key_on && voice.channel == c && voice.key == key) {
      key_off_voice(v);
      // One note-off ends one voice: a key struck twice holds two voices and needs two.
      return;
    }
  }
}

}  // namespace vorn
