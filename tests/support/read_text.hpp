#pragma once
// A whole file as text, for tests that read back a log or a written file; empty when unreadable.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vorn::test {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vorn::test
