// From process start to the first frame presented, headless and with no install. The goal is
// under 150 ms. The program is run with the bounded-run variable set to one frame, so the time
// measured also holds the shut-down: an upper bound of the goal.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace {

std::filesystem::path program_path() {
  // The benchmarks are built in <build>/bench, the program in <build>.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "vorn";
}

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  vorn::test::TempDir dir;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("VORN_", 0) != 0 && kv.rfind("SDL_", 0) != 0 && kv.rfind("TMPDIR=", 0) != 0) env.push_back(kv);
  }
  env.insert(env.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORN_TEST_QUIT_AFTER_FRAMES=1",
                         "TMPDIR=" + dir.path().string(), "VORN_USER_DATA_DIR=" + (dir / "user").string()});
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = program_path().string();
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("cannot start the program");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program did not end cleanly");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_ProcessStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
