#pragma once
// The registry context variable every player command passes through. Only the local team lives
// here so far; the command path fills in the rest of the record.
#include <cstdint>

namespace vorn {

class Registry;
struct World;

struct PlayerCommandSink {
  std::uint8_t local_team = 1;
};

// The local player's team from an existing sink, 1 when there is none; never creates one.
std::uint8_t local_team_or_default(const Registry& registry);
std::uint8_t local_team_or_default(const World& world);

}  // namespace vorn
