// F2 writes what a person sees: the letterboxed canvas with the configured gamma, read back from
// the saved picture.
#include <gtest/gtest.h>

#include "core/app_harness.hpp"
#include "shell/application.hpp"
#include "core/config/settings.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

using test::Journal;
using test::RecordingScene;

struct Shot {
  SDL_Surface* surface = nullptr;
  explicit Shot(const std::filesystem::path& path) {
    if (SDL_Surface* loaded = SDL_LoadBMP(path.c_str())) {
      surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(loaded);
    }
  }
  ~Shot() { SDL_FreeSurface(surface); }
  Uint32 rgb(int x, int y) const { return static_cast<const Uint32*>(surface->pixels)[y * surface->w + x] & 0xFFFFFF; }
};

// Red canvas with a green 20×20 square at (10, 10) and a blue pixel row at canvas y 399.
void draw_test_picture(SDL_Renderer* r) {
  SDL_SetRenderDrawColor(r, 200, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_SetRenderDrawColor(r, 0, 200, 0, 255);
  const SDL_Rect square{10, 10, 20, 20};
  SDL_RenderFillRect(r, &square);
  SDL_SetRenderDrawColor(r, 0, 0, 200, 255);
  SDL_RenderDrawLine(r, 0, 399, 639, 399);
}

class ScreenshotTest : public ::testing::Test {
 protected:
  test::HeadlessEnvironment env;
  Journal journal;  // outlives the applications, whose scenes write to it
};

TEST_F(ScreenshotTest, F2SavesTheLetterboxedCanvas) {
  test::LogCapture log;
  // A window wider than 16:10: the 640×400 canvas sits in the middle with bars 80 pixels wide.
  Application app(test::test_launch(800, 400));
  auto& scene = test::make_current(app, std::make_unique<RecordingScene>("s", journal));
  scene.render_hook = draw_test_picture;
  scene.update_hook = test::stop_after(1);
  SDL_Event f2 = test::key_event(SDL_KEYDOWN, SDLK_F2);
  SDL_PushEvent(&f2);
  app.run();

  const std::filesystem::path path = env.dir.path() / "vorn_screenshot.bmp";
  ASSERT_EQ(Application::screenshot_path(), path);
  Shot shot(path);
  ASSERT_NE(shot.surface, nullptr);
  ASSERT_EQ(shot.surface->w, 800);
  ASSERT_EQ(shot.surface->h, 400);
  // The bars take the clear colour; the canvas starts 80 pixels in.
  EXPECT_EQ(shot.rgb(15, 15), 0xC80000u);
  EXPECT_EQ(shot.rgb(80 + 15, 15), 0x00C800u);
  EXPECT_EQ(shot.rgb(80 + 30, 30), 0xC80000u);  // just past the square
  EXPECT_EQ(shot.rgb(79, 399), 0xC80000u);
  EXPECT_EQ(shot.rgb(80, 399), 0x0000C8u);
  EXPECT_EQ(shot.rgb(80 + 639, 399), 0x0000C8u);
  EXPECT_EQ(shot.rgb(80 + 640, 399), 0xC80000u);
  const auto texts = log.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "screenshot saved: " + path.string()), texts.end());
  // Nothing is left beside it from the atomic write.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(env.dir.path())) files += e.path().extension() == ".bmp" || e.path().string().find("screenshot") != std::string::npos;
  EXPECT_EQ(files, 1);
}

TEST_F(ScreenshotTest, GammaScalesTheSavedPicture) {
  struct Case {
    float gamma;
    Uint32 red;  // 200 scaled, ±1 on the software renderer
  };
  for (const Case c : {Case{1.0f, 200}, Case{0.5f, 100}, Case{1.25f, 250}, Case{0.0f, 0}}) {
    SCOPED_TRACE(c.gamma);
    journal = Journal{};
    Application app(test::test_launch());
    test::make_current(app, std::make_unique<RecordingScene>("s", journal)).render_hook = draw_test_picture;
    cfg::menu.gamma = c.gamma;
    app.save_screenshot();
    cfg::menu.gamma = 1.0f;
    Shot shot(Application::screenshot_path());
    ASSERT_NE(shot.surface, nullptr);
    const Uint32 px = shot.rgb(320, 200);
    EXPECT_NEAR(static_cast<int>(px >> 16), static_cast<int>(c.red), 1);
    EXPECT_EQ(px & 0xFFFF, 0u);
  }
}

TEST_F(ScreenshotTest, AnUnwritableFolderIsLoggedAndTheProgramGoesOn) {
  const std::filesystem::path missing = env.dir.path() / "gone";
  test::EnvVar tmp("TMPDIR", missing.c_str());
  Application app(test::test_launch());
  test::LogCapture log;
  app.save_screenshot();
  bool warned = false;
  for (const auto& line : log.lines()) warned |= line.text.rfind("screenshot: save failed: ", 0) == 0;
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace vorn
