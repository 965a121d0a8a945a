/*
 * Tests a movie decoder: open checks the header and the frame index, then each decode_frame call
 * handles the next frame. A call appends sound to the caller's buffer, updates the picture in
 * place and sets two flags that tell what changed. Blocks may keep what the previous frame left,
 * so frames have to be decoded in order. The movies are built in memory, apart from one written to
 * disk so that it can shrink after opening.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/movie/jv_movie.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/jv_builder.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::JvFrameContent;
using fixtures::JvHeader;
using fixtures::MsbBitWriter;

// The seed moves the flat blocks. In a 32x16 picture with seed 0 they are blocks 0 and 3 of the
// upper row and block 2 of the lower; with seed 1 they are block 2 above and block 1 below. The
// second picture thus differs from the first in many blocks.
std::vector<std::uint8_t> picture(int w, int h, int seed) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Flat areas, two-colour areas and busy corners, so every block code appears.
      std::uint8_t v = static_cast<std::uint8_t>((x / 8 + y / 8 + seed) % 3 == 0 ? 7 : ((x + y) % 2 ? 40 : 41));
      // Gives the top right 4x4 corner 16 different values, too many for a fill or a two-colour
      // pattern.
      if (x >= w - 4 && y < 4) v = static_cast<std::uint8_t>(x * 13 + y * 5 + seed);
      p[static_cast<std::size_t>(y) * w + x] = v;
    }
  return p;
}

// 256 colours of three bytes. The values wrap at 256 and go past 63 on purpose, so the cut to six
// bits can be seen.
std::vector<std::uint8_t> palette_bytes(std::uint8_t base) {
  std::vector<std::uint8_t> p(768);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(base + i);
  return p;
}

TEST(JvMovie, DecodesFramesPictureSoundAndPalette) {
  JvHeader header;
  header.width = 32;
  header.height = 16;
  header.signature = "JV00 Compression by Someone Else";  // only the opening words are checked
  const auto first = picture(32, 16, 0), second = picture(32, 16, 1);
  // Types 0 and 1 both carry block-coded pictures, and type 2 fills the frame with one colour. The
  // third frame has type 0 but no picture data, so its palette must be looked for straight after
  // the sound.
  std::vector<JvFrameContent> frames(4);
  frames[0] = {{1, 2, 3}, fixtures::encode_jv_picture(first, 32, 16), 0, palette_bytes(0), 5};
  frames[1] = {{4}, fixtures::encode_jv_picture(second, 32, 16), 1, std::nullopt, 0};
  frames[2] = {{5, 6}, {}, 0, palette_bytes(0x40), 0};  // no picture: the palette follows the sound
  frames[3] = {{}, {9}, 2, std::nullopt, 0};             // solid fill
  JvMovie movie;
  auto opened = movie.open(open_memory_source(fixtures::build_jv(header, frames)));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(movie.width, 32);
  EXPECT_EQ(movie.height, 16);
  EXPECT_EQ(movie.frame_ms, 67);
  EXPECT_EQ(movie.audio_rate, 22050);
  ASSERT_EQ(movie.frames.size(), 4u);
  // Chunks lie end to end, so an offset is the sum of the sizes before it.
  EXPECT_EQ(movie.frames[1].offset, movie.frames[0].offset + movie.frames[0].chunk_size);
  EXPECT_EQ(movie.frame_buffer, std::vector<std::uint8_t>(32 * 16, 0));

  // The first byte stands for sound the caller already holds. Decoding must append after it and
  // not clear the buffer, as the final comparison of audio shows.
  std::vector<std::uint8_t> audio{0xEE};
  ASSERT_TRUE(movie.decode_frame(audio).value());
  EXPECT_TRUE(movie.picture_changed && movie.palette_changed);
  EXPECT_EQ(movie.frame_buffer, first);
  EXPECT_EQ(movie.palette[1], 1);
  EXPECT_EQ(movie.palette[64], 0);  // 0x40 keeps its low six bits
  EXPECT_EQ(movie.palette[127], 63);

  ASSERT_TRUE(movie.decode_frame(audio).value());
  EXPECT_TRUE(movie.picture_changed);
  EXPECT_FALSE(movie.palette_changed);
  EXPECT_EQ(movie.frame_buffer, second);

  ASSERT_TRUE(movie.decode_frame(audio).value());
  EXPECT_FALSE(movie.picture_changed);
  // The flag says that the frame brought a palette, not that the colours differ: i and 0x40 + i
  // share their low six bits, so this palette equals the first one.
  EXPECT_TRUE(movie.palette_changed);
  EXPECT_EQ(movie.frame_buffer, second);
  EXPECT_EQ(movie.palette[0], 0x40 & 0x3F);

  ASSERT_TRUE(movie.decode_frame(audio).value());
  EXPECT_EQ(movie.frame_buffer, std::vector<std::uint8_t>(32 * 16, 9));
  EXPECT_EQ(audio, (std::vector<std::uint8_t>{0xEE, 1, 2, 3, 4, 5, 6}));

  // The end of the movie is a successful result holding false, not an error. Both flags are
  // cleared, so a caller that tests them does not draw the last frame again.
  auto end = movie.decode_frame(audio);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end.value());
  EXPECT_FALSE(movie.picture_changed || movie.palette_changed);
}

// One 8x8 (or 16x8) picture decoded from a hand-made block stream over a frame of colour 1.
std::vector<std::uint8_t> decode_blocks(const MsbBitWriter& bits, std::uint16_t width = 8) {
  JvHeader header;
  header.width = width;
  header.height = 8;
  // The first frame fills the picture with colour 1, so a pixel that the second frame keeps can be
  // told from one it writes.
  std::vector<JvFrameContent> frames{{{}, {0x01}, 2, std::nullopt, 0}, {{}, bits.bytes(), 0, std::nullopt, 0}};
  if (bits.bytes().empty()) frames[1].type = 0;
  JvMovie movie;
  // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
  // function that returns a vector.
  EXPECT_TRUE(movie.open(open_memory_source(fixtures::build_jv(header, frames))).ok());
  std::vector<std::uint8_t> audio;
  EXPECT_TRUE(movie.decode_frame(audio).ok());
  EXPECT_TRUE(movie.decode_frame(audio).ok());
  return movie.frame_buffer;
}

// One digit stands for one pixel, so expected pictures can be written row by row with colours 0 to
// 9.
std::vector<std::uint8_t> rows(std::initializer_list<std::string_view> lines) {
  std::vector<std::uint8_t> out;
  for (std::string_view l : lines)
    for (char c : l) out.push_back(static_cast<std::uint8_t>(c - '0'));
  return out;
}

TEST(JvMovie, BlockCodes) {
  MsbBitWriter pattern8;
  // Code 2 takes two colours and 64 pattern bits. A set bit picks the second colour, 9, and the
  // first eight bits belong to the last row, so that row alone changes.
  pattern8.code(2).colour(5).colour(9).bits(0xFF, 8).bits(0, 32).bits(0, 24);
  EXPECT_EQ(decode_blocks(pattern8),
            rows({"55555555", "55555555", "55555555", "55555555", "55555555", "55555555", "55555555", "99999999"}));

  MsbBitWriter pattern4;  // top left 4x4 with a pattern, then fill, keep, and 2x2 blocks
  // Code 3 splits the block into four quarters, read left to right and then down. In a 4x4 pattern
  // the first four bits land on the third row, not the last, so its row order differs from the 8x8
  // one. The quarters are a pattern of 2 and 3, a fill of 4, a kept one and one split further.
  pattern4.code(3).code(2).colour(2).colour(3).bits(0xF, 4).bits(0, 12).code(1).colour(4).code(0).code(3);
  // In a 2x2 block the bits run in reading order: 0110 gives 7 8 above 8 7. Code 3 cannot split
  // further at this size and is followed by four plain colours instead, 0 1 above 2 3. The last
  // block is kept and stays 1.
  pattern4.code(1).colour(6).code(2).colour(7).colour(8).bits(0b0110, 4).code(3).colour(0).colour(1).colour(2).colour(3).code(0);
  EXPECT_EQ(decode_blocks(pattern4),
            rows({"22224444", "22224444", "33334444", "22224444", "11116678", "11116687", "11110111", "11112311"}));

  // A stream that runs out keeps every block it no longer reaches (missing bits read as 0).
  MsbBitWriter short_stream;
  short_stream.code(1).colour(4);
  auto kept = decode_blocks(short_stream, 16);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(kept[y * 16 + x], x < 8 ? 4 : 1) << x << "," << y;
}

TEST(JvMovie, OpenRefusesBadHeadersAndFrames) {
  // Starts from a valid 16x8 movie with one frame and lets a case spoil one thing before the bytes
  // are built, so the expected error has a single cause.
  auto movie_with = [](auto change) {
    JvHeader header;
    std::vector<JvFrameContent> frames{{{1}, {2}, 2, std::nullopt, 0}};
    change(header, frames);
    return fixtures::build_jv(header, frames);
  };
  auto inconsistent = movie_with([](JvHeader&, auto&) {});
  // The header takes 104 bytes, so this is the low byte of the first index entry. The frame holds
  // one byte of sound and one of picture; a chunk size of 1 cannot contain both.
  inconsistent[104] = 1;  // chunk size below sound + picture
  auto truncated = movie_with([](JvHeader&, auto&) {});
  truncated.pop_back();
  auto no_index = movie_with([](JvHeader&, auto& f) { f.resize(3); });
  // The header announces three frames, but the file ends after 16 bytes of index.
  no_index.resize(104 + 16);
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // Width 644 and height 12 are refused because they are not multiples of 8. Width 65528 is one,
  // and shows that there is an upper limit as well.
  const Case cases[] = {
      {std::vector<std::uint8_t>(103, 'J'), "movie header unreadable"},
      {movie_with([](JvHeader& h, auto&) { h.signature = "JV01 Compression by Fixture Maker"; }), "not a JV movie"},
      {movie_with([](JvHeader& h, auto&) { h.width = 0; }), "unsupported movie geometry 0x8, 1 frames, 67 ms"},
      {movie_with([](JvHeader& h, auto&) { h.width = 644; }), "unsupported movie geometry 644x8, 1 frames, 67 ms"},
      {movie_with([](JvHeader& h, auto&) { h.height = 12; }), "unsupported movie geometry 16x12, 1 frames, 67 ms"},
      {movie_with([](JvHeader& h, auto&) { h.frame_ms = 0; }), "unsupported movie geometry 16x8, 1 frames, 0 ms"},
      {movie_with([](JvHeader&, auto& f) { f.clear(); }), "unsupported movie geometry 16x8, 0 frames, 67 ms"},
      {movie_with([](JvHeader& h, auto&) { h.width = 65528; }), "unsupported movie geometry 65528x8, 1 frames, 67 ms"},
      {movie_with([](JvHeader& h, auto&) { h.rate = 0; }), "unsupported movie sound rate 0 Hz"},
      {no_index, "movie index unreadable"},
      {inconsistent, "movie frame 0 is inconsistent"},
      {truncated, "movie is truncated"},
  };
  for (const Case& c : cases) {
    JvMovie movie;
    auto opened = movie.open(open_memory_source(c.bytes));
    ASSERT_FALSE(opened.ok()) << c.error;
    EXPECT_EQ(opened.error(), c.error);
  }
  JvMovie movie;
  EXPECT_EQ(movie.open(nullptr).error(), "no movie data");
}

TEST(JvMovie, DecodeErrorsStopTheMovie) {
  JvHeader header;
  std::vector<JvFrameContent> frames{{{7, 8}, {1}, 3, std::nullopt, 0}};
  JvMovie movie;
  ASSERT_TRUE(movie.open(open_memory_source(fixtures::build_jv(header, frames))).ok());
  std::vector<std::uint8_t> audio;
  auto bad = movie.decode_frame(audio);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "movie frame 0 has unknown type 3");
  // The sound is appended before the picture type is looked at, so the caller receives it even
  // though the call fails.
  EXPECT_EQ(audio, (std::vector<std::uint8_t>{7, 8}));
  // A failed frame is not counted as passed, so next_frame still points at it.
  EXPECT_EQ(movie.next_frame, 0);

  // A file that shrinks after opening: the chunk read fails.
  test::TempDir dir;
  const auto path = dir / "short.jv";
  // The type is made valid again, so the failed read is the one thing left to go wrong. The same
  // movie object is opened a second time and has to start over at frame 0.
  frames[0].type = 2;
  fixtures::ByteWriter::write_file(path, fixtures::build_jv(header, frames));
  ASSERT_TRUE(movie.open(open_file_source(path)).ok());
  // The index was already read by open, so cutting the file to 110 bytes is noticed only when the
  // chunk itself is fetched.
  std::filesystem::resize_file(path, 110);
  auto unreadable = movie.decode_frame(audio);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "movie frame 0 unreadable");
}

}  // namespace
}  // namespace vorn
