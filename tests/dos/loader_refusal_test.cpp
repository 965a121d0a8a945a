// Every loader of an original or engine file, given a folder, a named pipe or an empty file where
// its file belongs: an error each, never an exception, never a wait for a writer that never comes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "dos/cd/iso9660.hpp"
#include "dos/files/byte_source.hpp"
#include "dos/files/original_file_io.hpp"
#include "dos/files/pac_archive.hpp"
#include "dos/graphics/iff_picture.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/graphics/terrain_palette.hpp"
#include "dos/level/dos_level.hpp"
#include "dos/level/dos_map.hpp"
#include "dos/level/level_tables.hpp"
#include "dos/tables/unit_tables.hpp"
#include "fixtures/byte_writer.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct Loader {
  const char* name;
  // True when the loader refused the path.
  std::function<bool(const fs::path&)> refuses;
};

const std::vector<Loader>& loaders() {
  static const std::vector<Loader> all = {
      // An empty file reads as no bytes, which its callers take as a missing file.
      {"read_original_file", [](const fs::path& p) {
         const auto bytes = read_original_file(p);
         return !bytes || bytes->empty();
       }},
      {"open_pac", [](const fs::path& p) { return !open_pac(p).valid; }},
      {"DSprites::load", [](const fs::path& p) { DSprites bank; return !bank.load(p); }},
      {"load_iff_picture", [](const fs::path& p) { return !load_iff_picture(p, 0).ok(); }},
      {"build_tile_atlas", [](const fs::path& p) { return !build_tile_atlas(p, "DESERT.BLK", "DESERT.PAL", 32, 0).ok; }},
      {"load_tileinfo", [](const fs::path& p) { return !load_tileinfo(p, 0).ok(); }},
      {"read_dos_map", [](const fs::path& p) { return !read_dos_map(p).has_value(); }},
      {"load_dos_level", [](const fs::path& p) { return !load_dos_level(p).has_value(); }},
      {"read_dos_buildings", [](const fs::path& p) { return read_dos_buildings(p).empty(); }},
      {"read_robots_dat", [](const fs::path& p) { return read_robots_dat(p).units.empty(); }},
      {"read_mult_dat", [](const fs::path& p) { return read_mult_dat(p).empty(); }},
      {"open_file_source", [](const fs::path& p) {
         auto source = open_file_source(p);
         return source == nullptr || source->size() == 0;
       }},
      {"CdImage::open", [](const fs::path& p) { CdImage image; return !image.open(p).ok(); }},
  };
  return all;
}

// Runs the loader on another thread and gives up waiting after a second. A loader stuck opening
// the pipe is released by opening its writing end, so the test ends either way.
void expect_refused_in_time(const Loader& loader, const fs::path& path, const char* what) {
  auto done = std::async(std::launch::async, [&] {
    try {
      return loader.refuses(path) ? std::string() : std::string("accepted");
    } catch (const std::exception& e) {
      return std::string("threw ") + e.what();
    }
  });
  if (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    ADD_FAILURE() << loader.name << " still waits after a second on " << what;
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  const std::string outcome = done.get();
  EXPECT_EQ(outcome, "") << loader.name << " given " << what;
}

TEST(LoaderRefusal, FolderPipeAndEmptyFileAreErrors) {
  for (const Loader& loader : loaders()) {
    test::TempDir dir;
    // Named like the files the loaders expect, so no loader refuses on the name alone.
    const fs::path folder = dir / "FOLDER.PAC";
    fs::create_directories(folder / "inside");
    const fs::path pipe = dir / "PIPE.PAC";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path empty = dir / "EMPTY.PAC";
    fixtures::ByteWriter().save(empty);

    expect_refused_in_time(loader, folder, "a folder");
    expect_refused_in_time(loader, pipe, "a named pipe");
    expect_refused_in_time(loader, empty, "an empty file");
  }
}

}  // namespace
}  // namespace vorn
