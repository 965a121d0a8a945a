#pragma once
// Runs one test of this very test program again in a fresh process, which writes what it computed
// to the file named by an environment variable; returns that file's text ("" when the run failed).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorn::test {

inline std::string rerun_self(const std::string& env_name, const std::string& test_filter,
                              const std::filesystem::path& out) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = env_name + "='" + out.string() + "' '" + self + "' --gtest_filter=" + test_filter +
                              " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vorn::test
