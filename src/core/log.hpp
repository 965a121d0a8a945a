#pragma once
#include <fmt/format.h>
#include <fmt/std.h>

#include <string_view>

namespace vorn {

// Log levels as call sites pass them.
inline constexpr int kLogDebug = 0;
inline constexpr int kLogInfo = 1;
inline constexpr int kLogWarning = 2;
inline constexpr int kLogError = 3;

// Hands one finished message to SDL's log in the application category. Levels 0..3 map to
// debug, info, warn and error; anything else logs at info. The text is passed verbatim.
void log_message(int level, std::string_view message);

// The one logging call: `{}` placeholders, checked against the arguments at compile time.
template <typename... Args>
void log(int level, fmt::format_string<Args...> format, Args&&... args) {
  log_message(level, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vorn
