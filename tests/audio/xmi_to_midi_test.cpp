/*
 * Feeds small XMI songs to the converter and checks the standard MIDI bytes that come out. Most
 * tests build a song with `XmiBuilder`, convert it, and split the resulting track back into events
 * with absolute times, so expectations can be written as plain lists. The output has one track
 * with a fixed tempo, and source times are multiplied by six. The tests also pin down the order of
 * events at equal times, and what happens when the input is short, malformed or very long.
 */
#include "audio/music/xmi_to_midi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "fixtures/music_builders.hpp"

namespace vorn {
namespace {

using fixtures::XmiBuilder;
using Bytes = std::vector<std::uint8_t>;

// `time` counts output ticks from the start of the track, not from the previous event. `bytes`
// holds the whole event with its status byte and, for a meta event, its type and length.
struct TrackEvent {
  std::uint64_t time;
  Bytes bytes;
  bool operator==(const TrackEvent&) const = default;
};

Bytes convert(const Bytes& xmi) { return xmi_to_midi(xmi.data(), xmi.size()); }

// Splits the converter's single track back into timed events (it writes no running status).
std::vector<TrackEvent> track_events(const Bytes& midi) {
  EXPECT_GE(midi.size(), 22u);
  // The file header takes 14 bytes and the track header 8, so events begin at byte 22. The track
  // length is the big-endian number in the last four of those bytes.
  const std::uint32_t length = midi[18] << 24 | midi[19] << 16 | midi[20] << 8 | midi[21];
  EXPECT_EQ(length + 22, midi.size());
  const std::span<const std::uint8_t> in(midi);
  std::vector<TrackEvent> out;
  std::uint64_t t = 0;
  std::size_t pos = 22;
  while (pos < in.size()) {
    std::size_t p = pos;
    // Each delta byte carries seven bits, highest first, and a set top bit means another follows.
    // 0x84 0x58 gives 4 * 128 + 88 = 600.
    std::uint64_t delta = 0;
    while (in[p] & 0x80) delta = delta << 7 | (in[p++] & 0x7F);
    delta = delta << 7 | in[p++];
    t += delta;
    const std::uint8_t s = in[p];
    // Channel events have two data bytes, except 0xC0 to 0xDF with one. A meta event adds its
    // length byte to three fixed bytes, so the tempo event takes 3 + 3 = 6. The length is read as
    // a single byte, which holds up to 127.
    std::size_t n = 3;
    if (s >= 0xC0 && s <= 0xDF) n = 2;
    if (s == 0xFF) n = 3 + in[p + 2];
    out.push_back({t, Bytes(in.begin() + p, in.begin() + p + n)});
    pos = p + n;
  }
  return out;
}

// 0x0A2C2B is 666,667 microseconds per quarter note. With the header's 480 ticks per quarter that
// makes 720 ticks a second, so one source tick, worth six of these, lasts 1/120 second.
const Bytes kTempo = {0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B};
const Bytes kEnd = {0xFF, 0x2F, 0x00};

TEST(XmiToMidi, EmptyEventChunkGivesThe33ByteFile) {
  const Bytes midi = convert({'E', 'V', 'N', 'T', 0, 0, 0, 0});
  // 14 header bytes, 8 for the track header and 11 of track data make 33. The 11 are two zero
  // deltas, six bytes of tempo and three of end of track.
  const Bytes want = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 11,
                      0,   0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B, 0, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(midi, want);
}

TEST(XmiToMidi, TooShortOrWithoutEventsGivesNothing) {
  // Seven bytes cannot hold a chunk name and its four-byte size. The second input is long enough
  // but has no event chunk in it.
  EXPECT_TRUE(convert({'E', 'V', 'N', 'T', 0, 0, 0}).empty());
  EXPECT_TRUE(convert(Bytes(64, 0x41)).empty());
  EXPECT_TRUE(xmi_to_midi(nullptr, 0).empty());
}

TEST(XmiToMidi, ZeroDurationNoteOffIsWrittenFirst) {
  XmiBuilder song;
  song.note(0, 2, 60, 100, 0);
  const auto events = track_events(convert(song.evnt_chunk()));
  // The release comes before its own note and even before the tempo. The song has no end event, so
  // the converter adds one.
  const std::vector<TrackEvent> want = {{0, {0x82, 60, 0}}, {0, kTempo}, {0, {0x92, 60, 100}}, {0, kEnd}};
  EXPECT_EQ(events, want);
}

TEST(XmiToMidi, SameTimeNotesKeepTheirOrderAndTimesScaleBySix) {
  XmiBuilder song;
  song.note(10, 0, 64, 90, 5).note(10, 0, 60, 80, 5).program(10, 1, 7).end_of_track(20);
  const auto events = track_events(convert(song.evnt_chunk()));
  // The notes start at 10 * 6 = 60 and end at 15 * 6 = 90. Note 64 stays ahead of 60 in both
  // places, so events at equal times are not sorted by pitch.
  const std::vector<TrackEvent> want = {{0, kTempo},          {60, {0x90, 64, 90}}, {60, {0x90, 60, 80}},
                                        {60, {0xC1, 7}},      {90, {0x80, 64, 0}},  {90, {0x80, 60, 0}},
                                        {120, kEnd}};
  EXPECT_EQ(events, want);
}

TEST(XmiToMidi, XmiTempoIsDroppedForTheSingleTempo) {
  XmiBuilder song;
  song.tempo(0, 500000).note(4, 0, 60, 100, 2).tempo(5, 250000).end_of_track(8);
  int tempos = 0;
  for (const auto& e : track_events(convert(song.evnt_chunk()))) {
    if (e.bytes.size() > 1 && e.bytes[0] == 0xFF && e.bytes[1] == 0x51) {
      ++tempos;
      EXPECT_EQ(e.bytes, kTempo);
    }
  }
  EXPECT_EQ(tempos, 1);
}

TEST(XmiToMidi, NoteRunningPastTheEndIsReleasedAfterTheEndOfTrack) {
  XmiBuilder song;
  song.note(0, 0, 60, 100, 100).end_of_track(10);
  const auto events = track_events(convert(song.evnt_chunk()));
  // The end stays at 10 * 6 = 60 although the release falls due at 600, so the last event in the
  // track is not always the end marker.
  const std::vector<TrackEvent> want = {{0, kTempo}, {0, {0x90, 60, 100}}, {60, kEnd}, {600, {0x80, 60, 0}}};
  EXPECT_EQ(events, want);
}

TEST(XmiToMidi, ConvertsTheFirstSongOfAContainer) {
  XmiBuilder song;
  song.program(0, 3, 9).note(1, 3, 50, 70, 1).end_of_track(3);
  const auto whole = track_events(convert(song.file(3)));
  const auto alone = track_events(convert(song.evnt_chunk()));
  EXPECT_EQ(whole, alone);
  EXPECT_EQ(whole[1], (TrackEvent{0, {0xC3, 9}}));
}

TEST(XmiToMidi, LongDurationsDoNotWrap) {
  XmiBuilder song;
  song.raw(0, {0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F});  // the longest 4-byte duration
  const auto events = track_events(convert(song.evnt_chunk()));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].bytes, (Bytes{0x90, 60, 100}));
  // Seven bits from each of four bytes give 0x0FFFFFFF, and six times that is 1,610,612,730. This
  // no longer fits a four-byte delta, so the track needs a fifth byte, which the reader's loop
  // accepts.
  EXPECT_EQ(events[2].time, 6ull * 0x0FFFFFFF);
  EXPECT_EQ(events[2].bytes, (Bytes{0x80, 60, 0}));
}

// Each input ends the walk at its bad event; what came before it stays.
TEST(XmiToMidi, MalformedEventsEndTheWalk) {
  const std::vector<Bytes> bad = {
      {0x90, 60, 100, 0x81, 0x81, 0x81, 0x81, 0x01},  // a duration of five bytes
      {0x90, 60, 100, 0x81},                          // a duration cut short
      {0x90, 60},                                     // data missing
      {0xFF, 0x01, 0x05, 'a'},                        // meta text longer than the chunk
      {0xF0, 0x83},                                   // sysex length cut short
      {0xB0, 7},
  };
  for (const Bytes& tail : bad) {
    XmiBuilder song;
    song.program(0, 0, 5).raw(1, tail);
    const auto events = track_events(convert(song.evnt_chunk()));
    // What remains is the tempo, the program change and an added end. A note whose duration cannot
    // be read is dropped whole, even if its pitch and velocity are complete.
    const std::vector<TrackEvent> want = {{0, kTempo}, {0, {0xC0, 5}}, {6, kEnd}};
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], want[1]);
    EXPECT_EQ(events.back().bytes, kEnd);
  }
}

TEST(XmiToMidi, SysexAndMetaAreCopiedWithTheirLengths) {
  XmiBuilder song;
  song.sysex(0, {1, 2, 3}).raw(0, {0xFF, 0x01, 0x02, 'h', 'i'}).end_of_track(1);
  // The reader above knows no sysex; look at the raw bytes.
  const Bytes midi = convert(song.evnt_chunk());
  // Each event is listed with its zero delta in front, so the search also proves that the two
  // follow each other directly.
  const Bytes sysex = {0x00, 0xF0, 0x03, 1, 2, 3, 0x00, 0xFF, 0x01, 0x02, 'h', 'i'};
  EXPECT_NE(std::search(midi.begin(), midi.end(), sysex.begin(), sysex.end()), midi.end());
}

}  // namespace
}  // namespace vorn
