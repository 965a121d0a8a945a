#include <cstdio>
#include <exception>

#include "core/config/config.hpp"
#include "core/log.hpp"

int main() {
  try {
    vorn::log(vorn::kLogInfo, "Vorn starting up");
    vorn::load_config();
    return 0;
  } catch (const std::exception& e) {
    vorn::log(vorn::kLogError, "Fatal: {}", e.what());
    std::fprintf(stderr, "Fatal: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "Fatal: unknown exception\n");
    return 1;
  }
}
