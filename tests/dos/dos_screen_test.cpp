/*
 * Checks how DOS screens and the CHARS.BIN font are looked up in an install folder, kept, and
 * dropped when the folder changes. Each test fills one or two temporary installs with loose files
 * or PAC archives and selects one through VORN_DOS_DIR, then asks for pictures, palettes, textures
 * or font bytes. Pictures differ in width, so a width tells which copy was found. Results are kept
 * between calls, so the order of writing files, asking and switching folders is part of what is
 * tested.
 */
#include "dos/graphics/dos_screen.hpp"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dos/graphics/bitmap_font.hpp"
#include "dos/graphics/colour_table.hpp"
#include "dos/graphics/palette_source.hpp"
#include "fixtures/chars_bin_builder.hpp"
#include "fixtures/iff_builder.hpp"
#include "fixtures/install_builder.hpp"
#include "fixtures/pac_builder.hpp"
#include "support/env_var.hpp"
#include "support/log_capture.hpp"
#include "support/software_canvas.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using ::testing::Contains;
using ::testing::Eq;

// A picture told apart by its width; pixel index 1 everywhere, CMAP of `colours` entries.
std::vector<std::uint8_t> picture(int width, int colours = 256) {
  fixtures::IffPictureDesc s;
  s.width = width;
  s.height = 2;
  // Two rows of index 1, so the picture is drawn in the single colour of entry 1, which is (1,
  // 200, 40).
  s.pixels.assign(static_cast<std::size_t>(width * 2), 1);
  // Red equals the entry's index, so a test can tell which entry it is reading. With 256 colours
  // it runs from 0 to 255 and still fits a byte.
  for (int i = 0; i < colours; ++i) s.colours.push_back({static_cast<std::uint8_t>(i), 200, 40});
  return fixtures::make_iff_picture(s);
}

// Starts each test on install_a. TearDown runs while the canvas member still exists, and that
// order matters: SDL frees a renderer's textures along with it, so releasing them later would
// touch freed memory.
class DosScreens : public ::testing::Test {
 protected:
  void SetUp() override { use(install_a); }
  void TearDown() override { release_dos_screen_textures(); }
  static void use(const test::TempDir& dir) { setenv("VORN_DOS_DIR", dir.path().c_str(), 1); }

  test::TempDir install_a;
  test::TempDir install_b;
  test::SoftwareCanvas canvas{64, 8};

 private:
  test::EnvVar dos_dir_{"VORN_DOS_DIR", nullptr};  // what was set before comes back after the test
};

// TITLE.LBM is in three forms of reach: the loose file of width 10 wins over the archived one of
// width 11. WAR.LBM is in both archives, and 12 shows that DWARDATA.PAC is asked before DMAIN.PAC.
TEST_F(DosScreens, LooseFilesThenWardataThenMain) {
  fixtures::InstallBuilder a(install_a.path(), fixtures::NameCase::Lower);
  a.file("TITLE.LBM", picture(10));
  a.file("BAD.LBM", "not a picture");
  fixtures::PacBuilder wardata;
  wardata.add("TITLE.LBM", picture(11)).add("WAR.LBM", picture(12)).add("BAD.LBM", picture(13));
  a.file("DWARDATA.PAC", wardata.build());
  fixtures::PacBuilder main;
  main.add("WAR.LBM", picture(14)).add("MAIN.LBM", picture(15)).add("BROKEN.LBM", "FORM junk");
  a.file("DMAIN.PAC", main.build());

  struct Case {
    const char* name;
    int width;  // 0: missing
  };
  // Loose files are found in either case although they lie on disk in lower case, but war.lbm
  // misses because names inside an archive must match exactly. BAD.LBM gives 0 although the
  // archive has a good copy of width 13: the unreadable loose file ends the search.
  for (const Case& c : {Case{"TITLE.LBM", 10}, Case{"title.lbm", 10}, Case{"WAR.LBM", 12}, Case{"MAIN.LBM", 15},
                        Case{"war.lbm", 0}, Case{"BAD.LBM", 0}, Case{"BROKEN.LBM", 0}, Case{"NONE.LBM", 0},
                        Case{"../TITLE.LBM", 0}}) {
    // Both ways in must agree for each name, the one that returns a result with an error and the
    // one that returns a null pointer.
    auto found = find_dos_screen(c.name, 0);
    EXPECT_EQ(found.ok() ? found->width : 0, c.width) << c.name;
    auto pic = load_dos_screen(c.name);
    EXPECT_EQ(pic ? pic->width : 0, c.width) << c.name;
  }
}

TEST_F(DosScreens, TextureIsMadeOnceAndMissingIsLoggedOnce) {
  fixtures::InstallBuilder(install_a.path()).file("PUBLISH.LBM", picture(8));
  test::LogCapture log;
  DosScreenTexture shown = dos_screen_texture(canvas.renderer(), "PUBLISH.LBM");
  ASSERT_TRUE(shown);
  EXPECT_EQ(dos_screen_texture(canvas.renderer(), "PUBLISH.LBM").get(), shown.get());
  EXPECT_FALSE(dos_screen_texture(canvas.renderer(), "NOWHERE.LBM"));
  EXPECT_FALSE(dos_screen_texture(canvas.renderer(), "NOWHERE.LBM"));
  // Without a renderer the handle is empty, even for a screen whose texture has already been made.
  EXPECT_FALSE(dos_screen_texture(nullptr, "PUBLISH.LBM"));
  // Times(1) demands exactly one such line, so the second request for the missing screen must stay
  // silent.
  EXPECT_THAT(log.texts(), Contains(Eq("dos_screen NOWHERE.LBM: MISSING")).Times(1));
  EXPECT_THAT(log.texts(), Contains(Eq("dos_screen PUBLISH.LBM: loaded")).Times(1));

  // Drawn, the picture shows its CMAP entry 1 (1, 200, 40) through the DAC.
  const SDL_Rect dst{0, 0, 8, 2};
  SDL_RenderCopy(canvas.renderer(), shown.get(), nullptr, &dst);
  // The shift turns 8-bit colour into the DAC's 6-bit range before conversion: 1 becomes 0, 200
  // becomes 50 and 40 becomes 10.
  const std::array<std::uint8_t, 4> want{dac_convert(1 >> 2), dac_convert(200 >> 2), dac_convert(40 >> 2), 255};
  EXPECT_EQ(canvas.pixel(3, 1), want);
  // Column 9 lies outside the 8 pixels wide target and keeps the black background.
  EXPECT_EQ(canvas.pixel(9, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST_F(DosScreens, PaletteOnlyForFullColourMaps) {
  fixtures::InstallBuilder(install_a.path()).file("MANE.LBM", picture(4)).file("SMALL.LBM", picture(4, 16));
  auto cmap = dos_screen_image("MANE.LBM");
  ASSERT_NE(cmap, nullptr);
  // The palette is a flat run of R, G, B bytes, so entry 7 starts at byte 21. The values are the
  // plain ones from the CMAP, not yet converted by the DAC.
  EXPECT_EQ((*cmap)[3 * 7], 7);
  EXPECT_EQ((*cmap)[3 * 7 + 1], 200);
  EXPECT_EQ(dos_screen_image("SMALL.LBM"), nullptr);
  // Only the palette is refused for a 16-colour map; the picture itself still loads.
  auto small = load_dos_screen("SMALL.LBM");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->colour_count, 16);
  EXPECT_EQ(dos_screen_image("ABSENT.LBM"), nullptr);
}

TEST_F(DosScreens, HeldScreensSurviveAFolderChange) {
  fixtures::InstallBuilder(install_a.path()).file("MULTI.LBM", picture(6));
  fixtures::InstallBuilder(install_b.path()).file("MULTI.LBM", picture(9)).file("NET.LBM", picture(5));
  std::shared_ptr<const DosPicture> pic = load_dos_screen("MULTI.LBM");
  auto cmap = dos_screen_image("MULTI.LBM");
  DosScreenTexture tex = dos_screen_texture(canvas.renderer(), "MULTI.LBM");
  ASSERT_NE(pic, nullptr);
  ASSERT_TRUE(tex);
  // This miss is remembered, which is why the file added next stays unseen until the folder has
  // been changed and changed back.
  EXPECT_EQ(load_dos_screen("NET.LBM"), nullptr);
  fixtures::InstallBuilder(install_a.path()).file("NET.LBM", picture(7));
  EXPECT_EQ(load_dos_screen("NET.LBM"), nullptr);  // a missing screen is not looked for again

  use(install_b);
  DosScreenTexture fresh = dos_screen_texture(canvas.renderer(), "MULTI.LBM");
  // The old picture and palette are still whole; the old texture handle reads null, safely.
  EXPECT_EQ(pic->width, 6);
  // 6 by 2 pixels of 4 bytes each, 48 in all.
  EXPECT_EQ(pic->rgba.size(), 6u * 2 * 4);
  EXPECT_EQ((*cmap)[1], 200);
  EXPECT_EQ(tex.get(), nullptr);
  EXPECT_FALSE(tex);
  ASSERT_TRUE(fresh);
  int w = 0, h = 0;
  SDL_QueryTexture(fresh.get(), nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(load_dos_screen("MULTI.LBM")->width, 9);
  EXPECT_EQ(load_dos_screen("NET.LBM")->width, 5);

  use(install_a);
  // After the return to install_a the file added earlier is found, so the remembered miss did not
  // outlive the switch. No texture is requested here, yet the handle from install_b reads null
  // afterwards.
  EXPECT_EQ(load_dos_screen("NET.LBM")->width, 7);
  EXPECT_EQ(fresh.get(), nullptr);
}

TEST_F(DosScreens, ReleasingTexturesEmptiesHandles) {
  fixtures::InstallBuilder(install_a.path()).file("HSCORE.LBM", picture(3));
  DosScreenTexture tex = dos_screen_texture(canvas.renderer(), "HSCORE.LBM");
  ASSERT_TRUE(tex);
  // The registry is shared by the whole process, so the test compares against a count taken while
  // the texture exists and expects one fewer after the release.
  const std::size_t sources = palette_source_registry().size();
  release_dos_screen_textures();
  EXPECT_FALSE(tex);
  EXPECT_EQ(palette_source_registry().size(), sources - 1);
  EXPECT_TRUE(dos_screen_texture(canvas.renderer(), "HSCORE.LBM"));
}

// Takes back the folder that SetUp chose. The answers are a null pointer, a failed result and an
// empty vector, none of them an exception.
TEST_F(DosScreens, NoInstallMeansEverythingIsMissing) {
  unsetenv("VORN_DOS_DIR");
  EXPECT_EQ(load_dos_screen("MANE.LBM"), nullptr);
  EXPECT_FALSE(find_dos_screen("MANE.LBM", 0).ok());
  EXPECT_TRUE(chars_bin_data().empty());
}

TEST_F(DosScreens, CharsBinComesFromTheMainArchive) {
  const std::vector<std::uint8_t> font_a = fixtures::make_chars_bin();
  // Redefining the glyph for A makes the two fonts differ, so a mix-up between the installs would
  // show.
  const std::vector<std::uint8_t> font_b = fixtures::make_chars_bin({{'A', {1, 2, 3, 4, 5, 6, 7, 8}}});
  fixtures::PacBuilder main_a;
  main_a.add("CHARS.BIN", font_a);
  fixtures::InstallBuilder(install_a.path()).file("DMAIN.PAC", main_a.build());
  fixtures::PacBuilder main_b;
  main_b.add("OTHER.BIN", font_b);
  fixtures::PacBuilder war_b;
  war_b.add("CHARS.BIN", font_b);
  fixtures::InstallBuilder(install_b.path()).file("MAIN.PAC", main_b.build()).file("WARDATA.PAC", war_b.build());

  EXPECT_EQ(chars_bin_data(), font_a);
  const std::vector<std::uint8_t>& same = chars_bin_data();
  // Compares addresses: a repeated call hands out the same vector, not a new copy.
  EXPECT_EQ(&same, &chars_bin_data());
  use(install_b);
  EXPECT_TRUE(chars_bin_data().empty());  // MAIN.PAC comes before WARDATA.PAC and lacks it
  use(install_a);
  EXPECT_EQ(chars_bin_data(), font_a);
}

TEST_F(DosScreens, FontFromTheInstallDrawsItsGlyphs) {
  // 0xF0 is 11110000 in binary and the highest bit is the leftmost pixel, so columns 0 to 3 are
  // inked.
  const std::array<std::uint8_t, 8> bar{0xF0, 0, 0, 0, 0, 0, 0, 0};  // left half of the top row
  fixtures::PacBuilder main;
  main.add("CHARS.BIN", fixtures::make_chars_bin({{'-', bar}}));
  fixtures::InstallBuilder(install_a.path()).file("DMAIN.PAC", main.build());
  const std::vector<std::uint8_t>& chars = chars_bin_data();
  BitmapFont font;
  ASSERT_TRUE(font.build(canvas.renderer(), chars.data(), chars.size(), 1, 0xFFFFFF));
  const std::uint8_t text[] = {'-', '-'};
  // Two glyphs of 8 pixels advance the pen by 16. The colour carries red in its lowest byte:
  // 0xFF40E0FF gives red 255, green 224, blue 64 and alpha 255, as the pixels below confirm.
  EXPECT_EQ(font.draw(canvas.renderer(), text, 2, 0, 0, 0xFF40E0FFu, 1.0f, 1.0f), 16);
  for (int x = 0; x < 16; ++x) {
    // Ink falls on columns 0 to 3 and 8 to 11, the left half of each glyph.
    const bool ink = x % 8 < 4;
    EXPECT_EQ(canvas.pixel(x, 0), ink ? (std::array<std::uint8_t, 4>{255, 224, 64, 255})
                                      : (std::array<std::uint8_t, 4>{0, 0, 0, 255}))
        << x;
  }
  EXPECT_EQ(canvas.pixel(1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

}  // namespace
}  // namespace vorn
