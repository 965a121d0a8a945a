/*
 * Rewrites the events of an XMI song as a one-track MIDI file. xmi_to_midi finds the EVNT chunk,
 * walks it while adding up the delays, and collects events with absolute times, a note giving both
 * its strike and its release. Since releases are created ahead of their time, the list must be
 * sorted before the times can be written as differences. The two varlen functions serve both the
 * walk and the output.
 */
#include "audio/music/xmi_to_midi.hpp"

#include <algorithm>
#include <cstring>

namespace vorn {

namespace {

// Times are 64-bit: a 32-bit sum of a time and a long duration could wrap and put a note-off
// before its note-on.
struct TimedEvent {
  std::uint64_t time = 0;
  std::int32_t order = 1;  // 0 for note-offs made from durations: they sort first at a time
  // Keeps events equal in time and order in the sequence they were added, which std::sort alone
  // would not.
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> bytes;
};

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

// Seven bits per byte, the high group first: 0x81 0x48 is 1 * 128 + 72 = 200. On failure pos has
// already moved over the bytes read.
std::optional<std::uint64_t> read_midi_varlen(std::span<const std::uint8_t> bytes, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= bytes.size()) return std::nullopt;
    const std::uint8_t b = bytes[pos++];
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return value;
  }
  return std::nullopt;  // a fifth byte would be needed
}

void write_midi_varlen(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n > 1) out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}

std::vector<std::uint8_t> xmi_to_midi(const std::uint8_t* data, std::size_t length) {
  if (!data || length <= 7) return {};
  std::size_t start = 0, chunk_length = 0;
  bool found = false;
  if (std::memcmp(data, "EVNT", 4) == 0) {
    chunk_length = be32(data + 4);
    start = 8;
    found = true;
  } else {
    for (std::size_t at = 1; at + 8 <= length; ++at) {
      if (std::memcmp(data + at, "EVNT", 4) == 0) {
        chunk_length = be32(data + at + 4);
        start = at + 8;
        found = true;
        break;
      }
    }
  }
  if (!found) return {};
  // A chunk length that runs past the data is cut to what is there.
  const std::size_t end = start + std::min<std::size_t>(chunk_length, length - start);
  const std::span<const std::uint8_t> in(data, end);

  std::vector<TimedEvent> events;
  std::uint32_t sequence = 0;
  auto add = [&](std::uint64_t time, std::int32_t order, std::vector<std::uint8_t> bytes) {
    events.push_back(TimedEvent{time, order, sequence++, std::move(bytes)});
  };
  // 0x0A2C2B is 666,667. Being added first, it precedes the other events of order 1 at time 0.
  add(0, 1, {0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B});

  bool end_seen = false;
  std::uint64_t t = 0;
  std::size_t pos = start;
  while (pos < end) {
    const std::uint8_t v = in[pos];
    // Delay bytes add up: 0x7F followed by 0x05 is 132 ticks.
    if (v < 0x80) {
      t += v;
      ++pos;
      continue;
    }
    // p runs ahead through the event and pos follows once it is complete. A cut-off event ends the
    // walk, and what was collected before it is still written out.
    std::size_t p = pos + 1;
    if (v >= 0x90 && v <= 0x9F) {
      if (end - p < 2) break;
      const std::uint8_t key = in[p], velocity = in[p + 1];
      p += 2;
      const auto duration = read_midi_varlen(in, p);
      if (!duration) break;
      // A note at tick 10 with a duration of 20 is struck at 60 and released at 180.
      add(6 * t, 1, {v, key, velocity});
      add(6 * (t + *duration), 0, {static_cast<std::uint8_t>(0x80 | (v & 0x0F)), key, 0});
    } else if (v >= 0xC0 && v <= 0xDF) {
      if (end - p < 1) break;
      add(6 * t, 1, {v, in[p]});
      p += 1;
    } else if (v == 0xF0 || v == 0xF7) {
      const auto len = read_midi_varlen(in, p);
      if (!len || *len > end - p) break;
      std::vector<std::uint8_t> bytes{v};
      write_midi_varlen(bytes, *len);
      bytes.insert(bytes.end(), in.begin() + static_cast<std::ptrdiff_t>(p),
                   in.begin() + static_cast<std::ptrdiff_t>(p + *len));
      add(6 * t, 1, std::move(bytes));
      p += *len;
    } else if (v == 0xFF) {
      if (end - p < 1) break;
      const std::uint8_t type = in[p++];
      const auto len = read_midi_varlen(in, p);
      if (!len || *len > end - p) break;
      // The song's own tempos are dropped: its ticks run at a fixed rate, and a tempo event would
      // change the speed of the output.
      if (type != 0x51) {
        std::vector<std::uint8_t> bytes{0xFF, type};
        write_midi_varlen(bytes, *len);
        bytes.insert(bytes.end(), in.begin() + static_cast<std::ptrdiff_t>(p),
                     in.begin() + static_cast<std::ptrdiff_t>(p + *len));
        add(6 * t, 1, std::move(bytes));
      }
      p += *len;
      if (type == 0x2F) {
        end_seen = true;
        break;
      }
    } else {
      if (end - p < 2) break;
      add(6 * t, 1, {v, in[p], in[p + 1]});
      p += 2;
    }
    pos = p;
  }

  // Releases come first at a given time, so a key struck again just as its last note ends is
  // released before the new strike and not after it.
  std::sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.order != b.order) return a.order < b.order;
    return a.sequence < b.sequence;
  });
  std::vector<std::uint8_t> track;
  std::uint64_t previous = 0;
  // Releases later than the end-of-track event are written behind it; OplMusicPlayer::load_midi
  // reads on past the end to pick them up.
  for (const TimedEvent& e : events) {
    write_midi_varlen(track, e.time - previous);
    previous = e.time;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  if (!end_seen) track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

  std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  put_be32(out, static_cast<std::uint32_t>(track.size()));
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

}  // namespace vorn
