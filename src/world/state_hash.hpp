#pragma once
// The state fingerprint: one 64-bit FNV-1a over the parity state of a World, equal on every
// machine for equal play. Registry handles are replaced by stable ids and no order depends on
// storage order.
#include <cstdint>

namespace vorn {

struct World;

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ull;

std::uint64_t world_state_hash(const World& world);

}  // namespace vorn
