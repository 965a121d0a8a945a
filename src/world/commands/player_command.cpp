/*
 * Converts a player command to and from its fixed 16-byte record; packing and unpacking use the
 * same byte offsets, which must change together.
 */
#include "world/commands/player_command.hpp"

#include "core/byte_reader.hpp"

namespace vorn {
namespace {

void put_u32(PackedCommand& out, std::size_t at, std::uint32_t v) {
  // Shifting fixes the byte order whatever the host's: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u16(PackedCommand& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

PackedCommand pack_command(const PlayerCommand& command) {
  PackedCommand out{};
  out[0] = command.team;
  out[1] = command.type;
  out[2] = command.flag;
  // Always zero, so equal commands give identical bytes.
  out[3] = 0;
  put_u32(out, 4, command.actor_id);
  put_u32(out, 8, static_cast<std::uint32_t>(command.value));
  // An x of 40000 comes back as -25536, since unpacking sign-extends.
  put_u16(out, 12, static_cast<std::uint16_t>(command.x));
  put_u16(out, 14, static_cast<std::uint16_t>(command.y));
  return out;
}

PlayerCommand unpack_command(std::span<const std::uint8_t, 16> bytes) {
  PlayerCommand command;
  command.team = bytes[0];
  command.type = bytes[1];
  command.flag = bytes[2];
  command.actor_id = u32_at(bytes, 4);
  command.value = static_cast<std::int32_t>(u32_at(bytes, 8));
  command.x = i16_at(bytes, 12);
  command.y = i16_at(bytes, 14);
  return command;
}

}  // namespace vorn
