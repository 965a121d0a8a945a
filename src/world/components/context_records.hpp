#pragma once
// Per-match singletons kept as registry context variables.
#include <array>
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {

struct World;

inline constexpr std::size_t kDosGroupCount = 240;
inline constexpr std::size_t kDosActorSlotCount = 240;

// The cosmetic random stream. Made by the World it steps the World's `rng_cosmetic` and traces
// through the World; one made anywhere else has null pointers and steps its own state.
struct DosCosmeticRandom {
  std::uint16_t state = 0x1234;
  std::uint16_t* state_ref = nullptr;
  const World* trace_ref = nullptr;
};

struct DosGroupLast {
  std::uint8_t timer = 0;
  std::uint8_t formation_flag = 0;
  Entity leader = kNullEntity;
};

struct DosGroupRest {
  // 200 right after a group dissolves; non-zero keeps the number from new groups.
  std::array<std::uint8_t, kDosGroupCount> rest{};
  std::array<DosGroupLast, kDosGroupCount> last{};
  std::array<std::uint8_t, kDosGroupCount> route{};
};

struct RetiredAiRecord {
  AiSquad squad{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::uint8_t valid = 0;
};

struct DosRetiredAiRecords {
  std::array<RetiredAiRecord, kDosGroupCount> records{};
  std::array<std::uint8_t, kDosGroupCount> team{};
};

struct DosDeadActorRecord {
  Entity entity = kNullEntity;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t team = 0;
  std::uint8_t vehicle = 0;
};

struct DosDeadActorRecords {
  std::array<DosDeadActorRecord, kDosActorSlotCount> records{};
};

struct DosAnimalHome {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t key = -1;
};

struct DosAnimalHomes {
  std::array<DosAnimalHome, 50> homes{};
  std::int32_t count = 0;
};

// Effect particles in original slot order; a null entity is a free slot.
struct DosFxPool {
  std::vector<Entity> slots;
};

// Projectiles in original slot order: [0] straight walkers, [1] every other projectile.
struct DosProjectilePools {
  std::array<std::vector<Entity>, 2> pools;
};

}  // namespace vorn
