// The loose-asset cache: one texture per key, the BMP rule, silent optional pictures, and
// file-system errors that never escape a draw call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/app_harness.hpp"
#include "core/asset_manager.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

// Draws into a small surface in memory through SDL's software renderer, so no window is needed.
// The folder is declared before the variable that points to it, because members are built in that
// order.
class AssetCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = Renderer(SDL_CreateSoftwareRenderer(surface));
    ASSERT_TRUE(renderer);
    assets = std::make_unique<AssetManager>(renderer);
  }
  void TearDown() override {
    // Order matters: SDL destroys a renderer's textures along with it, so the cache must release
    // its own first, and the surface must outlast the renderer that draws into it.
    assets.reset();
    renderer.reset();
    SDL_FreeSurface(surface);
  }
  // A 4×2 BMP in the assets folder.
  void write_bmp(const std::string& relative) {
    SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 32, SDL_PIXELFORMAT_ARGB8888);
    const auto path = dir / "assets" / relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(SDL_SaveBMP(pic, path.c_str()), 0);
    SDL_FreeSurface(pic);
  }
  // The path as the cache's log messages spell it.
  std::string full(const std::string& relative) { return (dir / "assets" / relative).string(); }

  test::TempDir dir;
  test::EnvVar assets_dir{"VORN_ASSETS_DIR", (dir / "assets").c_str()};
  SDL_Surface* surface = nullptr;
  Renderer renderer;
  std::unique_ptr<AssetManager> assets;
};

TEST_F(AssetCacheTest, LoadsOncePerKeyAndCaseSpellingsAreTwoKeys) {
  write_bmp("other/hud/strip.bmp");
  write_bmp("other/hud/strip.BMP");
  SDL_Texture* a = assets->texture("other/hud/strip.bmp");
  ASSERT_NE(a, nullptr);
  int w = 0, h = 0;
  SDL_QueryTexture(a, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  std::filesystem::remove(dir / "assets" / "other/hud/strip.bmp");  // the cache does not look again
  EXPECT_EQ(assets->texture("other/hud/strip.bmp"), a);
  SDL_Texture* b = assets->texture("other/hud/strip.BMP");
  ASSERT_NE(b, nullptr);
  // Both spellings hold the same picture, yet each has its own texture and its own entry.
  EXPECT_NE(a, b);
  EXPECT_EQ(assets->size(), 2u);
}

TEST_F(AssetCacheTest, FailuresLogEveryTimeAndOptionalMissingIsSilent) {
  // These calls also create the assets folder, which the plain file stream below does not do.
  write_bmp("pic.png");
  write_bmp("pic.Bmp");
  std::ofstream(dir / "assets" / "broken.bmp") << "not a picture";
  std::filesystem::create_directories(dir / "assets" / "folder.bmp");
  // Opening a pipe for reading blocks until something writes to it, so the cache has to turn it
  // down by its file type or this test would hang.
  ASSERT_EQ(mkfifo((dir / "assets" / "pipe.bmp").c_str(), 0600), 0);
  // The optional flag silences only a missing file: the .png, the folder and the pipe are optional
  // too and still log. A mixed-case .Bmp is refused, though .bmp and .BMP both load.
  struct Case {
    const char* relative;
    bool optional;
    bool logs;
  };
  const Case cases[] = {
      {"missing.bmp", false, true}, {"missing.bmp", true, false}, {"pic.png", true, true},
      {"pic.Bmp", false, true},     {"broken.bmp", false, true},  {"folder.bmp", true, true},
      {"pipe.bmp", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    for (int round = 0; round < 2; ++round) {  // nothing is cached, so the second call logs again
      // A new capture each round, so the count of one belongs to a single call.
      test::LogCapture log;
      EXPECT_EQ(assets->texture(c.relative, c.optional), nullptr);
      if (!c.logs) {
        EXPECT_TRUE(log.lines().empty());
        continue;
      }
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0].priority, SDL_LOG_PRIORITY_ERROR);
      EXPECT_EQ(log.lines()[0].text.rfind("AssetManager: failed to load '" + full(c.relative) + "': ", 0), 0u);
    }
  }
  test::LogCapture log;
  assets->texture("pic.png", true);
  EXPECT_THAT(log.texts(), ::testing::ElementsAre("AssetManager: failed to load '" + full("pic.png") +
                                                  "': loose textures must be BMP; game sprites use native DOS banks"));
  EXPECT_EQ(assets->size(), 0u);
}

TEST_F(AssetCacheTest, AFileSystemErrorIsLoggedNotThrown) {
  // A path through a regular file: the existence test fails with "not a directory", and a name
  // too long for the file system fails with its own error; neither may throw.
  std::ofstream(dir / "assets" / "file") << "x";
  std::filesystem::create_directories(dir / "assets");
  std::ofstream(dir / "assets" / "file") << "x";
  test::LogCapture log;
  EXPECT_EQ(assets->texture("file/inside.bmp", true), nullptr);
  // The name is 5004 characters long, far above the usual limit of 255. The inner check also
  // requires a null result, so returning normally is not enough.
  EXPECT_NO_THROW(EXPECT_EQ(assets->texture(std::string(5000, 'a') + ".bmp", true), nullptr));
  // One line for both lookups together, although both were optional.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text.rfind("AssetManager: failed to load '", 0), 0u);
}

}  // namespace
}  // namespace vorn
