#include "dos/cd/installer_archive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "core/byte_reader.hpp"

namespace vorn {
namespace {

constexpr std::size_t kDirectoryStart = 128;
constexpr std::size_t kShortRecord = 22;
constexpr std::size_t kLongRecord = 29;
constexpr std::uint64_t kChunkOutput = 65000;

std::string trim_spaces(std::span<const std::uint8_t> field) {
  std::size_t n = field.size();
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(field.data()), n);
}

// Least significant bit first; the payload's first three bits are not part of the stream. Bits
// past the payload read as 0 and mark the stream exhausted. A 64-bit window keeps this cheap: the
// stream's bit order is the window's, so n bits come out with one mask.
class LsbBits {
 public:
  explicit LsbBits(std::span<const std::uint8_t> payload)
      : data_(payload.data()), size_(payload.size()), left_(payload.size() * 8) {
    bits(3);
    exhausted_ = false;
  }
  unsigned bit() { return bits(1); }
  std::uint32_t bits(unsigned count) {  // count <= 24
    if (count > left_) {
      exhausted_ = true;
      const std::uint32_t v = static_cast<std::uint32_t>(window()) & ((1u << left_) - 1u);
      consume(static_cast<unsigned>(left_));
      return v;
    }
    const std::uint32_t v = static_cast<std::uint32_t>(window()) & ((1u << count) - 1u);
    consume(count);
    return v;
  }
  bool exhausted() const { return exhausted_; }

 private:
  std::uint64_t window() {
    if (held_ < 24) refill();
    return buffer_;
  }
  void refill() {
    while (held_ <= 56 && next_ < size_) {
      buffer_ |= std::uint64_t{data_[next_++]} << held_;
      held_ += 8;
    }
  }
  void consume(unsigned count) {
    buffer_ >>= count;
    held_ -= std::min<unsigned>(held_, count);
    left_ -= count;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::uint64_t buffer_ = 0;
  unsigned held_ = 0;
  std::uint64_t left_;
  bool exhausted_ = false;
};

// Decodes one packed chunk, appending exactly `want` bytes to `out` or returning an error text.
std::string unpack_lz_chunk(std::span<const std::uint8_t> payload, std::uint64_t want, std::vector<std::uint8_t>& out) {
  LsbBits in(payload);
  const std::size_t chunk_start = out.size();
  out.resize(chunk_start + want);
  std::uint8_t* chunk = out.data() + chunk_start;
  std::size_t added = 0;
  auto fail = [&](std::string text) {
    out.resize(chunk_start + added);
    return text;
  };
  while (added < want) {
    if (in.exhausted()) return fail("LZ stream ends inside a chunk");
    if (in.bit() == 0) {
      chunk[added++] = static_cast<std::uint8_t>(in.bits(8));
      continue;
    }
    unsigned n = 0;
    while (in.bit() == 0)
      if (++n >= 24) return fail("corrupt LZ length code");
    const std::uint32_t length = (1u << n) + 1 + in.bits(n);
    std::uint32_t distance;
    if (length == 2 || in.bit() == 1) {
      const std::uint32_t d = in.bits(8);
      distance = d == 0 ? 256 : d;
    } else {
      unsigned m = 0;
      while (in.bit() == 0)
        if (++m >= 24) return fail("corrupt LZ offset code");
      const std::uint32_t high = in.bits(m + 1);
      const std::uint32_t low = in.bits(8);
      distance = ((1u << (m + 1)) - 1 + high) * 256u + low;  // wraps in 32 bits, as the packer's did
    }
    // A wrapped distance of 0 would copy from the byte not yet written.
    if (distance == 0) return fail("corrupt LZ offset code");
    if (distance > added) return fail(fmt::format("LZ match reaches {} bytes before its chunk", distance));
    // The rest of a match that would pass the chunk's end is dropped.
    const std::size_t count = std::min<std::uint64_t>(length, want - added);
    const std::uint8_t* from = chunk + added - distance;
    if (distance >= count) {
      std::memcpy(chunk + added, from, count);
    } else {
      for (std::size_t i = 0; i < count; ++i) chunk[added + i] = from[i];  // overlaps what it writes
    }
    added += count;
  }
  return {};
}

}  // namespace

Status read_installer_directory(InstallerArchive& archive, std::vector<std::uint8_t> bytes) {
  archive.bytes = std::move(bytes);
  archive.entries.clear();
  const std::vector<std::uint8_t>& b = archive.bytes;
  const std::size_t n = b.size();
  if (n <= 156) return make_error("too small for KOLT.PAC");
  if (b[0] != 'N' || b[1] != 'I') return make_error("not an NI installer archive");

  std::vector<InstallerEntry> entries;
  std::size_t q = kDirectoryStart;
  std::uint64_t directory_end = 0;
  bool last_record = false;
  while (q + kShortRecord <= n) {
    ByteReader r(b.data() + q, n - q);
    InstallerEntry e;
    e.dir_id = r.u8().value_or(0);
    const std::string stem = trim_spaces(*r.take(8));
    const std::string extension = trim_spaces(*r.take(3));
    if (stem.empty()) return make_error("corrupt directory record");
    e.name = extension.empty() ? stem : stem + "." + extension;
    r.seek(17);
    e.size = r.u32().value_or(0);
    const std::uint8_t more = r.u8().value_or(0);
    if (more == 1 && q + kLongRecord <= n) {
      e.end = r.u32().value_or(0);
      entries.push_back(std::move(e));
      q += kLongRecord;
      continue;
    }
    // The last record is the short form; its member runs to the end of the file.
    e.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
    entries.push_back(std::move(e));
    directory_end = q + kShortRecord;
    last_record = true;
    break;
  }
  if (!last_record) directory_end = q;

  std::uint64_t start = directory_end;
  for (InstallerEntry& e : entries) {
    if (e.end < start || e.end > n || start > std::numeric_limits<std::uint32_t>::max())
      return make_error("directory offsets out of range");
    e.start = static_cast<std::uint32_t>(start);
    start = e.end;
  }
  archive.entries = std::move(entries);
  return Ok{};
}

Result<std::vector<std::uint8_t>> unpack_installer_file(const InstallerArchive& archive, const InstallerEntry& entry) {
  const std::uint64_t size = entry.size;
  if (size == 0) return std::vector<std::uint8_t>{};
  auto fail = [&](std::string_view what) { return make_error(fmt::format("{}: {}", entry.name, what)); };
  if (entry.start > entry.end || entry.end > archive.bytes.size()) return fail("truncated chunk header");
  const std::uint8_t* data = archive.bytes.data();

  // The recorded size is only a claim: reserve no more than the member's chunks could yield.
  const std::uint64_t span = entry.end - entry.start;
  const std::uint64_t max_chunks = span >= 4 ? (span - 4) / 5 + 1 : 0;
  std::vector<std::uint8_t> out;
  out.reserve(std::min(size, max_chunks * kChunkOutput));

  std::uint64_t p = entry.start;
  while (out.size() < size) {
    if (p + 4 > entry.end) return fail("truncated chunk header");
    const std::uint8_t method = data[p + 1];
    const std::uint64_t length = u16_at(archive.bytes, static_cast<std::size_t>(p + 2));
    if (p + 4 + length > entry.end) return fail("chunk longer than its file");
    const std::span<const std::uint8_t> payload(data + p + 4, length);
    const std::uint64_t want = std::min(size - out.size(), kChunkOutput);
    if (method == 1) {
      if (length < want) return fail("stored chunk too short");
      out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(want));
    } else if (method == 8 || method == 9) {
      if (std::string error = unpack_lz_chunk(payload, want, out); !error.empty()) return fail(error);
    } else {
      return make_error(fmt::format("{}: unknown chunk method {:#x}", entry.name, method));
    }
    p += length + 5;
  }
  return out;
}

}  // namespace vorn
