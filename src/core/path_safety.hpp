#pragma once
// Names that come from data or configuration and become paths must stay inside their folder.
#include <filesystem>

namespace vorn {

// True for a non-empty relative path without a root and without a ".." component.
inline bool is_contained_relative_path(const std::filesystem::path& p) {
  if (p.empty() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace vorn
