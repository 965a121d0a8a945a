#pragma once
// Captures what the engine hands to SDL's log while in scope, and restores SDL's output after.
#include <string>
#include <vector>

#include "platform/sdl.hpp"

namespace vorn::test {

struct LogLine {
  int category;
  SDL_LogPriority priority;
  std::string text;
};

class LogCapture {
 public:
  LogCapture() {
    SDL_LogGetOutputFunction(&previous_, &previous_data_);
    previous_priority_ = SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE);
    SDL_LogSetOutputFunction(&LogCapture::output, this);
  }
  ~LogCapture() {
    SDL_LogSetOutputFunction(previous_, previous_data_);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, previous_priority_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  // Texts of the captured lines, for matching with gmock's container matchers.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const LogLine& l : lines_) out.push_back(l.text);
    return out;
  }

 private:
  static void output(void* self, int category, SDL_LogPriority priority, const char* message) {
    static_cast<LogCapture*>(self)->lines_.push_back({category, priority, message});
  }

  SDL_LogOutputFunction previous_ = nullptr;
  void* previous_data_ = nullptr;
  SDL_LogPriority previous_priority_ = SDL_LOG_PRIORITY_INFO;
  std::vector<LogLine> lines_;
};

}  // namespace vorn::test
