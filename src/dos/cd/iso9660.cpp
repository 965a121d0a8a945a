#include "dos/cd/iso9660.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/ascii.hpp"
#include "core/atomic_file.hpp"
#include "core/byte_reader.hpp"
#include "core/path_safety.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBlock = 2048;
constexpr std::uint64_t kDescriptorBlock = 16;

struct SectorLayout {
  std::uint32_t sector_size;
  std::uint32_t data_offset;
};
// Tried in this order; a layout is probed only when the file holds 17 of its sectors.
constexpr std::array<SectorLayout, 4> kLayouts{{{2048, 0}, {2352, 16}, {2352, 24}, {2336, 8}}};


}  // namespace

Status CdImage::open(const fs::path& path) {
  data_path_ = parse_cue_sheet(path);
  if (data_path_.empty()) return make_error(fmt::format("{} names no data file", path.filename().string()));
  std::error_code ec;
  if (!fs::is_regular_file(data_path_, ec))
    return make_error(fmt::format("{} is missing", data_path_.filename().string()));
  const std::uintmax_t size = fs::file_size(data_path_, ec);
  if (ec) return make_error(fmt::format("cannot read {}", data_path_.string()));
  file_size_ = size;
  if (stream_.is_open()) stream_.close();
  stream_.clear();
  stream_.open(data_path_, std::ios::binary | std::ios::in);
  if (!stream_) return make_error(fmt::format("cannot open {}", data_path_.string()));

  std::array<char, kBlock> pvd{};
  bool found = false;
  for (const SectorLayout& layout : kLayouts) {
    if (file_size_ < 17ull * layout.sector_size) continue;
    const std::uint64_t at = kDescriptorBlock * layout.sector_size + layout.data_offset;
    if (!read_raw(at, pvd.data(), kBlock)) continue;
    if (pvd[0] == 1 && std::memcmp(pvd.data() + 1, "CD001", 5) == 0) {
      sector_size_ = layout.sector_size;
      data_offset_ = layout.data_offset;
      found = true;
      break;
    }
  }
  if (!found) return make_error(fmt::format("{} is not an ISO 9660 CD image", data_path_.filename().string()));

  volume_id_ = std::string(trim_ascii_space(std::string_view(pvd.data() + 40, 32)));
  ByteReader r(pvd.data(), pvd.size());
  r.seek(158);
  root_ = CdDirEntry{"", r.u32().value_or(0), 0, true};
  r.seek(166);
  root_.size = r.u32().value_or(0);
  return Ok{};
}

bool CdImage::read_raw(std::uint64_t position, char* out, std::uint64_t length) {
  if (position > file_size_ || length > file_size_ - position) return false;
  stream_.clear();
  stream_.seekg(static_cast<std::streamoff>(position));
  if (!stream_) return false;
  stream_.read(out, static_cast<std::streamsize>(length));
  return static_cast<bool>(stream_);
}

bool CdImage::read_block(std::uint64_t block, char* out) {
  return read_raw(block * sector_size_ + data_offset_, out, kBlock);
}

Result<std::vector<std::uint8_t>> CdImage::read_file(const CdDirEntry& entry) {
  if (entry.size == 0) return std::vector<std::uint8_t>{};
  const std::uint64_t blocks = (std::uint64_t{entry.size} + kBlock - 1) / kBlock;
  // The extent and size come from the disc: make sure every block lies inside the data file
  // before allocating for them, and fail at the block where the read would have failed.
  if (sector_size_ == kBlock) {
    if (std::uint64_t{entry.extent} * kBlock + blocks * kBlock > file_size_)
      return make_error(fmt::format("{}: read error at sector {}", entry.name, entry.extent));
  } else {
    const std::uint64_t last_end = (entry.extent + blocks - 1) * sector_size_ + data_offset_ + kBlock;
    if (last_end > file_size_) {
      std::uint64_t first_bad = entry.extent;
      if (file_size_ >= data_offset_ + kBlock) {
        const std::uint64_t fitting = (file_size_ - data_offset_ - kBlock) / sector_size_ + 1;  // blocks 0..fitting-1
        first_bad = std::max<std::uint64_t>(entry.extent, fitting);
      }
      return make_error(fmt::format("{}: read error at sector {}", entry.name, first_bad));
    }
  }

  std::vector<std::uint8_t> data(blocks * kBlock, 0);
  char* out = reinterpret_cast<char*>(data.data());
  if (sector_size_ == kBlock) {
    if (!read_raw(std::uint64_t{entry.extent} * kBlock, out, data.size()))
      return make_error(fmt::format("{}: read error at sector {}", entry.name, entry.extent));
  } else {
    for (std::uint64_t i = 0; i < blocks; ++i) {
      if (!read_block(entry.extent + i, out + i * kBlock))
        return make_error(fmt::format("{}: read error at sector {}", entry.name, entry.extent + i));
    }
  }
  data.resize(entry.size);
  return data;
}

bool CdImage::read(const CdDirEntry& entry, std::uint64_t offset, char* buffer, std::uint64_t length) {
  if (offset > entry.size || length > entry.size - offset) return false;
  if (sector_size_ == kBlock) return read_raw(std::uint64_t{entry.extent} * kBlock + offset, buffer, length);
  std::array<char, kBlock> block;
  while (length > 0) {
    if (!read_block(entry.extent + offset / kBlock, block.data())) return false;
    const std::uint64_t within = offset % kBlock;
    const std::uint64_t n = std::min(kBlock - within, length);
    std::memcpy(buffer, block.data() + within, n);
    buffer += n;
    offset += n;
    length -= n;
  }
  return true;
}

Result<std::vector<CdDirEntry>> CdImage::read_directory(const CdDirEntry& directory) {
  if (!directory.is_directory) return make_error(fmt::format("{} is not a directory", directory.name));
  auto data = read_file(directory);
  if (!data) return make_error(data.error());
  const std::vector<std::uint8_t>& d = data.value();
  std::vector<CdDirEntry> entries;
  std::size_t at = 0;
  while (at < d.size()) {
    const std::size_t length = d[at];
    if (length == 0) {  // the rest of this block is padding
      at = (at / kBlock + 1) * kBlock;
      continue;
    }
    if (length < 34 || at + length > d.size()) return make_error("corrupt directory record");
    ByteReader r(d.data() + at, length);
    r.seek(2);
    const std::uint32_t extent = r.u32().value_or(0);
    r.seek(10);
    const std::uint32_t size = r.u32().value_or(0);
    const std::uint8_t flags = d[at + 25];
    const std::size_t id_length = d[at + 32];
    if (id_length + 33 > length) return make_error("corrupt directory record");
    std::string_view id(reinterpret_cast<const char*>(d.data() + at + 33), id_length);
    at += length;
    if (id.size() == 1 && (id[0] == '\0' || id[0] == '\1')) continue;  // the directory itself, its parent
    if (const std::size_t semicolon = id.find(';'); semicolon != std::string_view::npos) id = id.substr(0, semicolon);
    if (!id.empty() && id.back() == '.') id.remove_suffix(1);
    entries.push_back(CdDirEntry{std::string(id), extent, size, (flags & 0x02) != 0});
  }
  return entries;
}

Result<CdDirEntry> CdImage::find(std::string_view path) {
  CdDirEntry current = root_;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view component = path.substr(at, slash - at);
    at = slash + 1;
    if (component.empty()) continue;
    auto listing = read_directory(current);
    if (!listing) return make_error(listing.error());
    auto hit = std::find_if(listing->begin(), listing->end(),
                            [&](const CdDirEntry& e) { return equal_ignoring_ascii_case(e.name, component); });
    if (hit == listing->end()) return make_error(fmt::format("{} is not on the disc", path));
    current = *hit;
  }
  return current;
}

Status CdImage::extract_tree(const CdDirEntry& directory, const fs::path& destination) {
  std::vector<std::uint32_t> extracted{directory.extent};
  return extract_tree_inner(directory, destination, extracted);
}

Status CdImage::extract_tree_inner(const CdDirEntry& directory, const fs::path& destination,
                                   std::vector<std::uint32_t>& extracted) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return make_error(fmt::format("cannot create {}", destination.string()));
  auto listing = read_directory(directory);
  if (!listing) return make_error(listing.error());
  for (const CdDirEntry& entry : listing.value()) {
    if (!is_single_path_component(entry.name))
      return make_error(fmt::format("disc entry \"{}\" would leave {}", entry.name, destination.string()));
    const fs::path target = destination / entry.name;
    if (entry.is_directory) {
      // A damaged disc can point a directory record back at a directory already copied; a real
      // tree names each directory once, so a repeat is refused instead of copied forever.
      if (std::find(extracted.begin(), extracted.end(), entry.extent) != extracted.end())
        return make_error(fmt::format("{}: directory appears twice on the disc", entry.name));
      extracted.push_back(entry.extent);
      if (auto status = extract_tree_inner(entry, target, extracted); !status) return status;
      continue;
    }
    auto bytes = read_file(entry);
    if (!bytes) return make_error(bytes.error());
    if (!write_file_atomic(target, bytes.value())) return make_error(fmt::format("cannot write {}", target.string()));
  }
  return Ok{};
}

}  // namespace vorn
