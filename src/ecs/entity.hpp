#pragma once
// Entity handles: 20 bits of index, 12 bits of version. Handles are compared and sorted as plain
// numbers by the simulation, so the same history must give the same values on every machine.
#include <cstdint>

namespace vorn {

enum class Entity : std::uint32_t {};

inline constexpr std::uint32_t kEntityIndexBits = 20;
inline constexpr std::uint32_t kEntityIndexMask = 0xFFFFFu;
inline constexpr std::uint32_t kEntityVersionMask = 0xFFFu;
inline constexpr Entity kNullEntity{0xFFFFFFFFu};

constexpr std::uint32_t to_integral(Entity e) { return static_cast<std::uint32_t>(e); }
constexpr std::uint32_t entity_index(Entity e) { return to_integral(e) & kEntityIndexMask; }
constexpr std::uint32_t entity_version(Entity e) { return to_integral(e) >> kEntityIndexBits; }
constexpr Entity make_entity(std::uint32_t index, std::uint32_t version) {
  return Entity{(index & kEntityIndexMask) | ((version & kEntityVersionMask) << kEntityIndexBits)};
}

// The version an index gets when its entity is released: one more, skipping the all-ones value so a
// recycled handle can never equal the null entity.
constexpr std::uint32_t next_entity_version(std::uint32_t version) {
  const std::uint32_t next = (version + 1) & kEntityVersionMask;
  return next == kEntityVersionMask ? 0 : next;
}

}  // namespace vorn
