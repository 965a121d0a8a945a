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
  // A setting in `extra` replaces one of the same name from above.
  for (const std::string& kv : extra) {
    const std::string name = kv.substr(0, kv.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(kv);
  }
  return env;
}

// Spawns `argv` with `env` in `dir`, its output in the folder's log.txt.
inline ProgramChild spawn_in(const std::filesystem::path& dir, std::vector<std::string> argv,
                             std::vector<std::string> env) {
  ProgramChild child;
  child.log = dir / "log.txt";
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (std::string& s : argv) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());  // no install in the working folder
  if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// `extra` holds NAME=value settings added after the defaults.
inline ProgramChild start_program(const std::filesystem::path& dir, const std::vector<std::string>& extra = {}) {
  return spawn_in(dir, {VORN_PROGRAM}, program_environment(dir, extra));
}

// The same in an X server of its own (xvfb-run, which must be installed): a real window whose
// renderer has no vertical sync. The child is xvfb-run; the program runs below it.
inline ProgramChild start_program_under_xvfb(const std::filesystem::path& dir, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> settings = {"SDL_VIDEODRIVER=x11"};
  settings.insert(settings.end(), extra.begin(), extra.end());
  std::vector<std::string> env = program_environment(dir, settings);
  return spawn_in(dir, {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x800x24", VORN_PROGRAM}, std::move(env));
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
