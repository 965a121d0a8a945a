/*
 * Converts a PlayerCommand to and from a fixed 16-byte record, low byte first whatever the host's
 * byte order. Bytes 0 to 2 hold team, type and flag, 4 to 7 the actor, 8 to 11 the value, and 12
 * to 15 x and y. Both functions must keep to the same offsets.
 */
#include "game/commands/player_command.hpp"

namespace vorn {
namespace {

void put_u32(PackedCommand& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u16(PackedCommand& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t get_u32(std::span<const std::uint8_t, 16> in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return v;
}
std::int16_t get_i16(std::span<const std::uint8_t, 16> in, std::size_t at) {
  // Going through uint16 brings the sign back: the bytes FE FF become 0xFFFE and then -2.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8)));
}

}  // namespace

PackedCommand pack_command(const PlayerCommand& command) {
  PackedCommand out{};
  out[0] = command.team;
  out[1] = command.type;
  out[2] = command.flag;
  // Byte 3 is padding, written as zero and skipped when unpacking.
  out[3] = 0;
  put_u32(out, 4, command.actor_id);
  put_u32(out, 8, static_cast<std::uint32_t>(command.value));
  put_u16(out, 12, static_cast<std::uint16_t>(command.x));
  put_u16(out, 14, static_cast<std::uint16_t>(command.y));
  return out;
}

PlayerCommand unpack_command(std::span<const std::uint8_t, 16> bytes) {
  PlayerCommand command;
  command.team = bytes[0];
  command.type = bytes[1];
  command.flag = bytes[2];
  command.actor_id = get_u32(bytes, 4);
  command.value = static_cast<std::int32_t>(get_u32(bytes, 8));
  command.x = get_i16(bytes, 12);
  command.y = get_i16(bytes, 14);
  return command;
}

}  // namespace vorn
