// Starts the real program headless with an empty user folder and no install, reads its log, and
// ends it the way a person at a terminal would: Ctrl+C.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/program_child.hpp"
#include "support/read_text.hpp"
#include "support/temp_dir.hpp"

namespace {

using Child = vorn::test::ProgramChild;
using vorn::test::finish_program;
using vorn::test::read_text;
using vorn::test::start_program;

// Polls the child's log file every 20 ms until the text appears or the limit runs out. It does not
// notice the child ending early, so that case also waits for the full limit.
bool wait_for_text(const Child& child, const std::string& text, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (read_text(child.log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ProgramEndToEnd, StartsWithoutAnInstallAndCtrlCEndsItCleanly) {
  vorn::test::TempDir dir;
  Child child = start_program(dir.path());
  ASSERT_GT(child.pid, 0);
  // The result is kept and asserted only after the child has been interrupted and collected,
  // because a failing ASSERT returns at once and would leave the program running.
  const bool started = wait_for_text(child, "No DOS Kolt install found", std::chrono::seconds(60));
  kill(child.pid, SIGINT);
  const int code = finish_program(child, std::chrono::seconds(60));
  const std::string log = read_text(child.log);
  ASSERT_TRUE(started) << log;
  EXPECT_EQ(code, 0) << log;
  const auto starting = log.find("Vorn starting up");
  const auto selftest = log.find("Map selftest passed (32x24, 2 zones, 2 objects)");
  const auto missing = log.find("No DOS Kolt install found");
  // Both searches must succeed before their positions are compared: npos is the largest value, so
  // an absent line would look like one that came last. The third position is covered by the check
  // on started.
  ASSERT_NE(starting, std::string::npos) << log;
  ASSERT_NE(selftest, std::string::npos) << log;
  EXPECT_LT(starting, selftest);
  EXPECT_LT(selftest, missing);
  EXPECT_EQ(log.find("Fatal"), std::string::npos) << log;
  // The self-test cleans up after itself.
  EXPECT_FALSE(std::filesystem::exists(dir / "vorn_map_selftest.map"));
}

TEST(ProgramEndToEnd, BoundedRunForTestsEndsByItself) {
  vorn::test::TempDir dir;
  // No signal is sent in this test; the frame limit alone has to end the program within the 60
  // seconds.
  Child child = start_program(dir.path(), {"VORN_TEST_QUIT_AFTER_FRAMES=3", "VORN_NO_AUDIO=1"});
  ASSERT_GT(child.pid, 0);
  const int code = finish_program(child, std::chrono::seconds(60));
  const std::string log = read_text(child.log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_NE(log.find("audio: disabled by VORN_NO_AUDIO"), std::string::npos) << log;
}

}  // namespace
