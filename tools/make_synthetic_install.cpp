// Writes a synthetic original install into a folder, for trying the program without the game:
//   vorn_make_install demo|full FOLDER [ASSETS_FOLDER]
// The optional assets folder receives the tile information files.
#include <cstdio>
#include <exception>
#include <string>

#include "fixtures/synthetic_install.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[1]) != "demo" && std::string(argv[1]) != "full")) {
    std::fprintf(stderr, "usage: %s demo|full FOLDER [ASSETS_FOLDER]\n", argv[0]);
    return 2;
  }
  try {
    if (std::string(argv[1]) == "demo")
      vorn::fixtures::write_demo_install(argv[2]);
    else
      vorn::fixtures::write_full_install(argv[2]);
    if (argc > 3) vorn::fixtures::write_tileinfo_assets(argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%s install written to %s\n", argv[1], argv[2]);
  return 0;
}
