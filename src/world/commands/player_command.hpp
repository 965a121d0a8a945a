#pragma once
// A human player's action as one record. Entities are named by stable ids, never by registry
// handles, because a command may run on another machine or years later in a replay.
#include <array>
#include <cstdint>
#include <span>

namespace vorn {

enum PlayerCommandType : std::uint8_t {
  kCommandSelect = 1,
  kCommandLead = 2,
  kCommandMove = 3,
  kCommandAttack = 4,
  kCommandPlaceGun = 5,
  kCommandStartProduction = 6,
  kCommandPauseProduction = 7,
  kCommandRequestGun = 8,
  kCommandRebuild = 9,
  kCommandUnload = 10,
  kCommandGunPoint = 11,
  kCommandGunRelease = 12,
};

inline constexpr std::uint32_t kNoStableId = 0xFFFFFFFFu;

struct PlayerCommand {
  std::uint8_t team = 0;
  std::uint8_t type = 0;
  std::uint8_t flag = 0;
  std::uint32_t actor_id = kNoStableId;
  std::int32_t value = -1;
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const PlayerCommand&) const = default;
};

// The 16-byte little-endian form used on the wire, in save files and in held-command queues.
using PackedCommand = std::array<std::uint8_t, 16>;

// x and y keep their low 16 bits (battlefield coordinates never need more).
PackedCommand pack_command(const PlayerCommand& command);
// Byte 3 is not checked; x and y are sign-extended.
PlayerCommand unpack_command(std::span<const std::uint8_t, 16> bytes);

}  // namespace vorn
