/*
 * Checks that log() turns a level number into an SDL priority and passes the formatted text on
 * unchanged. A LogCapture collects what reaches SDL, so it has to exist before the call under
 * test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/log.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

TEST(Log, LevelsMapToSdlPrioritiesInTheApplicationCategory) {
  struct Case {
    int level;
    SDL_LogPriority priority;
  };
  // Levels outside 0 to 3, here 7 and -1, fall back to the info priority.
  const Case cases[] = {{0, SDL_LOG_PRIORITY_DEBUG}, {1, SDL_LOG_PRIORITY_INFO}, {2, SDL_LOG_PRIORITY_WARN},
                        {3, SDL_LOG_PRIORITY_ERROR}, {7, SDL_LOG_PRIORITY_INFO}, {-1, SDL_LOG_PRIORITY_INFO}};
  for (const Case& c : cases) {
    test::LogCapture capture;
    log(c.level, "level {}", c.level);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].priority, c.priority) << "level " << c.level;
    EXPECT_EQ(capture.lines()[0].category, SDL_LOG_CATEGORY_APPLICATION);
    EXPECT_EQ(capture.lines()[0].text, "level " + std::to_string(c.level));
  }
}

TEST(Log, MessagesAreWrittenVerbatim) {
  test::LogCapture capture;
  log(kLogInfo, "config hot-reloaded (Shift+F5)");
  log(kLogWarning, "config: {} unknown key(s) in {} (first: {})", 5, "", "hud.minimap.h");
  // These arguments contain printf directives that must come out as written, so the finished
  // message may not be handed to SDL as a format string.
  log(kLogInfo, "AssetManager: failed to load '{}': {}", std::string("a%sb%dc"), "%n");
  log(kLogError, "{:02}/{}", 7, 2.5);
  std::string empty;
  // An empty message still produces a line with its own priority.
  log(kLogWarning, "{}", empty);
  ASSERT_EQ(capture.lines().size(), 5u);
  EXPECT_EQ(capture.lines()[0].text, "config hot-reloaded (Shift+F5)");
  EXPECT_EQ(capture.lines()[1].text, "config: 5 unknown key(s) in  (first: hud.minimap.h)");
  EXPECT_EQ(capture.lines()[2].text, "AssetManager: failed to load 'a%sb%dc': %n");
  EXPECT_EQ(capture.lines()[3].text, "07/2.5");
  EXPECT_EQ(capture.lines()[4].text, "");
  EXPECT_EQ(capture.lines()[4].priority, SDL_LOG_PRIORITY_WARN);
}

}  // namespace
}  // namespace vorn
