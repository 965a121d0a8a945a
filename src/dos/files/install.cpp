#include "dos/files/install.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "core/atomic_file.hpp"
#include "dos/files/file_lookup.hpp"
#include "dos/files/resource_input.hpp"
#include "platform/sdl.hpp"

namespace vorn {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kRequiredFiles = {"QOP.EXE",     "SHEADFX.PAC", "ROBOTS.DAT", "LEVELS.DAT",
                                                            "PHRASES.BIN", "SAMPLE.OPL",  "MULT.DAT"};
constexpr std::array<std::string_view, 6> kDemoHallmarks = {"DSPRITES.RSC", "DMAIN.PAC",           "DWARDATA.PAC",
                                                            "PUBLISH.LBM",  "LEVEL06/LEVEL06.MAP", "AUDIO/AV1.XMI"};
constexpr std::array<std::string_view, 6> kFullSpriteBanks = {"DSPRITES.RSC", "SPRITES.RSC",  "FSPRITES.RSC",
                                                              "GSPRITES.RSC", "SSPRITES.RSC", "ISPRITES.RSC"};
constexpr std::array<std::string_view, 7> kFullArchives = {"DMAIN.PAC",     "MAIN.PAC",      "WARDATA.PAC", "FWARDATA.PAC",
                                                           "GWARDATA.PAC",  "SWARDATA.PAC",  "IWARDATA.PAC"};
constexpr std::array<std::string_view, 2> kFullFiles = {"LEVEL01/LEVEL01.MAP", "AUDIO/DD1.XMI"};

// The remembered folder is written on the main thread but read by `dos_edition` from any thread,
// so it gets a lock of its own, held only while the path is copied (never around other locks).
std::mutex& remembered_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Counts the changes of the install folder made in this run (a folder remembered, a CD installed);
// `dos_edition` keeps its answer while the count stays the same.
std::atomic<std::uint64_t>& install_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

fs::path& remembered_dos_dir() {
  static fs::path folder;
  return folder;
}

bool present(const fs::path& folder, std::string_view name) {
  return is_nonempty_file(dos_find_file(folder, name));
}

bool is_install(const fs::path& folder) { return dos_install_kind(folder) != kDosInstallNone; }

// The first line of demo-path.txt, without one trailing carriage return; empty when unreadable.
fs::path read_remembered_file(const fs::path& user_dir) {
  const fs::path file = user_dir / kDemoPathFile;
  // Only a regular file: a pipe in its place would stop the search for good.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return fs::path(line);
}

}  // namespace

bool is_nonempty_file(const fs::path& path) {
  if (path.native().starts_with(kBuiltinRoot)) return resource_exists(path);
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec))) return false;
  const std::uintmax_t size = fs::file_size(path, ec);
  return !ec && size > 0;
}

int dos_install_kind(const fs::path& folder) {
  if (folder.empty()) return kDosInstallNone;
  for (std::string_view name : kRequiredFiles) {
    if (!present(folder, name)) return kDosInstallNone;
  }
  bool demo = true;
  for (std::string_view name : kDemoHallmarks) {
    if (!present(folder, name)) {
      demo = false;
      break;
    }
  }
  if (demo) return kDosInstallDemo;
  if (is_nonempty_file(dos_find_first_of(folder, kFullSpriteBanks)) &&
      is_nonempty_file(dos_find_first_of(folder, kFullArchives)) && present(folder, kFullFiles[0]) &&
      present(folder, kFullFiles[1])) {
    return kDosInstallFull;
  }
  return kDosInstallNone;
}

fs::path dos_install_dir() {
  fs::path remembered;
  {
    std::lock_guard lock(remembered_mutex());
    remembered = remembered_dos_dir();
  }
  if (is_install(remembered)) return remembered;

  const fs::path from_env = env_path("VORN_DOS_DIR");
  if (!from_env.empty()) return fs::absolute(from_env);

  if (const fs::path user_dir = user_data_dir(); !user_dir.empty()) {
    const fs::path from_file = read_remembered_file(user_dir);
    if (is_install(from_file)) return from_file;
  }

  if (const fs::path base = base_dir(); !base.empty()) {
    if (is_install(base / "DOSBOX_KOLT")) return base / "DOSBOX_KOLT";
    if (is_install(base)) return base;
  }

  const fs::path working = fs::current_path();
  if (is_install(working)) return working;
  return {};
}

void forget_dos_edition() { install_generation().fetch_add(1); }

namespace {
constexpr int kNotPinned = -1;
thread_local int pinned_edition = kNotPinned;
}  // namespace

PinnedDosEdition::PinnedDosEdition(int kind) : previous_(pinned_edition) { pinned_edition = kind; }
PinnedDosEdition::~PinnedDosEdition() { pinned_edition = previous_; }

int dos_edition() {
  if (pinned_edition != kNotPinned) return pinned_edition;
  // What the kept kind was found for: the generation of remembered installs and the two
  // environment variables that steer the search. Comparing them touches no disk, which is what
  // lets drawing and the simulation ask every frame.
  struct Kept {
    std::uint64_t generation = 0;
    std::string dos_dir;
    std::string user_dir;
    int kind = kDosInstallNone;
  };
  static std::mutex edition_mutex;
  static Kept kept;
  const auto env_text = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
  };

  const std::uint64_t generation = install_generation().load();
  {
    std::lock_guard lock(edition_mutex);
    if (kept.kind != kDosInstallNone && kept.generation == generation && kept.dos_dir == env_text("VORN_DOS_DIR") &&
        kept.user_dir == env_text("VORN_USER_DATA_DIR")) {
      return kept.kind;
    }
  }
  // The search runs outside the lock; the install test below takes the lookup lock inside this one,
  // which is the one order the two are ever taken in.
  const fs::path folder = dos_install_dir();
  std::lock_guard lock(edition_mutex);
  kept.generation = generation;
  kept.dos_dir = env_text("VORN_DOS_DIR");
  kept.user_dir = env_text("VORN_USER_DATA_DIR");
  kept.kind = dos_install_kind(folder);
  return kept.kind;
}

fs::path locate_dos_install(const fs::path& picked) {
  if (picked.empty()) return {};
  std::error_code ec;
  fs::path path = fs::absolute(picked, ec);
  if (ec) return {};
  // "/games/kolt/" names the same folder as "/games/kolt"; without this its parent would be itself.
  if (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  if (fs::is_regular_file(fs::status(path, ec))) path = path.parent_path();
  if (is_install(path)) return path;

  if (fs::is_directory(fs::status(path, ec))) {
    fs::directory_iterator it(path, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code entry_ec;
      if (fs::is_directory(fs::status(it->path(), entry_ec)) && is_install(it->path())) return it->path();
    }
  }
  const fs::path parent = path.parent_path();
  if (parent != path && is_install(parent)) return parent;
  return {};
}

bool remember_dos_dir(const fs::path& folder) {
  if (!is_install(folder)) return false;
  {
    std::lock_guard lock(remembered_mutex());
    remembered_dos_dir() = folder;
  }
  forget_dos_edition();
  const fs::path user_dir = user_data_dir();
  if (user_dir.empty()) return false;
  return write_file_atomic(user_dir / kDemoPathFile, folder.native() + "\n").ok();
}

}  // namespace vorn
