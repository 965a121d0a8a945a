#include "dos/files/pac_archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "dos/files/lzss.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/pac_builder.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::ByteWriter;
using fixtures::LzssWriter;
using fixtures::PacBuilder;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes decode(const Bytes& packed, std::size_t wanted) { return lzss_decode(packed, wanted); }

struct LzssCase {
  const char* what;
  Bytes packed;
  std::size_t wanted;
  Bytes expected;
};

TEST(LzssDecode, DecodesLiteralsMatchesAndStops) {
  const std::vector<LzssCase> cases = {
      {"eight literals under one flag byte", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, bytes_of("abcdefgh")},
      {"wanted length of zero", {0xFF, 'a'}, 0, {}},
      {"wanted length cuts a literal run", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 5, bytes_of("abcde")},
      {"input ends before the wanted length", {0xFF, 'a', 'b', 'c'}, 100, bytes_of("abc")},
      {"flag byte with nothing after it", {0xFF}, 4, {}},
      // Match words of 15 or less end the stream even with input left.
      {"end marker 0x0F 0x00", LzssWriter().literal('x').match_bytes(0x0F, 0x00).literals("yz").bytes(), 10,
       bytes_of("x")},
      {"end marker 0x00 0x00", LzssWriter().literals("ab").end().literal('c').bytes(), 10, bytes_of("ab")},
      {"match with one byte of input left", {0x7F, 0x11}, 10, {}},
      // The ring starts zeroed; positions never written give zeros.
      {"match into the untouched ring", LzssWriter().match(100, 4).bytes(), 4, Bytes(4, 0)},
      // From the last ring position: two unwritten bytes, "ab", then the first byte of this copy.
      {"match wrapping over the ring's start", LzssWriter().literals("ab").match(4095, 5).bytes(), 7,
       Bytes{'a', 'b', 0, 0, 'a', 'b', 0}},
      // The copy reads what it has just written: 0x41 at ring position 1, then 3 bytes from 1.
      {"match that copies what it writes", {0x80 | 0x00, 0x41, 0x11, 0x00}, 4, bytes_of("AAAA")},
      {"longest match, cut by the wanted length", LzssWriter().literals("ab").match(1, 17).bytes(), 9,
       bytes_of("ababababa")},
      {"match across flag bytes", LzssWriter().literals("abcdefgh").match(3, 4).literal('!').bytes(), 13,
       bytes_of("abcdefghcdef!")},
  };
  for (const LzssCase& c : cases) {
    EXPECT_EQ(decode(c.packed, c.wanted), c.expected) << c.what;
  }
}

TEST(LzssDecode, RingWrapsAfter4096Bytes) {
  // 4100 literals: bytes 4095.. overwrite ring positions 0, 1, ...; a match at position 2 then
  // reads output byte 4097, not byte 1.
  LzssWriter writer;
  Bytes expected;
  for (int i = 0; i < 4100; ++i) {
    writer.literal(static_cast<std::uint8_t>(i * 7));
    expected.push_back(static_cast<std::uint8_t>(i * 7));
  }
  writer.match(2, 2);
  expected.push_back(expected[4097]);
  expected.push_back(expected[4098]);
  EXPECT_EQ(decode(writer.bytes(), expected.size()), expected);
}

TEST(LzssDecode, LyingUnpackedSizeGivesShortResultWithoutHugeAllocation) {
  const Bytes packed = LzssWriter().literals("abc").match(1, 17).bytes();
  const Bytes out = decode(packed, 0xFFFFFFFFu);
  EXPECT_EQ(out.size(), 20u);
}

TEST(LzssEncoder, RoundTripsThroughTheDecoder) {
  std::mt19937 rng(7);
  std::vector<Bytes> inputs = {{}, bytes_of("a"), bytes_of("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")};
  Bytes text;
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<std::uint8_t>("the quick brown fox "[rng() % 20]));
  inputs.push_back(text);
  Bytes noise(9000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  inputs.push_back(noise);
  Bytes runs;  // long repeats past the ring size, so matches land near ring position 0
  for (int i = 0; i < 10000; ++i) runs.push_back(static_cast<std::uint8_t>((i / 300) % 3));
  inputs.push_back(runs);
  for (const Bytes& in : inputs) {
    const Bytes packed = fixtures::lzss_encode(in, true);
    EXPECT_EQ(decode(packed, in.size() + 10), in) << "input of " << in.size() << " bytes";
  }
  // The encoder must really make matches, or the decoder's match path goes untested elsewhere.
  EXPECT_LT(fixtures::lzss_encode(runs).size(), runs.size() / 4);
}

TEST(PacArchive, OpensTrailerAndDirectory) {
  {
    SCOPED_TRACE("count 0 and JMP2 alone");
    PacArchive a = parse_pac(ByteWriter().u32(0).text("JMP2").data());
    EXPECT_TRUE(a.valid);
    EXPECT_TRUE(a.entries.empty());
  }
  struct Bad {
    const char* what;
    Bytes file;
    const char* error;
  };
  const std::vector<Bad> bad = {
      {"empty file", {}, "too small"},
      {"seven bytes", ByteWriter().u8(0).u16(0).text("JMP2").data(), "too small"},
      {"last byte 1 instead of 2", ByteWriter().u32(0).text("JMP1").data(), "JMP2"},
      {"count 2 in 55 bytes", ByteWriter().fill(47).u32(2).text("JMP2").data(), "does not fit"},
      {"count near 2^32", ByteWriter().fill(100).u32(0xFFFFFFFFu).text("JMP2").data(), "does not fit"},
  };
  for (const Bad& b : bad) {
    PacArchive a = parse_pac(b.file);
    EXPECT_FALSE(a.valid) << b.what;
    EXPECT_THAT(a.error, testing::HasSubstr(b.error)) << b.what;
    EXPECT_TRUE(a.entries.empty() && a.bytes.empty()) << b.what;
  }
  // 2 entries in exactly 56 bytes fit.
  EXPECT_TRUE(parse_pac(ByteWriter().fill(48).u32(2).text("JMP2").data()).valid);
}

TEST(PacArchive, DerivesPackedSizesFromSortedOffsets) {
  // Data of 100 bytes; offsets out of order, two sharing one, one at the directory, one past it.
  PacBuilder pac;
  pac.add_packed("FILLER", Bytes(100, 0), 0);
  pac.add_entry("LAST", 60, 10).add_entry("FIRST", 0, 10).add_entry("TWIN1", 30, 10).add_entry("TWIN2", 30, 10);
  pac.add_entry("ATEND", 100, 10).add_entry("BEYOND", 5000, 10);
  PacArchive a = parse_pac(pac.build());
  ASSERT_TRUE(a.valid);
  std::map<std::string, std::uint32_t> sizes;
  for (const PacEntry& e : a.entries) sizes[e.name] = e.packed_size;
  EXPECT_EQ(sizes["FILLER"], 30u);  // offset 0 shared with FIRST; next boundary is 30
  EXPECT_EQ(sizes["FIRST"], 30u);
  EXPECT_EQ(sizes["TWIN1"], 30u);
  EXPECT_EQ(sizes["TWIN2"], 30u);
  EXPECT_EQ(sizes["LAST"], 40u);  // the directory starts at 100
  EXPECT_EQ(sizes["ATEND"], 4900u);  // runs to the larger, lying offset
  EXPECT_EQ(sizes["BEYOND"], 0u);
  EXPECT_EQ(a.entries[1].name, "LAST");  // directory order is kept
  // Pointing past the end of the file reads as empty, never past the buffer.
  EXPECT_TRUE(read_pac_member(a, "ATEND").empty());
  EXPECT_TRUE(read_pac_member(a, "BEYOND").empty());
}

TEST(PacArchive, ReadsMembersByExactName) {
  const std::string sixteen = "ABCDEFGHIJKL.BIN";
  ASSERT_EQ(sixteen.size(), 16u);
  const std::string chars(300, 'c');
  PacBuilder pac;
  pac.add("CHARS.BIN", chars).add(sixteen, "full name").add("DUP", "first").add("DUP", "second");
  pac.add_packed("SHORT", LzssWriter().literals("abc").bytes(), 50);
  PacArchive a = parse_pac(pac.build());
  ASSERT_TRUE(a.valid);
  EXPECT_EQ(read_pac_member(a, "CHARS.BIN"), bytes_of(chars));
  EXPECT_TRUE(read_pac_member(a, "chars.bin").empty());
  EXPECT_TRUE(read_pac_member(a, "CHARS").empty());
  EXPECT_EQ(a.entries[1].name, sixteen);
  EXPECT_EQ(read_pac_member(a, sixteen), bytes_of("full name"));
  EXPECT_EQ(read_pac_member(a, "DUP"), bytes_of("first"));
  EXPECT_EQ(read_pac_member(a, "SHORT"), bytes_of("abc"));  // truncated stream: short, no error
  EXPECT_TRUE(read_pac_member(a, "MISSING").empty());
}

TEST(PacArchive, OpensFilesAndTheCacheRemembersFailures) {
  test::TempDir dir;
  PacBuilder().add("A.DAT", "alpha").save(dir / "GOOD.PAC");
  PacArchive a = open_pac(dir / "GOOD.PAC");
  ASSERT_TRUE(a.valid) << a.error;
  EXPECT_EQ(read_pac_member(a, "A.DAT"), bytes_of("alpha"));

  PacArchive missing = open_pac(dir / "NONE.PAC");
  EXPECT_FALSE(missing.valid);
  EXPECT_THAT(missing.error, testing::HasSubstr("NONE.PAC"));

  const PacArchive* cached = open_pac_cached(dir / "GOOD.PAC");
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(open_pac_cached(dir / "GOOD.PAC"), cached);

  // A failed open is never retried: the file appearing later does not change the answer.
  EXPECT_EQ(open_pac_cached(dir / "LATE.PAC"), nullptr);
  PacBuilder().add("B.DAT", "beta").save(dir / "LATE.PAC");
  EXPECT_EQ(open_pac_cached(dir / "LATE.PAC"), nullptr);
  EXPECT_TRUE(open_pac(dir / "LATE.PAC").valid);
}

// A stream whose end lies 16 bytes beyond what it can deliver.
class ShortStreamBuf : public std::stringbuf {
 public:
  using std::stringbuf::stringbuf;

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (dir == std::ios_base::end) {
      at_end_ = true;
      return pos_type(off_type(str().size() + 16) + off);
    }
    if (dir == std::ios_base::cur && off == 0 && at_end_) return pos_type(off_type(str().size() + 16));
    at_end_ = false;
    return std::stringbuf::seekoff(off, dir, which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    at_end_ = false;
    return std::stringbuf::seekpos(pos, which);
  }

 private:
  bool at_end_ = false;
};

TEST(PacArchive, ShortReadIsAnErrorNotZeros) {
  const Bytes file = PacBuilder().add("A.DAT", "alpha").build();
  ShortStreamBuf buf(std::string(file.begin(), file.end()));
  std::istream in(&buf);
  PacArchive a = read_pac(in);
  EXPECT_FALSE(a.valid);
  EXPECT_THAT(a.error, testing::HasSubstr("short read"));
}

}  // namespace
}  // namespace vorn
