#pragma once
// Runs one test of this very test program again in a fresh process, which writes what it computed
// to the file named by an environment variable; returns that file's text ("" when the run failed).
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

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

// The parity check's two fresh processes: `test_filter` run twice, each writing its own file in a
// temporary folder; the two texts ("" for a run that failed).
inline std::array<std::string, 2> rerun_self_twice(const std::string& env_name, const std::string& test_filter) {
  TempDir dir;
  std::array<std::string, 2> outputs;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    outputs[i] = rerun_self(env_name, test_filter, dir / ("run" + std::to_string(i) + ".txt"));
  }
  return outputs;
}

// The parent's side of a parity test: both fresh processes ran and wrote exactly `expected`.
inline void expect_fresh_processes_agree(const std::string& env_name, const std::string& test_filter,
                                         const std::string& expected) {
  const auto outputs = rerun_self_twice(env_name, test_filter);
  ASSERT_FALSE(outputs[0].empty());
  ASSERT_FALSE(outputs[1].empty());
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], expected);
}

}  // namespace vorn::test
