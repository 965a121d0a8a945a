/*
 * Tests reading an installer archive in two steps: read_installer_directory takes the bytes and
 * fills a list of entries with start and end offsets, then unpack_installer_file decodes the
 * chunks of one entry. The fixtures build valid archives, or hand-made bit streams where a test
 * needs an exact edge or a damaged spot. Unpacking uses the archive that the entry came from, so
 * the directory must have been read successfully first.
 */
#include <gtest/gtest.h>

#include "dos/cd/installer_archive.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/installer_builder.hpp"
#include "fixtures/kolt_cd_builder.hpp"

namespace vorn {
namespace {

using fixtures::ByteWriter;
using fixtures::ChunkMethod;
using fixtures::InstallerMember;
using fixtures::LzBitWriter;

std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Takes chunks that are already encoded and a separate size, which need not agree. That is how the
// tests claim more or fewer bytes than the chunks hold. The default name is the reason the
// expected errors begin with FILE.DAT.
InstallerMember raw_member(std::uint32_t size, std::vector<std::uint8_t> chunks, std::string name = "FILE",
                           std::string ext = "DAT") {
  InstallerMember m;
  m.name = std::move(name);
  m.extension = std::move(ext);
  m.size = size;
  m.data = std::move(chunks);
  return m;
}

Result<std::vector<std::uint8_t>> unpack_only(const InstallerMember& member) {
  InstallerArchive archive;
  // A second member keeps the archive above its smallest size whatever the first holds.
  auto read = read_installer_directory(archive, fixtures::build_installer_archive({member, raw_member(0, std::vector<std::uint8_t>(20))}));
  // A directory error is handed on with its own text, so a test expecting an unpacking error
  // cannot pass because of a broken directory.
  if (!read) return make_error(read.error());
  return unpack_installer_file(archive, archive.entries.at(0));
}

TEST(InstallerArchive, PackedMembersRoundTrip) {
  // Chunks hold at most 65,000 bytes of output, so this makes 65,000 + 65,000 + 20,000.
  const auto big = fixtures::sample_contents("BIG", 150000);  // three chunks, the last one short
  std::vector<InstallerMember> members{
      fixtures::installer_member(2, "QOP.EXE", fixtures::sample_contents("QOP", 4000)),
      fixtures::installer_member(1, "DD1.XMI", big, ChunkMethod::Lz9),
      fixtures::installer_member(2, "STORED.BIN", big, ChunkMethod::Stored),
      fixtures::installer_member(2, "EMPTY.TXT", {}),
      fixtures::installer_member(2, "README", text_bytes("no extension")),
  };
  InstallerArchive archive;
  auto read = read_installer_directory(archive, fixtures::build_installer_archive(members));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(archive.entries.size(), members.size());
  EXPECT_EQ(archive.entries[0].name, "QOP.EXE");
  EXPECT_EQ(archive.entries[1].dir_id, 1u);
  EXPECT_EQ(archive.entries[4].name, "README");
  // The data begins after the 128-byte header, four long records of 29 bytes and a short last one
  // of 22: 128 + 116 + 22 = 266. The members then follow without gaps up to the end of the
  // archive.
  EXPECT_EQ(archive.entries[0].start, 128u + 4 * 29 + 22);
  for (std::size_t i = 1; i < members.size(); ++i) EXPECT_EQ(archive.entries[i].start, archive.entries[i - 1].end);
  EXPECT_EQ(archive.entries.back().end, archive.bytes.size());
  const std::vector<std::uint8_t> expected[] = {fixtures::sample_contents("QOP", 4000), big, big, {},
                                                text_bytes("no extension")};
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto data = unpack_installer_file(archive, archive.entries[i]);
    ASSERT_TRUE(data.ok()) << data.error();
    EXPECT_EQ(data.value(), expected[i]) << archive.entries[i].name;
  }
}

TEST(InstallerArchive, DirectoryEdgeCases) {
  // 157 bytes: one short record at 128 with flag 0; its data runs from 150 to the end.
  ByteWriter small;
  // The 22 bytes are made of 1 + 8 + 3 + 1 + 4 + 4 + 1. Names and extensions are padded with
  // spaces, which must be gone from the joined name.
  small.text("NI").fill(126).u8(2).text("ONE     ").text("BIN").u8(0).u32(0).u32(7).u8(0).fill(7, 'x');
  ASSERT_EQ(small.size(), 157u);
  InstallerArchive archive;
  ASSERT_TRUE(read_installer_directory(archive, small.data()).ok());
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name, "ONE.BIN");
  EXPECT_EQ(archive.entries[0].start, 150u);
  EXPECT_EQ(archive.entries[0].end, 157u);

  // Flag 1, but the long record would pass the end: it is the last one.
  ByteWriter cut;
  // The first record is long and fills 128 to 157. The second needs 29 bytes too, which would end
  // at 186 in a file of 182, so it is read as a short one and the data starts at 179. The offset
  // 180 stored in the first record ends FIRST and begins CUT.
  cut.text("NI").fill(126).u8(2).text("FIRST   ").text("DAT").u8(0).u32(0).u32(1).u8(1).u32(180).fill(3);
  cut.u8(2).text("CUT     ").text("   ").u8(0).u32(0).u32(1).u8(1).fill(3);
  ASSERT_EQ(cut.size(), 182u);
  // The same archive object is read into again. The entries of the earlier read must be replaced,
  // or there would be three here.
  ASSERT_TRUE(read_installer_directory(archive, cut.data()).ok());
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(archive.entries[0].start, 179u);
  EXPECT_EQ(archive.entries[1].name, "CUT");
  EXPECT_EQ(archive.entries[1].start, 180u);
  EXPECT_EQ(archive.entries[1].end, 182u);

  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  ByteWriter blank, below, beyond;
  // Three damaged directories: a name of nothing but spaces, an offset of 100 that points back
  // before the data area at 179, and an offset of 100000 beyond the end of the file.
  blank.text("NI").fill(126).u8(2).text("        ").text("DAT").u8(0).u32(0).u32(1).u8(0).fill(10);
  below.text("NI").fill(126).u8(2).text("A       ").text("DAT").u8(0).u32(0).u32(1).u8(1).u32(100).fill(3);
  below.u8(2).text("B       ").text("DAT").u8(0).u32(0).u32(1).u8(0).fill(10);
  beyond.text("NI").fill(126).u8(2).text("A       ").text("DAT").u8(0).u32(0).u32(1).u8(1).u32(100000).fill(3);
  beyond.u8(2).text("B       ").text("DAT").u8(0).u32(0).u32(1).u8(0).fill(10);
  // The first two cases differ by one byte: 156 bytes fail on size, 157 pass that check and fail
  // on the opening letters. The size has to be tested before the letters and records are read.
  const Case cases[] = {
      {std::vector<std::uint8_t>(156, 'N'), "too small for KOLT.PAC"},
      {std::vector<std::uint8_t>(157, 'N'), "not an NI installer archive"},
      {blank.data(), "corrupt directory record"},
      {below.data(), "directory offsets out of range"},
      {beyond.data(), "directory offsets out of range"},
  };
  for (const Case& c : cases) {
    auto read = read_installer_directory(archive, c.bytes);
    ASSERT_FALSE(read.ok()) << c.error;
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(InstallerArchive, LzMatchesAndChunkBounds) {
  // Ten copies of the byte before: a match that overlaps what it writes.
  LzBitWriter run;
  // One literal plus a match of length 10 at distance 1 gives 11 bytes. The copy must go byte by
  // byte, because from the second byte on it reads what it has just written.
  run.literal('a').match(10, 1);
  auto repeated = unpack_only(raw_member(11, fixtures::chunk(8, run.bytes())));
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_EQ(repeated.value(), std::vector<std::uint8_t>(11, 'a'));

  // Long distances: a 300-byte pattern copied from 300 bytes back in the long form.
  std::vector<std::uint8_t> pattern = fixtures::sample_contents("P", 300);
  LzBitWriter far;
  for (std::uint8_t b : pattern) far.literal(b);
  // Distance 300 reaches exactly back to the first byte of the chunk, the farthest a match may go
  // at this point.
  far.match(300, 300, true);
  auto doubled = unpack_only(raw_member(600, fixtures::chunk(9, far.bytes())));
  ASSERT_TRUE(doubled.ok()) << doubled.error();
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), doubled->begin() + 300));

  // A match that would run past 65,000 bytes stops there; the next chunk starts afresh.
  LzBitWriter first;
  // The literal and the match ask for 65,101 bytes, 101 more than a chunk may give. Were the match
  // not cut off, positions 65000 and 65001 would hold z instead of the q and r of the second
  // chunk.
  first.literal('z').match(65100, 1);
  LzBitWriter second;
  second.literal('q').literal('r');
  auto chunks = fixtures::chunk(8, first.bytes());
  auto next = fixtures::chunk(8, second.bytes());
  chunks.insert(chunks.end(), next.begin(), next.end());
  auto bounded = unpack_only(raw_member(65002, chunks));
  ASSERT_TRUE(bounded.ok()) << bounded.error();
  EXPECT_EQ(bounded->at(64999), 'z');
  EXPECT_EQ(bounded->at(65000), 'q');
  EXPECT_EQ(bounded->at(65001), 'r');

  // A stored chunk with more payload than needed gives only what is needed.
  auto stored = unpack_only(raw_member(3, fixtures::chunk(1, text_bytes("abcdef"))));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.value(), text_bytes("abc"));

  // The final literal's missing bits read as 0: its two low bits are the payload's last bits.
  LzBitWriter tail;
  // bit(0) opens a third literal, of which just the value 3 in two bits is written. The rest is
  // read as zeros, so the byte comes out as 3.
  tail.literal('x').literal('y').bit(0).bits(3, 2);
  ASSERT_EQ(tail.bytes().size(), 3u);
  auto exact = unpack_only(raw_member(3, fixtures::chunk(8, tail.bytes())));
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact.value(), text_bytes("xy\x03"));
  // Zeros may complete a literal that has begun, but not start a new code. Asking the same payload
  // for a fourth byte is therefore an error, not a further zero byte.
  auto one_more = unpack_only(raw_member(4, fixtures::chunk(8, tail.bytes())));
  ASSERT_FALSE(one_more.ok());
  EXPECT_EQ(one_more.error(), "FILE.DAT: LZ stream ends inside a chunk");
}

TEST(InstallerArchive, DamagedMembersGiveNamedErrors) {
  LzBitWriter long_length, long_offset, reach, wrapped;
  // The same 24 zero bits damage two different codes. Here they follow the bit that opens a match
  // and hit the length; in long_offset they come after a good match and four more bits and hit the
  // offset.
  long_length.literal('a').bit(1).bits(0, 24);
  long_offset.literal('a').match(3, 1).bit(1).bit(0).bit(1).bit(0).bits(0, 24);
  // Only one byte has been written when the match asks for distance 2, so the copy would begin
  // before the chunk.
  reach.literal('a').match(2, 2);
  // (2^24 - 1 + 1) * 256 + 0 wraps to a distance of 0 in 32 bits.
  wrapped.literal('a').bit(1).bit(0).bit(1).bit(0).bit(0).bits(0, 23).bit(1).bits(1, 24).bits(0, 8);
  // A chunk header takes four bytes, so these three are one short.
  std::vector<std::uint8_t> header_only{0, 1, 10};
  struct Case {
    std::uint32_t size;
    std::vector<std::uint8_t> chunks;
    const char* error;
  };
  // The LZ cases claim 9 bytes, more than the codes before the damage produce, so decoding has to
  // go on into the damaged code. With the size 0xFFFFFFFF a first chunk of up to 65,000 bytes is
  // expected: three stored bytes fall short of it, while a full LZ chunk succeeds and the error
  // comes when the second header is looked for.
  const Case cases[] = {
      {5, header_only, "FILE.DAT: truncated chunk header"},
      {5, {0, 1, 10, 0, 'a', 'b'}, "FILE.DAT: chunk longer than its file"},
      {5, fixtures::chunk(1, text_bytes("abc")), "FILE.DAT: stored chunk too short"},
      {5, fixtures::chunk(7, text_bytes("abc")), "FILE.DAT: unknown chunk method 0x7"},
      {9, fixtures::chunk(8, long_length.bytes()), "FILE.DAT: corrupt LZ length code"},
      {9, fixtures::chunk(8, long_offset.bytes()), "FILE.DAT: corrupt LZ offset code"},
      {9, fixtures::chunk(8, reach.bytes()), "FILE.DAT: LZ match reaches 2 bytes before its chunk"},
      {9, fixtures::chunk(8, wrapped.bytes()), "FILE.DAT: corrupt LZ offset code"},
      // A recorded size far beyond what the chunks hold ends at the missing chunk header.
      {0xFFFFFFFFu, fixtures::chunk(1, text_bytes("abc")), "FILE.DAT: stored chunk too short"},
      {0xFFFFFFFFu, fixtures::encode_member(std::vector<std::uint8_t>(65000, 'a'), ChunkMethod::Lz),
       "FILE.DAT: truncated chunk header"},
  };
  for (const Case& c : cases) {
    auto unpacked = unpack_only(raw_member(c.size, c.chunks));
    ASSERT_FALSE(unpacked.ok()) << c.error;
    EXPECT_EQ(unpacked.error(), c.error);
  }
  // A member of size 0 reads no chunk at all.
  auto empty = unpack_only(raw_member(0, header_only));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace vorn
