#include "app/program.hpp"

#include <cstdio>
#include <exception>

#include "core/log.hpp"
#include "scenes/first_scene.hpp"

namespace vorn {

int run_program(LaunchConfig config, const std::function<void(Application&)>& before_run) {
  try {
    if (!config.first_scene) config.first_scene = make_first_scene;
    // The application is destroyed (scenes exit, SDL quits) before the fatal line is written.
    Application app(std::move(config));
    if (before_run) before_run(app);
    return app.run();
  } catch (const std::exception& e) {
    log(kLogError, "Fatal: {}", e.what());
    std::fprintf(stderr, "Fatal: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "Fatal: unknown exception\n");
    return 1;
  }
}

}  // namespace vorn
