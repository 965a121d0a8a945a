// Frame pacing without vertical sync: a frame that came back early waits out the rest of its
// display period, so an idle screen on a renderer that does not wait for the display does not
// spin a core. The end-to-end case runs the real program in an X server of its own (Xvfb, whose
// renderer has no vertical sync) and reads the CPU time the program used.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/app_harness.hpp"
#include "fixtures/synthetic_install.hpp"
#include "shell/application.hpp"
#include "support/env_var.hpp"
#include "support/program_child.hpp"
#include "support/read_text.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FramePacing, WaitsOutTheRestOfTheDisplayPeriod) {
  struct Case {
    std::uint64_t frame_ns;
    int rate;
    std::uint64_t wait_ns;
  };
  const Case cases[] = {
      {100'000, 60, 16'566'666},    // an idle frame without vertical sync
      {0, 0, 16'666'666},           // an unknown rate counts as 60
      {2'000'000, 144, 4'944'444},  // a faster display waits less
      {16'000'000, 60, 0},          // less than a millisecond left: not worth a sleep
      {16'700'000, 60, 0},          // vertical sync already waited
      {40'000'000, 60, 0},          // a slow frame never waits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_pacing_wait_ns(c.frame_ns, c.rate), c.wait_ns) << c.frame_ns << " ns at " << c.rate;
  }
  EXPECT_EQ(frame_rate_for(nullptr), 60);
}

// The loop itself: with vertical sync turned off on a renderer that never waits for a display,
// frames still come no faster than the frame rate, and the scene's time step sees the real time.
TEST(FramePacing, TheLoopKeepsToTheFrameRateWithoutVerticalSync) {
  test::HeadlessEnvironment env;
  test::EnvVar no_audio("VORN_NO_AUDIO", "1");
  test::Journal journal;
  Application app(test::test_launch());
  SDL_RenderSetVSync(app.renderer->get(), 0);
  auto& scene = test::make_current(app, std::make_unique<test::RecordingScene>("s", journal));
  constexpr int kFrames = 20;
  scene.update_hook = test::stop_after(kFrames);
  const auto from = std::chrono::steady_clock::now();
  app.run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - from;
  const double period = 1.0 / frame_rate_for(app.window->get());
  // A lower bound only: a slow machine takes longer, never shorter.
  EXPECT_GE(took.count(), (kFrames - 1) * period * 0.8) << "frames came faster than the frame rate";
}

// utime + stime of a process, in seconds, from /proc; empty once it is gone.
std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name in parentheses may hold spaces; the fields counted from it are fixed.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program started by xvfb-run (a child of the child we started), by its executable.
std::optional<pid_t> program_below(pid_t parent) {
  const fs::path program = fs::canonical(VORN_PROGRAM);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) != program || ec) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

bool wait_for_text(const fs::path& log, const std::string& text, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (test::read_text(log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(FramePacing, AnIdleMenuUnderXvfbUsesLittleOfACore) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0 || access("/usr/bin/xauth", X_OK) != 0)
    GTEST_SKIP() << "xvfb-run and xauth are not installed (tools/setup.sh installs them)";
  test::TempDir dir;
  fixtures::write_demo_install(dir / "kolt");
  test::ProgramChild child = test::start_program_under_xvfb(
      dir.path(), {"VORN_NO_AUDIO=1", "VORN_DOS_DIR=" + (dir / "kolt").string(),
                   // The X11 path's system libraries keep a little memory to the end; that is
                   // theirs, and this run is about time, so the leak check is off here.
                   "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(child.pid, 0);
  const bool started = wait_for_text(child.log, "Kolt 1996 demo detected", 30s);
  std::optional<pid_t> program;
  for (int tries = 0; started && !program && tries < 100; ++tries) {
    program = program_below(child.pid);
    if (!program) std::this_thread::sleep_for(20ms);
  }
  std::optional<double> used;
  std::chrono::duration<double> wall{};
  if (program) {
    std::this_thread::sleep_for(1s);  // past entering the menu
    const auto from = std::chrono::steady_clock::now();
    const std::optional<double> cpu_from = cpu_seconds(*program);
    std::this_thread::sleep_for(8s);
    const std::optional<double> cpu_to = cpu_seconds(*program);
    wall = std::chrono::steady_clock::now() - from;
    if (cpu_from && cpu_to) used = *cpu_to - *cpu_from;
    kill(*program, SIGINT);
  } else {
    kill(child.pid, SIGTERM);
  }
  const int code = test::finish_program(child, 30s);
  const std::string log = test::read_text(child.log);
  ASSERT_TRUE(started) << log;
  ASSERT_TRUE(program) << "the program was not found below xvfb-run\n" << log;
  ASSERT_TRUE(used) << log;
  EXPECT_EQ(code, 0) << log;
  const double share = *used / wall.count();
  RecordProperty("cpu_share_percent", static_cast<int>(share * 100));
  EXPECT_LT(share, 0.4) << "the idle menu used " << share * 100 << "% of a core\n" << log;
}

}  // namespace
}  // namespace vorn
