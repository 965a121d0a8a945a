#pragma once
// A bounded run for tests and benchmarks: when VORN_TEST_QUIT_AFTER_FRAMES is a positive number,
// the frame loop posts a quit event after that many frames, so a headless run ends by itself (the
// quit takes the normal road). Unset, as for every user, it does nothing.
#include <cstdlib>

#include "platform/sdl.hpp"

namespace vorn {

class TestRunLimit {
 public:
  TestRunLimit() {
    if (const char* v = std::getenv("VORN_TEST_QUIT_AFTER_FRAMES")) frames_left_ = std::atol(v);
  }
  // Called once per frame.
  void tick() {
    if (frames_left_ <= 0) return;
    if (--frames_left_ == 0) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  }

 private:
  long frames_left_ = 0;
};

}  // namespace vorn
