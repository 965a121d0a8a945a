#pragma once
// Resolves original file names ("LEVEL06/LEVEL06.MAP") inside a folder whatever the case of the
// names on disk. Successful resolutions are cached for the rest of the run.
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string_view>

namespace vorn {

// Resolves `relative` ("/" between components) inside `folder`, one component at a time, taking
// the first entry that matches in ASCII case-insensitively. When a component is missing, the
// result is the path reached so far joined with the rest of the name as given (a path that does
// not exist). An empty folder gives an empty path. A name with a ".." component is refused with
// an empty path: names come from data files and must not leave the folder. A leading "/" is
// skipped, so such a name still resolves inside the folder. Safe from any thread.
std::filesystem::path dos_find_file(const std::filesystem::path& folder, std::string_view relative);

// The first name whose resolution is a non-empty file; when none is, the resolution of the first
// name. `names` must not be empty.
std::filesystem::path dos_find_first_of(const std::filesystem::path& folder, std::span<const std::string_view> names);
std::filesystem::path dos_find_first_of(const std::filesystem::path& folder,
                                        std::initializer_list<std::string_view> names);

}  // namespace vorn
