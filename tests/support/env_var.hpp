#pragma once
// Sets or unsets an environment variable for the life of the guard, then puts back what was there.
#include <cstdlib>
#include <optional>
#include <string>

namespace vorn::test {

class EnvVar {
 public:
  // A null value unsets the variable.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // No value (std::nullopt) unsets the variable.
  EnvVar(const char* name, const std::optional<std::string>& value)
      : EnvVar(name, value ? value->c_str() : nullptr) {}
  ~EnvVar() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vorn::test
