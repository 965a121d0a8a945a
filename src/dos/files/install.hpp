#pragma once
// The user's original DOS install: how it is found, told apart as the demo or the full game, and
// remembered between runs.
#include <filesystem>

#include "core/folders.hpp"

namespace vorn {

// Install kinds as `dos_install_kind` and `dos_edition` report them.
inline constexpr int kDosInstallNone = 0;
inline constexpr int kDosInstallDemo = 1;
inline constexpr int kDosInstallFull = 2;

// The remembered install folder's file in the user data folder.
inline constexpr const char* kDemoPathFile = "demo-path.txt";

// The install folder: the remembered one, VORN_DOS_DIR (unvalidated), demo-path.txt, DOSBOX_KOLT
// or the program's folder, the working folder; empty when none. Searches again on every call.
std::filesystem::path dos_install_dir();
// 0 not an install, 1 the demo, 2 the full game. Never throws.
int dos_install_kind(const std::filesystem::path& folder);
// The kind of the current `dos_install_dir`. A demo or full kind is kept, without looking at the
// disk again, until the install folder changes: `remember_dos_dir`, `forget_dos_edition`, or another
// VORN_DOS_DIR or VORN_USER_DATA_DIR. Files changing inside the folder, and the working folder, are
// not watched. A kind of 0 is searched for again on every call. Safe from any thread.
int dos_edition();
// Within its lifetime, `dos_edition` on this thread answers `kind` without any search. A pass that
// asks for every vehicle opens one: without an install each ask would search the disk again.
class PinnedDosEdition {
 public:
  explicit PinnedDosEdition(int kind);
  ~PinnedDosEdition();
  PinnedDosEdition(const PinnedDosEdition&) = delete;
  PinnedDosEdition& operator=(const PinnedDosEdition&) = delete;

 private:
  int previous_;
};
// Makes the next `dos_edition` search again: the install folder may hold another game now (a new
// install from the CD was moved into it).
void forget_dos_edition();
// Finds an install at, one level below, or just above a path the user picked; empty when none.
std::filesystem::path locate_dos_install(const std::filesystem::path& picked);
// Makes a valid install the remembered folder and writes it to demo-path.txt. False when the
// folder is not an install, when there is no user data folder, or when writing failed.
bool remember_dos_dir(const std::filesystem::path& folder);
// The presence test of install files: a non-empty regular file, or an existing built-in file.
bool is_nonempty_file(const std::filesystem::path& path);

}  // namespace vorn
