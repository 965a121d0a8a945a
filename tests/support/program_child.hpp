#pragma once
// Starts the real program headless in a test's folder, with its output in a log file there. The
// environment is ours less anything that could find an install or another user folder, plus the
// test's own settings.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vorn::test {

struct ProgramChild {
  pid_t pid = -1;  // not positive when the program did not start
  std::filesystem::path log;
};

inline std::vector<std::string> program_environment(const std::filesystem::path& dir,
                                                    const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("VORN_", 0) != 0 && kv.rfind("SDL_", 0) != 0 && kv.rfind("TMPDIR=", 0) != 0) env.push_back(kv);
  }
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("TMPDIR=" + dir.string());
  env.push_back("VORN_USER_DATA_DIR=" + (dir / "user").string());
  env.push_back("VORN_ASSETS_DIR=" + (dir / "assets").string());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// `extra` holds NAME=value settings added after the defaults.
inline ProgramChild start_program(const std::filesystem::path& dir, const std::vector<std::string>& extra = {}) {
  ProgramChild child;
  child.log = dir / "log.txt";
  std::vector<std::string> env = program_environment(dir, extra);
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
inline int finish_program(ProgramChild& child, std::chrono::seconds limit) {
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

}  // namespace vorn::test
