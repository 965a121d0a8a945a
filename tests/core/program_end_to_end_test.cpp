// Starts the real program headless with an empty user folder and no install, reads its log, and
// ends it the way a person at a terminal would: Ctrl+C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/read_text.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  std::filesystem::path log;
};

using vorn::test::read_text;

// The program's environment: ours, less anything that would find an install, plus the test's own.
std::vector<std::string> child_environment(const std::filesystem::path& dir, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    for (const char* drop : {"VORN_", "SDL_", "TMPDIR="}) {
      if (kv.rfind(drop, 0) == 0) goto skip;
    }
    env.push_back(kv);
  skip:;
  }
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("TMPDIR=" + dir.string());
  env.push_back("VORN_USER_DATA_DIR=" + (dir / "user").string());
  env.push_back("VORN_ASSETS_DIR=" + (dir / "assets").string());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Child start(const std::filesystem::path& dir, const std::vector<std::string>& extra = {}) {
  Child child;
  child.log = dir / "log.txt";
  std::vector<std::string> env = child_environment(dir, extra);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());  // no install in the working folder
  std::string program = VORN_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Waits for the child to end; kills it after the time limit. The exit code, or −1.
int finish(Child& child, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, &status, 0);
  return -1;
}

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
  Child child = start(dir.path());
  ASSERT_GT(child.pid, 0);
  const bool started = wait_for_text(child, "No DOS Kolt install found", std::chrono::seconds(60));
  kill(child.pid, SIGINT);
  const int code = finish(child, std::chrono::seconds(60));
  const std::string log = read_text(child.log);
  ASSERT_TRUE(started) << log;
  EXPECT_EQ(code, 0) << log;
  const auto starting = log.find("Vorn starting up");
  const auto selftest = log.find("Map selftest passed (32x24, 2 zones, 2 objects)");
  const auto missing = log.find("No DOS Kolt install found");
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
  Child child = start(dir.path(), {"VORN_TEST_QUIT_AFTER_FRAMES=3", "VORN_NO_AUDIO=1"});
  ASSERT_GT(child.pid, 0);
  const int code = finish(child, std::chrono::seconds(60));
  const std::string log = read_text(child.log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_NE(log.find("audio: disabled by VORN_NO_AUDIO"), std::string::npos) << log;
}

}  // namespace
