// The frame loop's rules: which keys the application keeps, how scenes switch and how the
// program ends, driven in-process with pushed events on the headless video driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "shell/application.hpp"
#include "audio/audio_manager.hpp"
#include "core/config/settings.hpp"
#include "core/log.hpp"
#include "app/program.hpp"
#include "core/app_harness.hpp"
#include "fixtures/install_builder.hpp"
#include "scenes/main_menu_scene.hpp"
#include "scenes/setup_scene.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

using test::Journal;
using test::key_event;
using test::push;
using test::RecordingScene;
using ::testing::ElementsAre;

// Picks the key presses out of the journal in arrival order and keeps repeats, so plain F5 and
// Shift+F5 show up as two equal entries when both reach the scene.
std::vector<SDL_Keycode> key_downs(const Journal& j) {
  std::vector<SDL_Keycode> keys;
  for (const SDL_Event& e : j.events) {
    if (e.type == SDL_KEYDOWN) keys.push_back(e.key.keysym.sym);
  }
  return keys;
}

// The counterpart for releases; presses and releases are compared apart because the loop may keep
// a press yet pass on its release.
std::vector<SDL_Keycode> key_ups(const Journal& j) {
  std::vector<SDL_Keycode> keys;
  for (const SDL_Event& e : j.events) {
    if (e.type == SDL_KEYUP) keys.push_back(e.key.keysym.sym);
  }
  return keys;
}

// Matches a whole log line, not a part of it: a text that is only the start of a line is not
// found.
bool logged(const test::LogCapture& log, const std::string& text) {
  const auto texts = log.texts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Each test gets a new fixture, so the environment is in place before a test body builds its
// Application, and the journal starts empty.
class FrameLoopTest : public ::testing::Test {
 protected:
  test::HeadlessEnvironment env;
  Journal journal;  // outlives the applications, whose scenes write to it
};

TEST_F(FrameLoopTest, StartsWithTheSetupPlaceholderWhenNoInstallIsFound) {
  test::LogCapture log;
  Application app(test::test_launch());
  ASSERT_TRUE(app.current);
  EXPECT_NE(dynamic_cast<SetupScene*>(app.current.get()), nullptr);
  EXPECT_EQ(global_audio_manager, app.audio.get());
  EXPECT_FALSE(SDL_IsTextInputActive());  // SDL2 starts with it on; scenes turn it on themselves
  const auto texts = log.texts();
  // Finds the first line that starts with the prefix; rfind from position 0 can match only there.
  // All calls search the same copy of the log, which is what makes the iterators comparable by
  // position.
  auto at = [&](const std::string& prefix) {
    return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  };
  // These must be found before the order is compared: a missing line yields end(), and anything
  // found earlier would count as less than it.
  ASSERT_NE(at("Vorn starting up"), texts.end());
  ASSERT_NE(at("Map selftest passed (32x24, 2 zones, 2 objects)"), texts.end());
  ASSERT_NE(at("No DOS Kolt install found"), texts.end());
  EXPECT_LT(at("Window 'Vorn test' created (640x400)"), at("Vorn starting up"));
  EXPECT_LT(at("Vorn starting up"), at("Map selftest passed"));
  EXPECT_LT(at("Map selftest passed"), at("No DOS Kolt install found"));
}

// What the start-up reports of the install in VORN_DOS_DIR, and which scene comes first.
TEST_F(FrameLoopTest, InstallReportAndFirstScene) {
  // The {} in a line stands for the install folder, which is known only once the loop has built
  // it. Every row needs one, because the replacement below throws when it finds none.
  struct Case {
    const char* name;
    void (*build)(fixtures::InstallBuilder&);
    std::string line;
    bool main_menu;
  };
  const Case cases[] = {
      {"neither edition", [](fixtures::InstallBuilder& b) { b.required(); },
       "DOS install at {} is neither the Kolt 1996 demo nor the full game (missing banks); the setup screen will "
       "ask for another folder.",
       false},
      {"demo", [](fixtures::InstallBuilder& b) { b.demo(); }, "Kolt 1996 demo detected at {}", true},
      {"full", [](fixtures::InstallBuilder& b) { b.full(); }, "Kolt 1996 full detected at {}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = env.dir / c.name;
    fixtures::InstallBuilder builder(folder);
    c.build(builder);
    // Set before the Application is built, since the install is looked up during construction.
    test::EnvVar dos("VORN_DOS_DIR", folder.c_str());
    test::LogCapture log;
    Application app(test::test_launch());
    std::string expected = c.line;
    expected.replace(expected.find("{}"), 2, folder.string());
    EXPECT_TRUE(logged(log, expected));
    EXPECT_EQ(dynamic_cast<MainMenuScene*>(app.current.get()) != nullptr, c.main_menu);
    EXPECT_EQ(dynamic_cast<SetupScene*>(app.current.get()) != nullptr, !c.main_menu);
  }
}

// Which key presses reach the scene, with and without text input, for a scene that does or does
// not want text. Releases always reach it.
TEST_F(FrameLoopTest, GlobalKeysFollowTextInputAndTheScenesWish) {
  // The key lists are in push order: F6, F2, F5, m, Shift+F5, a. In the plain row the loop keeps
  // F6, F2, m and Shift+F5, which leaves F5 and a. With text input active only F6 is kept, so F5
  // appears twice. A scene that wants text gets m back, but not F2 or Shift+F5.
  struct Case {
    const char* name;
    bool text_input_active;
    bool scene_wants_text;
    std::vector<SDL_Keycode> reach_scene;
    bool mute_toggled;
    bool reloaded;
  };
  const Case cases[] = {
      {"plain", false, false, {SDLK_F5, SDLK_a}, true, true},
      {"text input active", true, false, {SDLK_F2, SDLK_F5, SDLK_m, SDLK_F5, SDLK_a}, false, false},
      {"scene wants text", false, true, {SDLK_F5, SDLK_m, SDLK_a}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    // The previous row's Application is already gone here, so the deletion its scene noted is
    // wiped too.
    journal = Journal{};
    Application app(test::test_launch());
    auto& scene = test::make_current(app, std::make_unique<RecordingScene>("s", journal, c.scene_wants_text));
    // One frame is enough: the queued events are handled before the loop ends.
    scene.update_hook = test::stop_after(1);
    // Text input is SDL state shared by the whole process, so each row sets it explicitly, after
    // the scene switch.
    if (c.text_input_active) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
    }
    const bool muted_before = app.audio->is_muted();
    cfg::menu.gamma = 0.25f;  // a reload puts the built-in 1.0 back
    push(key_event(SDL_KEYDOWN, SDLK_F6));
    push(key_event(SDL_KEYDOWN, SDLK_F2));
    push(key_event(SDL_KEYDOWN, SDLK_F5));  // without shift: the scene's
    push(key_event(SDL_KEYDOWN, SDLK_m));
    push(key_event(SDL_KEYDOWN, SDLK_F5, KMOD_RSHIFT));
    push(key_event(SDL_KEYDOWN, SDLK_a));
    for (SDL_Keycode k : {SDLK_F2, SDLK_F5, SDLK_F6, SDLK_m}) push(key_event(SDL_KEYUP, k));
    EXPECT_EQ(app.run(), 0);
    SDL_StopTextInput();

    EXPECT_EQ(key_downs(journal), c.reach_scene);
    EXPECT_THAT(key_ups(journal), ElementsAre(SDLK_F2, SDLK_F5, SDLK_F6, SDLK_m));
    EXPECT_EQ(app.audio->is_muted() != muted_before, c.mute_toggled);
    EXPECT_EQ(logged(log, "config hot-reloaded (Shift+F5)"), c.reloaded);
    EXPECT_EQ(cfg::menu.gamma == 1.0f, c.reloaded);
    // The screenshot belongs to F2: the file is expected in exactly the rows where F2 does not
    // reach the scene.
    EXPECT_EQ(std::filesystem::exists(Application::screenshot_path()), !c.text_input_active);
    // Removed so that the next row cannot find this row's file.
    std::filesystem::remove(Application::screenshot_path());
    // Needed for the row without a reload, which would otherwise leave 0.25 in the global settings
    // for later tests.
    cfg::menu.gamma = 1.0f;
  }
}

// The key is still kept from the scene and the mute flag still flips when there is no sound; only
// the log line is left out.
TEST_F(FrameLoopTest, MuteWithoutSoundTogglesSilently) {
  test::EnvVar no_audio("VORN_NO_AUDIO", "1");
  test::LogCapture log;
  Application app(test::test_launch());
  ASSERT_FALSE(app.audio->is_ready());
  test::make_current(app, std::make_unique<RecordingScene>("s", journal)).update_hook = test::stop_after(1);
  // Drops the start-up lines, so that what follows comes from the key press.
  log.clear();
  push(key_event(SDL_KEYDOWN, SDLK_m));
  app.run();
  EXPECT_TRUE(app.audio->is_muted());
  EXPECT_TRUE(key_downs(journal).empty());
  EXPECT_FALSE(logged(log, "audio: muted"));
}

TEST_F(FrameLoopTest, MuteWithSoundLogsEachToggle) {
  test::EnvVar no_audio("VORN_NO_AUDIO", nullptr);
  test::LogCapture log;
  Application app(test::test_launch());
  if (!app.audio->is_ready()) GTEST_SKIP() << "no sound device here";
  test::make_current(app, std::make_unique<RecordingScene>("s", journal)).update_hook = test::stop_after(1);
  log.clear();
  push(key_event(SDL_KEYDOWN, SDLK_m));
  // The second press undoes the first, so the test ends unmuted and needs both log lines to show
  // that two toggles took place.
  push(key_event(SDL_KEYDOWN, SDLK_m));
  app.run();
  EXPECT_FALSE(app.audio->is_muted());
  const auto texts = log.texts();
  EXPECT_THAT(texts, ::testing::IsSupersetOf({"audio: muted", "audio: unmuted"}));
}

TEST_F(FrameLoopTest, TwoPendingScenesInOneFrameEnterOnlyTheSecond) {
  // Held in an optional so that the test can destroy the application midway and read what its
  // shutdown adds to the journal.
  std::optional<Application> app(std::in_place, test::test_launch());
  auto& a = test::make_current(*app, std::make_unique<RecordingScene>("a", journal));
  a.update_hook = [this](Application& app, int frame) {
    if (frame == 1) {
      // Assigning over a pending scene deletes it without on_enter or on_exit, which is why b
      // leaves only one entry.
      app.pending = std::make_unique<RecordingScene>("b", journal);
      app.pending = std::make_unique<RecordingScene>("c", journal);
    }
  };
  // Forgets a.on_enter, noted by make_current, so the list below starts with the frame itself.
  journal.calls.clear();
  push(SDL_Event{.type = SDL_QUIT});
  app->run();
  // b is deleted at once; the switch still happens in the frame of the quit.
  EXPECT_THAT(journal.calls, ElementsAre("a.update", "b.deleted", "a.on_exit", "a.deleted", "c.on_enter"));
  journal.calls.clear();
  // Shutdown exits c and then deletes it. There is no c.update, because the quit ended the loop
  // right after the switch.
  app.reset();
  EXPECT_THAT(journal.calls, ElementsAre("c.on_exit", "c.deleted"));
}

TEST_F(FrameLoopTest, AScenePendingFromOnExitIsTheOneEntered) {
  Application app(test::test_launch());
  auto& a = test::make_current(app, std::make_unique<RecordingScene>("a", journal));
  a.update_hook = [this](Application& app, int) {
    app.pending = std::make_unique<RecordingScene>("b", journal);
    app.running = false;
  };
  a.exit_hook = [this](Application& app) {
    // The loop must leave b in pending while on_exit runs: had it been taken out first, this
    // condition would be false and c would never exist. Replacing b here deletes it between
    // a.on_exit and a.deleted.
    if (app.pending) app.pending = std::make_unique<RecordingScene>("c", journal);
  };
  journal.calls.clear();
  app.run();
  EXPECT_THAT(journal.calls, ElementsAre("a.update", "a.on_exit", "b.deleted", "a.deleted", "c.on_enter"));
}

TEST_F(FrameLoopTest, ShutDownExitsTheSceneWhileAudioIsStillThere) {
  // Lives outside the block because the hook sets it while the application is being destroyed.
  bool audio_during_exit = false;
  {
    Application app(test::test_launch());
    auto& a = test::make_current(app, std::make_unique<RecordingScene>("a", journal));
    a.exit_hook = [&](Application& app) { audio_during_exit = global_audio_manager == app.audio.get() && app.renderer; };
    // Still waiting at shutdown, so it is deleted after the current scene without ever being
    // entered or exited.
    app.pending = std::make_unique<RecordingScene>("p", journal);
    journal.calls.clear();
  }
  EXPECT_THAT(journal.calls, ElementsAre("a.on_exit", "a.deleted", "p.deleted"));
  EXPECT_TRUE(audio_during_exit);
  EXPECT_EQ(global_audio_manager, nullptr);
}

// The call only queues the menu: the waiting scene is deleted at once, while the current one stays
// until a switch.
TEST_F(FrameLoopTest, ReturnToMainMenuReplacesAPendingScene) {
  Application app(test::test_launch());
  app.pending = std::make_unique<RecordingScene>("p", journal);
  return_to_main_menu(app);
  EXPECT_THAT(journal.calls, ElementsAre("p.deleted"));
  EXPECT_NE(dynamic_cast<MainMenuScene*>(app.pending.get()), nullptr);
}

TEST_F(FrameLoopTest, WithoutASceneTheWindowIsBlackAndEventsAreDropped) {
  Application app(test::test_launch());
  // Takes the scene away in the order a switch uses, exit before deletion, but puts nothing in its
  // place.
  app.current->on_exit(app);
  app.current.reset();
  push(key_event(SDL_KEYDOWN, SDLK_a));
  push(SDL_Event{.type = SDL_QUIT});
  EXPECT_EQ(app.run(), 0);
  app.save_screenshot();
  SDL_Surface* shot = SDL_LoadBMP(Application::screenshot_path().c_str());
  ASSERT_NE(shot, nullptr);
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_ARGB8888, 0);
  // Row 200, column 320 is the middle of a 640x400 picture. The conversion to 32 bits lets one
  // Uint32 stand for one pixel, and the mask leaves out alpha.
  EXPECT_EQ(static_cast<Uint32*>(rgb->pixels)[200 * rgb->w + 320] & 0xFFFFFF, 0u);
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(shot);
}

TEST_F(FrameLoopTest, AnExceptionFromUpdateIsFatalAfterTheSceneExits) {
  test::LogCapture capture;
  ::testing::internal::CaptureStderr();
  // The callback gets the application before its loop starts, so the throwing scene is already
  // current in the first frame.
  const int code = run_program(test::test_launch(), [&](Application& app) {
    auto& a = test::make_current(app, std::make_unique<RecordingScene>("a", journal));
    a.update_hook = [](Application&, int) { throw std::runtime_error("boom"); };
    // Goes to the same log as the fatal message, so the two positions can be compared.
    a.exit_hook = [](Application&) { vorn::log(vorn::kLogInfo, "test: on_exit"); };
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Fatal: boom\n"), std::string::npos);
  const auto texts = capture.texts();
  const auto exit_at = std::find(texts.begin(), texts.end(), "test: on_exit");
  const auto fatal_at = std::find(texts.begin(), texts.end(), "Fatal: boom");
  ASSERT_NE(exit_at, texts.end());
  // Without this, a missing fatal line would be end() and the order check would pass.
  ASSERT_NE(fatal_at, texts.end());
  EXPECT_LT(exit_at, fatal_at);
  EXPECT_EQ(global_audio_manager, nullptr);
}

TEST_F(FrameLoopTest, UpdateGetsTheElapsedSeconds) {
  Application app(test::test_launch());
  // Waits inside update, so each delay counts towards the seconds given to the next frame. The
  // wait in frame 3 is never measured.
  struct Timing : RecordingScene {
    using RecordingScene::RecordingScene;
    void update(Application& app, double seconds) override {
      total += seconds;
      SDL_Delay(20);
      if (++frames == 3) app.running = false;
    }
    double total = 0;
    int frames = 0;
  };
  auto scene = std::make_unique<Timing>("t", journal);
  Timing& t = *scene;
  app.current = std::move(scene);
  app.run();
  // Frames 2 and 3 each follow a 20 ms wait; nothing is clamped.
  EXPECT_GE(t.total, 0.039);
  // Catches a wrong unit: 40 milliseconds passed on as 40.0 would fail.
  EXPECT_LT(t.total, 5.0);
}

TEST_F(FrameLoopTest, ScenesSeeMousePositionsInCanvasUnits) {
  // A 1280×800 window shows the 640×400 canvas at twice its size.
  Application app(test::test_launch(1280, 800));
  auto& scene = test::make_current(app, std::make_unique<RecordingScene>("s", journal));
  scene.update_hook = test::stop_after(1);
  const Uint32 window_id = SDL_GetWindowID(app.window->get());
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = window_id;
  motion.motion.x = 300;
  motion.motion.y = 101;
  push(motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = window_id;
  wheel.wheel.y = 1;
  wheel.wheel.mouseX = 641;
  wheel.wheel.mouseY = 799;
  push(wheel);
  app.run();
  bool saw_motion = false, saw_wheel = false;
  for (const SDL_Event& e : journal.events) {
    if (e.type == SDL_MOUSEMOTION) {
      saw_motion = true;
      // Halved and rounded down: 300 gives 150, 101 gives 50, and for the wheel 641 gives 320 and
      // 799 gives 399. The wheel's y is a scroll amount, not a position, so it stays 1.
      EXPECT_EQ(e.motion.x, 150);
      EXPECT_EQ(e.motion.y, 50);
    }
    if (e.type == SDL_MOUSEWHEEL) {
      saw_wheel = true;
      EXPECT_EQ(e.wheel.mouseX, 320);
      EXPECT_EQ(e.wheel.mouseY, 399);
      EXPECT_EQ(e.wheel.y, 1);
    }
  }
  // The checks in the loop prove nothing if the events never arrived.
  EXPECT_TRUE(saw_motion);
  EXPECT_TRUE(saw_wheel);
}

TEST_F(FrameLoopTest, APlatformFailureAtStartIsFatal) {
  // Replaces the fixture's dummy driver for this test, so SDL cannot start its video.
  test::EnvVar video("SDL_VIDEODRIVER", "no-such-driver");
  test::LogCapture capture;
  ::testing::internal::CaptureStderr();
  const int code = run_program(test::test_launch());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  // Only the start is compared, because the rest is SDL's own error text.
  EXPECT_EQ(err.rfind("Fatal: SDL_Init failed: ", 0), 0u) << err;
  EXPECT_EQ(global_audio_manager, nullptr);
  const auto texts = capture.texts();
  // Guards back(), which is undefined on an empty list.
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind("Fatal: SDL_Init failed: ", 0), 0u);
}

}  // namespace
}  // namespace vorn
