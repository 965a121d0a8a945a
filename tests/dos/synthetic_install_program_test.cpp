// Starts the real program headless against each synthetic install and reads what it reports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixtures/synthetic_install.hpp"
#include "support/program_child.hpp"
#include "support/read_text.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using test::read_text;

// Runs the program for a few frames with only the test's VORN_ and SDL_ settings; its log, or an
// explanation when it did not end well by itself in time.
std::string run_program(const std::filesystem::path& dir, const std::filesystem::path& install) {
  test::ProgramChild child = test::start_program(
      dir, {"VORN_NO_AUDIO=1", "VORN_TEST_QUIT_AFTER_FRAMES=3", "VORN_DOS_DIR=" + install.string()});
  if (child.pid <= 0) return "program did not start";
  if (test::finish_program(child, std::chrono::seconds(60)) != 0) {
    return "program failed or did not end:\n" + read_text(child.log);
  }
  return read_text(child.log);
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
