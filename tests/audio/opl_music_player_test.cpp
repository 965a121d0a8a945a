/*
 * Drives a music player that turns XMI or MIDI songs and a timbre bank into register writes on an
 * emulated OPL3 chip and stereo frames at 49716 per second. A test builds bank and song in memory,
 * loads the bank first because a song is refused without it, then renders forward and inspects
 * voices, position, samples or the writes reported through the chip's observer. XMI songs are
 * timed in ticks of 1/120 second, so tick t falls near frame t * 49716 / 120. Two tests replay
 * recorded writes, through a reference chip or a text log, and expect identical frames.
 */
#include "audio/music/opl_music_player.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/music/opl3_write_log.hpp"
#include "fixtures/music_builders.hpp"
#include "fixtures/opl3_oracle.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::OplBankEntry;
using fixtures::XmiBuilder;
using Bytes = std::vector<std::uint8_t>;

// A carrier-only sine: the modulator is silent, so the output is a clean sine at the note.
std::array<std::uint8_t, 12> sine_timbre(std::uint8_t note = 0) {
  // Byte 0 is the note a percussion key sounds at; bytes 1 to 5 go to the modulator, 6 to feedback
  // and connection, 7 to 11 to the carrier. The modulator's level byte 0x3F is full attenuation,
  // the carrier's 0x00 is none, and 0x21 sustains the tone at one times the note's frequency.
  return {note, 0x21, 0x3F, 0xF0, 0x0F, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x0F, 0x00};
}

// Goes through the real file format rather than filling the bank directly. A failed load is
// recorded but does not stop the caller, which then gets an unloaded bank.
OplTimbreBank bank_of(const std::vector<OplBankEntry>& entries) {
  OplTimbreBank bank;
  const Bytes file = fixtures::sample_opl(entries);
  EXPECT_TRUE(load_opl_timbre_bank(std::span<const std::uint8_t>(file), bank));
  return bank;
}

// Gives each melodic program the same sine, so tests need no program change. Bank 127 marks
// percussion: key 38 sounds at note 81, far enough from 38 to show which of the two was used.
OplTimbreBank sine_bank() {
  std::vector<OplBankEntry> entries;
  for (int p = 0; p < 128; ++p) entries.push_back({static_cast<std::uint8_t>(p), 0, sine_timbre()});
  entries.push_back({38, 127, sine_timbre(81)});
  return bank_of(entries);
}

// Keeps register and data in the order they reach the chip and drops the sample number. The
// callback is static and gets its object through the untyped pointer, so observer_user must point
// at a live Writes while rendering.
struct Writes {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> list;
  static void observe(void* self, std::uint64_t, std::uint16_t reg, std::uint8_t data) {
    static_cast<Writes*>(self)->list.push_back({reg, data});
  }
};

// The song bytes need not outlive this call, as several tests pass a temporary and render
// afterwards. The bank goes in by address, so callers keep it in a local declared before the
// player.
std::unique_ptr<OplMusicPlayer> player_for(const OplTimbreBank& bank, const Bytes& xmi) {
  auto p = std::make_unique<OplMusicPlayer>(&bank);
  EXPECT_TRUE(p->load_song(xmi.data(), xmi.size()));
  return p;
}

// Continues from the player's current position, so successive calls play one unbroken stretch. A
// frame is a left and a right sample, hence twice as many values as frames.
std::vector<std::int16_t> render(OplMusicPlayer& p, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2);
  p.render(out.data(), frames);
  return out;
}

TEST(OplTimbreBankLoad, ReadsTheDirectoryAsTheFileGivesIt) {
  auto timbre = [](std::uint8_t mark) {
    auto t = sine_timbre();
    t[11] = mark;
    return t;
  };
  test::LogCapture log;
  // Of seven entries four survive: the second program 0 replaces the first, program 128 is out of
  // range and bank 1 is neither melodic nor percussion. The log therefore counts distinct timbres,
  // 2 and 2. The mark at index 11 is read back at bytes[12] because the stored record has one more
  // byte in front.
  const Bytes file = fixtures::sample_opl({{0, 0, timbre(1)},
                                           {127, 0, timbre(2)},
                                           {35, 127, timbre(3)},
                                           {0, 0, timbre(4)},  // overwrites the first
                                           {128, 0, timbre(5)},
                                           {3, 1, timbre(6)},
                                           {127, 127, timbre(7)}});
  OplTimbreBank bank;
  ASSERT_TRUE(load_opl_timbre_bank(std::span<const std::uint8_t>(file), bank));
  EXPECT_TRUE(bank.loaded);
  EXPECT_EQ(bank.melodic[0].bytes[12], 4);
  EXPECT_EQ(bank.melodic[127].bytes[12], 2);
  EXPECT_EQ(bank.percussion[35].bytes[12], 3);
  EXPECT_EQ(bank.percussion[127].bytes[12], 7);
  EXPECT_FALSE(bank.melodic[3].present());
  EXPECT_THAT(log.texts(), testing::Contains("opl: SAMPLE.OPL loaded — 2 melodic + 2 percussion timbres"));

  // The count comes from the first timbre offset: a smaller one hides later entries.
  Bytes shorter = file;
  shorter[2] = 12;  // two entries
  shorter[3] = shorter[4] = shorter[5] = 0;
  // Reuses the bank that already held percussion 35, so its absence also shows that a load clears
  // what was there before.
  ASSERT_TRUE(load_opl_timbre_bank(std::span<const std::uint8_t>(shorter), bank));
  EXPECT_FALSE(bank.percussion[35].present());  // the first entry's timbre now starts in the directory

  // A timbre that does not end inside the file is skipped; entries past the end are not read.
  Bytes cut(file.begin(), file.end() - 1);
  ASSERT_TRUE(load_opl_timbre_bank(std::span<const std::uint8_t>(cut), bank));
  EXPECT_FALSE(bank.percussion[127].present());
  EXPECT_TRUE(bank.melodic[127].present());
  // Nine bytes hold one six-byte directory entry and half of another, with no timbre data behind
  // them, so nothing can be loaded.
  Bytes directory_only(file.begin(), file.begin() + 9);
  EXPECT_FALSE(load_opl_timbre_bank(std::span<const std::uint8_t>(directory_only), bank));
}

TEST(OplTimbreBankLoad, TinyOrMissingFilesLeaveTheBankUnloaded) {
  // Starts from a loaded bank to show that a failed load empties it. The log capture begins after
  // this line, since a successful load logs a message that would spoil the empty-log check.
  OplTimbreBank bank = sine_bank();
  test::LogCapture log;
  const Bytes five = {0, 0, 6, 0, 0, 0};
  EXPECT_FALSE(load_opl_timbre_bank(std::span<const std::uint8_t>(five.data(), 5), bank));
  EXPECT_FALSE(bank.loaded);
  EXPECT_FALSE(bank.melodic[0].present());
  EXPECT_TRUE(log.texts().empty());
  test::TempDir dir;
  EXPECT_FALSE(load_opl_timbre_bank(dir.path() / "SAMPLE.OPL", bank));
  EXPECT_THAT(log.texts(), testing::ElementsAre("opl: SAMPLE.OPL not found (" + (dir.path() / "SAMPLE.OPL").string() + ")"));
}

TEST(OplMusicPlayer, NeedsABankAndEvents) {
  OplTimbreBank empty;
  const Bytes song = XmiBuilder().note(0, 0, 60, 100, 10).end_of_track(20).file();
  OplMusicPlayer without(&empty);
  EXPECT_FALSE(without.load_song(song.data(), song.size()));
  EXPECT_FALSE(without.playing());
  const OplTimbreBank bank = sine_bank();
  OplMusicPlayer no_events(&bank);
  const Bytes silent = XmiBuilder().end_of_track(5).file();
  EXPECT_FALSE(no_events.load_song(silent.data(), silent.size()));
}

TEST(OplMusicPlayer, NoteFrequenciesAndLevels) {
  std::uint16_t fnum = 0;
  std::int32_t block = 0;
  // 8192 is the centred bend. Note 69 is 440 Hz, and 580 * 49716 / 2^(20 - 4) = 439.99, which
  // gives frequency number 580 in block 4.
  OplMusicPlayer::note_frequency(69, 8192, false, fnum, block);
  EXPECT_EQ(fnum, 580);
  EXPECT_EQ(block, 4);
  // A full bend raises by just under two semitones; the percussion channel ignores the bend.
  std::uint16_t bent = 0, two_up = 0;
  std::int32_t bent_block = 0, two_up_block = 0;
  OplMusicPlayer::note_frequency(69, 16383, false, bent, bent_block);
  // The bend's top value is 16383, one step short of a full 8192 above centre, so the result may
  // round to one below note 71 but not exceed it.
  OplMusicPlayer::note_frequency(71, 8192, false, two_up, two_up_block);
  EXPECT_EQ(bent_block, two_up_block);
  EXPECT_LE(bent, two_up);
  EXPECT_GE(bent, two_up - 1);
  EXPECT_GT(bent, 640);
  OplMusicPlayer::note_frequency(69, 16383, true, fnum, block);
  EXPECT_EQ(fnum, 580);
}

TEST(OplMusicPlayer, NoteOnWritesItsRegistersInOrder) {
  auto t = fixtures::organ_timbre();
  t[6] = 0x07;  // feedback 3, connection 1: both operators heard
  const OplTimbreBank bank = bank_of({{5, 0, t}});
  const Bytes song = XmiBuilder().program(0, 2, 5).note(1, 2, 69, 127, 10).controller(0, 2, 7, 100).end_of_track(20).file();
  auto p = player_for(bank, song);
  Writes writes;
  p->chip().observer = &Writes::observe;
  p->chip().observer_user = &writes;
  // 414 * 2 + 100 = 928 frames reach just past tick 2. The note starts at tick 1 and lasts ten
  // ticks, so its note-off stays out of the recorded writes.
  render(*p, 49716 / 120 * 2 + 100);
  using W = std::pair<std::uint16_t, std::uint8_t>;
  // The modulator's level is written twice, first raw with the timbre and then scaled, because
  // connection 1 makes it audible. The carrier's level at 0x43 waits for the scaled value. In
  // 0xC0, 0x37 is both output sides (0x30), feedback 3 shifted left once (6) and connection 1. The
  // pitch comes last, since 0xB0 carries the key-on bit 0x20: 0x20 | 0x10 | 0x02 = 0x32 starts the
  // note with everything else in place.
  const std::vector<W> want = {
      {0x105, 1}, {0x104, 0}, {0x008, 0},
      {0x20, t[1]}, {0x40, t[2]}, {0x60, t[3]}, {0x80, t[4]}, {0xE0, t[5]},
      {0x23, t[7]}, {0x63, t[9]}, {0x83, t[10]}, {0xE3, t[11]},
      {0xC0, 0x37},
      {0x43, 3 + (t[8] & 0x3F)},  // velocity 127, volume 100, expression 127: 3
      {0x40, 3 + (t[2] & 0x3F)},
      {0xA0, 580 & 0xFF}, {0xB0, 0x20 | 4 << 2 | 580 >> 8}};
  EXPECT_EQ(writes.list, want);
}

TEST(OplMusicPlayer, VoicesGoToFreeThenReleasedThenOldest) {
  const OplTimbreBank bank = sine_bank();
  XmiBuilder song;
  // Eighteen notes on successive ticks fill the eighteen voices in order. The nineteenth finds
  // none free or released and takes voice 0, which started first.
  for (int i = 0; i < 18; ++i) song.note(static_cast<std::uint32_t>(i), 0, 40 + i, 100, 1000);
  song.note(20, 0, 80, 100, 1000).end_of_track(2000);
  auto p = player_for(bank, song.file());
  render(*p, 49716);
  EXPECT_EQ(p->voice(0).key, 80);  // the oldest sounding note gave way
  for (int v = 1; v < 18; ++v) EXPECT_EQ(p->voice(v).key, 40 + v);

  XmiBuilder released;
  // Note 45 ends at tick 7, yet the notes from tick 8 on still go to unused voices. Voice 5 is
  // reused at tick 20, once no unused voice is left, and is preferred to the older but still
  // sounding voice 0.
  for (int i = 0; i < 18; ++i) released.note(static_cast<std::uint32_t>(i), 0, 40 + i, 100, i == 5 ? 2 : 1000);
  released.note(20, 0, 80, 100, 1000).end_of_track(2000);
  auto q = player_for(bank, released.file());
  render(*q, 49716);
  EXPECT_EQ(q->voice(5).key, 80);
  EXPECT_EQ(q->voice(0).key, 40);
}

TEST(OplMusicPlayer, VelocityZeroAndPercussionKeysReleaseTheirVoice) {
  const OplTimbreBank bank = sine_bank();
  XmiBuilder song;
  // The raw event is a note-on for key 60 with velocity 0, followed by its XMI duration of 0. The
  // drum on channel 9 lands on voice 1, which has not been used yet, rather than on the released
  // voice 0.
  song.note(0, 0, 60, 100, 1000).raw(10, {0x90, 60, 0, 0}).note(20, 9, 38, 100, 10).end_of_track(100);
  auto p = player_for(bank, song.file());
  render(*p, 49716 * 20 / 120 + 200);
  EXPECT_FALSE(p->voice(0).key_on);  // the zero-velocity note-on released it (its own note-off comes later)
  EXPECT_TRUE(p->voice(1).key_on);
  EXPECT_EQ(p->voice(1).key, 38);
  std::uint16_t fnum = 0;
  std::int32_t block = 0;
  OplMusicPlayer::note_frequency(81, 8192, true, fnum, block);
  EXPECT_EQ(p->voice(1).fnum, fnum);  // played at the timbre's note
  // Moves from frame 8486 to 12629, past the drum's note-off at tick 30, frame 12429. The release
  // must match key 38, although the voice sounds at note 81.
  render(*p, 49716 / 12);
  EXPECT_FALSE(p->voice(1).key_on);  // released by its MIDI key
}

TEST(OplMusicPlayer, PitchBendMovesSoundingNotesExceptOnPercussion) {
  const OplTimbreBank bank = sine_bank();
  XmiBuilder song;
  song.note(0, 0, 69, 100, 500).note(0, 9, 38, 100, 500).pitch_bend(10, 0, 16383).pitch_bend(10, 9, 16383).end_of_track(600);
  auto p = player_for(bank, song.file());
  // Twelve ticks take in the bends at tick 10 while both notes still sound. Channel 9 stores its
  // bend too, but voice 1 keeps the unbent pitch.
  render(*p, 49716 * 12 / 120);
  EXPECT_EQ(p->channel(0).pitch_bend, 16383);
  EXPECT_EQ(p->channel(9).pitch_bend, 16383);
  std::uint16_t fnum = 0;
  std::int32_t block = 0;
  OplMusicPlayer::note_frequency(69, 16383, false, fnum, block);
  EXPECT_EQ(p->voice(0).fnum, fnum);
  OplMusicPlayer::note_frequency(81, 8192, true, fnum, block);
  EXPECT_EQ(p->voice(1).fnum, fnum);
}

TEST(OplMusicPlayer, LoopsOneSecondAfterTheEnd) {
  const OplTimbreBank bank = sine_bank();
  auto p = player_for(bank, XmiBuilder().note(0, 0, 60, 100, 30).note(1200, 0, 62, 100, 30).end_of_track(1200).file());
  // The end of track at tick 1200 is ten seconds in, and the tail adds one. Rendering 20 frames
  // from 10 before that point wraps the position to 10.
  EXPECT_EQ(p->song_length(), 11u * 49716);
  render(*p, 11 * 49716 - 10);
  EXPECT_EQ(p->position(), 11u * 49716 - 10);
  render(*p, 20);
  EXPECT_EQ(p->position(), 10u);
}

// Notes whose durations run past the end of track: released before the restart when their note-off
// falls inside the one-second tail, and left to the restart when it falls after it.
TEST(OplMusicPlayer, NoteOffsPastTheEndOfTrackStillPlay) {
  const OplTimbreBank bank = sine_bank();
  // The track ends at tick 120 and restarts at tick 240. The note-off at 180 fits before that; the
  // one at 300 does not and is left out of the event list.
  auto p = player_for(bank, XmiBuilder().note(0, 0, 60, 100, 180).note(0, 0, 64, 100, 300).end_of_track(120).file());
  int offs = 0;
  for (const MusicEvent& e : p->events()) offs += (e.status & 0xF0) == 0x80;
  EXPECT_EQ(offs, 1);
  render(*p, 49716 * 210 / 120);
  EXPECT_FALSE(p->voice(0).key_on);
  EXPECT_TRUE(p->voice(1).key_on);
}

TEST(OplMusicPlayer, MalformedMidiEndsTheWalk) {
  const OplTimbreBank bank = sine_bank();
  auto midi = [](Bytes track) {
    Bytes m = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
               static_cast<std::uint8_t>(track.size())};
    m.insert(m.end(), track.begin(), track.end());
    return m;
  };
  OplMusicPlayer p(&bank);
  // The first byte after the delta is data with no status before it. The walk stops there, so the
  // valid note-on behind it is not reached and the load fails for want of events.
  const Bytes data_first = midi({0x00, 0x40, 0x40, 0x00, 0x90, 0x40, 0x40});
  EXPECT_FALSE(p.load_midi(data_first.data(), data_first.size()));
  // A MIDI delta time has at most four bytes, and the fifth here ends the walk. The note-on read
  // before it is kept, so the load still succeeds.
  const Bytes long_delta = midi({0x00, 0x90, 0x40, 0x40, 0x81, 0x81, 0x81, 0x81, 0x01, 0x80, 0x40, 0x00});
  ASSERT_TRUE(p.load_midi(long_delta.data(), long_delta.size()));
  EXPECT_EQ(p.events().size(), 1u);
  // The second event omits its status byte and takes over 0x90 from the first.
  const Bytes running = midi({0x00, 0x90, 0x40, 0x40, 0x10, 0x41, 0x40});
  ASSERT_TRUE(p.load_midi(running.data(), running.size()));
  ASSERT_EQ(p.events().size(), 2u);
  EXPECT_EQ(p.events()[1].status, 0x90);
  EXPECT_EQ(p.events()[1].data1, 0x41);
}

// Positive-going zero crossings of the left channel over whole seconds give the pitch.
double measured_frequency(const std::vector<std::int16_t>& stereo, std::size_t skip) {
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = skip + 1; i < stereo.size() / 2; ++i) {
    if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // n crossings enclose n - 1 periods. At 440 Hz, 1275 periods span about 144063 frames, so being
  // a frame off at either end barely moves the result.
  return static_cast<double>(crossings - 1) * 49716.0 / static_cast<double>(last - first);
}

TEST(OplMusicPlayer, MiddleAMeasures440Hz) {
  const OplTimbreBank bank = sine_bank();
  auto p = player_for(bank, XmiBuilder().note(0, 0, 69, 127, 600).end_of_track(600).file());
  const auto out = render(*p, 3 * 49716);
  EXPECT_NEAR(measured_frequency(out, 49716 / 10), 440.0, 0.5);
}

// The player's register writes, replayed into the plain chip, give the same frames.
TEST(OplMusicPlayer, MatchesTheReferenceChipOverASong) {
  OplTimbreBank bank;
  const Bytes bank_file = fixtures::synthetic_sample_opl();
  ASSERT_TRUE(load_opl_timbre_bank(std::span<const std::uint8_t>(bank_file), bank));
  const Bytes song = fixtures::synthetic_song(3);
  auto p = player_for(bank, song);
  struct Log {
    std::vector<std::array<std::uint64_t, 3>> writes;
    static void observe(void* self, std::uint64_t n, std::uint16_t reg, std::uint8_t data) {
      static_cast<Log*>(self)->writes.push_back({n, reg, data});
    }
  } log;
  p->chip().observer = &Log::observe;
  p->chip().observer_user = &log;
  const std::size_t frames = 60 * 49716;
  const auto out = render(*p, frames);
  ASSERT_FALSE(log.writes.empty());

  auto ref = std::make_unique<oracle::Opl3Chip>();
  oracle::opl3_chip_reset(*ref, 49716);
  std::size_t next = 0;
  auto apply = [&] {
    // A logged write is due once the reference chip's clock has reached its sample number. The
    // check runs before the first frame and after each one, so writes take effect between the same
    // frames as in the player; writes sharing a number keep their logged order.
    while (next < log.writes.size() && log.writes[next][0] <= ref->write_clock) {
      oracle::opl3_write_register(*ref, static_cast<std::uint16_t>(log.writes[next][1]),
                                  static_cast<std::uint8_t>(log.writes[next][2]));
      ++next;
    }
  };
  apply();
  std::vector<std::int16_t> want(out.size());
  for (std::size_t i = 0; i < frames; ++i) {
    const auto f = oracle::opl3_generate_resampled(*ref);
    apply();
    want[2 * i] = f[0];
    want[2 * i + 1] = f[1];
  }
  const auto differ = std::mismatch(out.begin(), out.end(), want.begin());
  EXPECT_EQ(differ.first, out.end()) << "first difference at sample " << (differ.first - out.begin());
  // Two silent outputs would match as well, so a fair number of samples must be clearly audible.
  const auto loud = static_cast<std::size_t>(std::count_if(want.begin(), want.end(), [](std::int16_t v) { return v > 1000; }));
  EXPECT_GT(loud, frames / 20);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A song's register-write log, written out as text and read back, renders the song's very frames.
TEST(Opl3WriteLog, ReplayGivesTheSongsFrames) {
  OplTimbreBank bank;
  const Bytes bank_file = fixtures::synthetic_sample_opl();
  ASSERT_TRUE(load_opl_timbre_bank(std::span<const std::uint8_t>(bank_file), bank));
  const Bytes song = fixtures::synthetic_song(1);
  OplMusicPlayer player(&bank);
  ASSERT_TRUE(player.load_song(song.data(), song.size()));
  struct Text {
    std::string lines;
    static void observe(void* self, std::uint64_t n, std::uint16_t reg, std::uint8_t data) {
      static_cast<Text*>(self)->lines += format_opl3_log_line({n, reg, data}) + "\n";
    }
  } text;
  player.chip().observer = &Text::observe;
  player.chip().observer_user = &text;
  const std::size_t frames = 12 * 49716;  // past the first restart
  std::vector<std::int16_t> out(frames * 2);
  player.render(out.data(), frames);
  EXPECT_EQ(text.lines.substr(0, 13), "3 0x105 0x01\n");  // the first write waits two samples
  const auto writes = parse_opl3_write_log(text.lines);
  ASSERT_TRUE(writes.ok()) << writes.error();
  std::vector<std::int16_t> replay(frames * 2);
  render_opl3_write_log(*writes, replay.data(), frames);
  EXPECT_EQ(out, replay);
}

TEST(Opl3WriteLog, RejectsMalformedLines) {
  EXPECT_TRUE(parse_opl3_write_log("\n  \r\n5 0x1BD 0x20\r\n5 0x0a0 0xff\n").ok());
  // In turn: register above 0x1FF, data above 0xFF, missing 0x prefix, sample that is no number,
  // missing data, extra field, sample number going backwards, and negative sample. Equal sample
  // numbers are accepted, as the line above shows.
  for (const char* bad : {"5 0x200 0x00", "5 0x0A0 0x100", "5 A0 0x10", "x 0x0A0 0x10", "5 0x0A0", "5 0x0A0 0x10 7",
                          "6 0x0A0 0x10\n5 0x0A0 0x10", "-1 0x0A0 0x10"}) {
    EXPECT_FALSE(parse_opl3_write_log(bad).ok()) << bad;
  }
  EXPECT_EQ(parse_opl3_write_log("x").error(), "line 1: expected \"<chip sample> 0x<reg> 0x<data>\"");
}

}  // namespace
}  // namespace vorn
