#include "dos/files/original_file_io.hpp"

#include <string>
#include <system_error>

#include "dos/files/file_lookup.hpp"
#include "dos/files/resource_input.hpp"

namespace vorn {

bool is_readable_file(const std::filesystem::path& path) {
  if (path.empty()) return false;
  if (is_builtin_path(path)) return true;
  // A folder opens as a stream on some systems and reports a meaningless size; a pipe or device
  // would block the read.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::vector<std::uint8_t>> read_original_file(const std::filesystem::path& path) {
  if (!is_readable_file(path)) return std::nullopt;
  ResourceInput in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff end = in.tellg();
  if (end < 0 || !in.seekg(0)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
  // A short read is a failure, never a file padded with zeros.
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), end)) return std::nullopt;
  return bytes;
}

std::filesystem::path find_original_file(const std::filesystem::path& folder, std::string_view name) {
  return dos_find_file(folder, name);
}

std::string file_name_of(const std::filesystem::path& path) { return path.filename().string(); }


}  // namespace vorn
