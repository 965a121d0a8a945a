#pragma once
// The engine's own folders: the program's, the loose assets and the user data. Every layer may ask
// for them; finding the original install is the business of the DOS readers.
#include <filesystem>

namespace vorn {

// The program's own folder as SDL reports it; empty when SDL gives none.
std::filesystem::path base_dir();
// The environment variable's value as a path; empty when unset or empty.
std::filesystem::path env_path(const char* name);

// The loose assets folder: VORN_ASSETS_DIR when it names something, else "assets" beside the
// program when that exists, else "assets" in the current working folder.
std::filesystem::path assets_dir();
// `assets_dir()` joined with `relative`; the folder is looked up again on every call.
std::filesystem::path asset_path(const std::filesystem::path& relative);

// VORN_USER_DATA_DIR (made absolute and created), else SDL's per-user preference folder; empty
// when it cannot be had.
std::filesystem::path user_data_dir();

}  // namespace vorn
