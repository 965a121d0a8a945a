#pragma once
// The two ways the readers of the original files reach the disk: reading one file whole, and
// resolving an original (upper-case) name inside a folder. Kept in one place so every reader
// goes through the same resource stream and case-insensitive lookup.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn {

// The whole file, or nothing when it cannot be opened or read.
// A regular file (or a file of the built-in folder): something a whole-file read can finish.
bool is_readable_file(const std::filesystem::path& path);

std::optional<std::vector<std::uint8_t>> read_original_file(const std::filesystem::path& path);

// `name` ("LEVEL06/LEVEL06.MAP") resolved inside `folder` without regard to case. The result may
// not exist; callers test it.
std::filesystem::path find_original_file(const std::filesystem::path& folder, std::string_view name);

// Last path component as text, for log lines.
std::string file_name_of(const std::filesystem::path& path);

}  // namespace vorn
