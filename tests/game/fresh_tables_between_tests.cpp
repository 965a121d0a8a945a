// Many tests write the process tables directly (object kinds, build rate, unit tables); run one
// after another in one program, a test would otherwise start on what the last one left, which a
// test alone in its process never sees. Every test starts on the built-in tables.
#include <gtest/gtest.h>

#include "game/simulation/match_tables.hpp"

namespace vorn {
namespace {

class FreshTables : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { install_builtin_match_tables(); }
};

const bool kRegistered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshTables);
  return true;
}();

}  // namespace
}  // namespace vorn
