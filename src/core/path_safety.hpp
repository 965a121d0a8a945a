#pragma once
// Names that come from data or configuration and become paths must stay inside their folder.
#include <filesystem>
#include <string_view>

namespace vorn {

// True for a non-empty relative path without a root and without a ".." component.
inline bool is_contained_relative_path(const std::filesystem::path& p) {
  if (p.empty() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

// True for a name that can only be one component of a path: not empty, not a dot name, and with no
// separator of either system nor an embedded NUL that would cut the path short.
inline bool is_single_path_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace vorn
