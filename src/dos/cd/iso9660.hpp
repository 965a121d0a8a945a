#pragma once
// Read-only access to an ISO 9660 image of a CD (plain 2048-byte sectors or raw 2352/2336-byte
// sectors), opened directly or through a cue sheet. Only what a single-track data disc needs:
// the primary volume descriptor and plain directory records.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vorn {

struct CdDirEntry {
  std::string name;  // as recorded, without the version suffix and a trailing dot
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  bool is_directory = false;
};

class CdImage {
 public:
  CdImage() = default;
  CdImage(const CdImage&) = delete;
  CdImage& operator=(const CdImage&) = delete;

  // The path may be the image itself or a cue sheet that names it.
  Status open(const std::filesystem::path& path);

  // The whole file, exactly `size` bytes.
  Result<std::vector<std::uint8_t>> read_file(const CdDirEntry& entry);
  // A byte range of one file; false when it ends after the file or a read fails.
  bool read(const CdDirEntry& entry, std::uint64_t offset, char* buffer, std::uint64_t length);
  Result<std::vector<CdDirEntry>> read_directory(const CdDirEntry& directory);
  // Case-insensitive, "/" between components; an empty path is the root.
  Result<CdDirEntry> find(std::string_view path);
  // Copies the directory's whole tree into `destination`.
  Status extract_tree(const CdDirEntry& directory, const std::filesystem::path& destination);

  const std::filesystem::path& data_path() const { return data_path_; }
  std::uint32_t sector_size() const { return sector_size_; }
  std::uint32_t data_offset() const { return data_offset_; }
  const std::string& volume_id() const { return volume_id_; }
  const CdDirEntry& root() const { return root_; }

 private:
  bool read_block(std::uint64_t block, char* out);
  bool read_raw(std::uint64_t position, char* out, std::uint64_t length);
  Status extract_tree_inner(const CdDirEntry& directory, const std::filesystem::path& destination,
                            std::vector<std::uint32_t>& extracted);

  std::ifstream stream_;
  std::filesystem::path data_path_;
  std::uint64_t file_size_ = 0;
  std::uint32_t sector_size_ = 2048;
  std::uint32_t data_offset_ = 0;
  std::string volume_id_;
  CdDirEntry root_{"", 0, 0, true};
};

// For a ".cue" path (any letter case): the data file the sheet names, or empty when it names none
// or cannot be read. Any other path comes back unchanged.
std::filesystem::path parse_cue_sheet(const std::filesystem::path& path);

}  // namespace vorn
