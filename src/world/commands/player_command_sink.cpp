/*
 * Answers which team is local through a read-only context lookup; the World form forwards to the
 * registry form, so both share one fallback.
 */
#include "world/commands/player_command_sink.hpp"

#include "ecs/registry.hpp"
#include "world/world.hpp"

namespace vorn {

std::uint8_t local_team_or_default(const Registry& registry) {
  const PlayerCommandSink* sink = registry.ctx().find<PlayerCommandSink>();
  return sink != nullptr ? sink->local_team : std::uint8_t{1};
}

std::uint8_t local_team_or_default(const World& world) { return local_team_or_default(world.registry); }

}  // namespace vorn
