#pragma once
// What `main` does, callable from tests: build the application, run it, and turn anything thrown
// into the fatal line and exit code 1.
#include <functional>

#include "shell/application.hpp"

namespace vorn {

// Without a first scene in `config`, the front end's choice is used. `before_run` (for tests) runs
// after start-up, before the frame loop.
int run_program(LaunchConfig config, const std::function<void(Application&)>& before_run = {});

}  // namespace vorn
