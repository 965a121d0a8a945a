// Starts the real program headless against each synthetic install and reads what it reports.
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

#include "fixtures/synthetic_install.hpp"
#include "support/read_text.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace vorn {
namespace {

using test::read_text;

// Runs the program for a few frames with only the test's VORN_ and SDL_ settings; its log, or an
// explanation when it did not end by itself in time.
std::string run_program(const std::filesystem::path& dir, const std::filesystem::path& install) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("VORN_", 0) != 0 && kv.rfind("SDL_", 0) != 0 && kv.rfind("TMPDIR=", 0) != 0) env.push_back(kv);
  }
  for (std::string kv : std::initializer_list<std::string>{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORN_NO_AUDIO=1",
                         "VORN_TEST_QUIT_AFTER_FRAMES=3", "TMPDIR=" + dir.string(),
                         "VORN_USER_DATA_DIR=" + (dir / "user").string(),
                         "VORN_ASSETS_DIR=" + (dir / "assets").string(), "VORN_DOS_DIR=" + install.string()})
    env.push_back(kv);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::filesystem::path log = dir / "log.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string program = VORN_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "program did not start";

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "program failed:\n" + read_text(log);
      return read_text(log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return "program did not end:\n" + read_text(log);
}

TEST(SyntheticInstallProgram, ProgramReportsEachEdition) {
  for (const bool full : {false, true}) {
    test::TempDir dir;
    const auto install = dir / "kolt";
    if (full)
      fixtures::write_full_install(install);
    else
      fixtures::write_demo_install(install);
    const std::string log = run_program(dir.path(), install);
    const std::string expected =
        std::string("Kolt 1996 ") + (full ? "full" : "demo") + " detected at " + install.string();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace vorn
