#include "core/log.hpp"

#include "platform/sdl.hpp"

namespace vorn {

void log_message(int level, std::string_view message) {
  // Mapped by name, not by arithmetic: SDL2 and SDL3 number their priorities differently.
  // Compared unsigned so that negative levels fall to info like every other unknown level.
  SDL_LogPriority priority = SDL_LOG_PRIORITY_INFO;
  switch (static_cast<unsigned>(level)) {
    case 0: priority = SDL_LOG_PRIORITY_DEBUG; break;
    case 1: priority = SDL_LOG_PRIORITY_INFO; break;
    case 2: priority = SDL_LOG_PRIORITY_WARN; break;
    case 3: priority = SDL_LOG_PRIORITY_ERROR; break;
    default: break;
  }
  // "%.*s" so a '%' in the message is never interpreted and no terminator is needed.
  SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, priority, "%.*s", static_cast<int>(message.size()),
                 message.data());
}

}  // namespace vorn
