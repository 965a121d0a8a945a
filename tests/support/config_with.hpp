#pragma once
// Loads the built-in configuration with extra lines after it (later lines win), for tests that
// change a few keys of what the engine ships with.
#include <string>

#include "core/config/config.hpp"

namespace vorn::test {

inline void load_config_with(const std::string& extra) {
  load_config_text(std::string(builtin_vorn_cfg()) + "\n" + extra + "\n", "test");
}

}  // namespace vorn::test
