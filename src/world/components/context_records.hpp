#pragma once
// Per-match singletons kept as registry context variables.
#include <array>
#include <cstdint>
#include <functional>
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

// An alert record of a group: `alert_group` sets the countdown to 75; flags bit 0: answered.
struct DosGroupLast {
  std::uint8_t countdown = 0;
  std::uint8_t flags = 0;
  std::uint8_t unused_2[2] = {};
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
  std::size_t search_from = 0;  // no slot below it is free: bursts of new particles append in O(1)
};

// Projectiles in original slot order: [0] straight walkers, [1] every other projectile.
struct DosProjectilePools {
  std::array<std::vector<Entity>, 2> pools;
};

// Reaches the running DOS pass's turn list from outside the pass: the list (null outside a pass)
// and the index of the actor whose turn runs.
struct DosActorTurns {
  std::vector<Entity>* turns = nullptr;
  std::uint64_t index = 0;
};

// Told about every finished actor turn, after the end-of-turn step; for tools and tests that watch
// the pass. It must not change the World.
struct TurnEndReport;
struct DosTurnEndObserver {
  std::function<void(const TurnEndReport&)> fn;
};

inline constexpr std::size_t kDosRobotBucketCount = 256;
inline constexpr std::size_t kDosRobotBucketCapacity = 32;

// The actors of each 128-pixel square of a 16 x 16 grid, bucket (y >> 7) * 16 + (x >> 7), in actor
// slot order and at most kDosRobotBucketCapacity each, as they stood before the turns of this pass:
// the DOS pass refills it at the start of every pass; searches near a point only ask whether a
// bucket is empty.
struct DosRobotBuckets {
  std::array<std::vector<Entity>, kDosRobotBucketCount> buckets;
};

// The fort warning state the match scene's voices read; the pass prefix recounts active_groups
// (the unanswered alerts) every pass.
struct DosFortWarning {
  std::uint8_t announced = 0;
  std::uint32_t next_announcement = 0;
  std::uint32_t mission_clock = 0;
  std::uint16_t tick_remainder = 0;
  std::uint16_t hold = 1;
  std::uint16_t active_groups = 0;
  std::int8_t alarm_state = 1;
  std::int32_t state_countdown = 1700;
};

// Present once the mission has ended; `team` is the beaten side (its value 1..4 also selects a gate
// bit of the leg passability).
struct DosMissionEnd {
  std::uint8_t team = 0;
  std::int32_t phase = 1;
  double phase_fraction = 0.0;
  std::int32_t end_slot = 0;
  std::int32_t end_countdown = 1;
  std::int32_t cheer_slot = 0;
  std::int32_t cheers_left = 10;
};

// The teams knocked out of the match by the loss of their forts, in the order they fell, each once.
struct DosEliminatedTeams {
  std::vector<std::uint8_t> teams;
};

// One tile change written by the terrain change.
// The picture keeps 9 bits: bit 8 is bit 15 of the tile picture number, bits 0..7 its low byte.
struct DosTileChange {
  std::int32_t column = 0;
  std::int32_t row = 0;
  std::uint16_t picture = 0;
  std::uint8_t terrain_class = 0;
};

// The match's rock terrain: the terrain set, the tile changes, and two 128 x 128 layers indexed by
// row x 128 + column: the low byte of each tile's picture number, and its class (bit 7 = bit 15 of
// the picture number).
// One rock record of a level: the origin tile of its 32 x 32 area, its height, and the coverage
// bitmap (cell (dx, dy) is bit 7 - (dx & 7) of byte (dx | dy x 32) >> 3).
struct DosRockRecord {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t height = 0;
  std::array<std::uint8_t, 128> coverage{};
};

inline constexpr std::size_t kDosRockRecordCount = 20;

struct DosRockTerrain {
  std::uint32_t terrain_set = 0;
  std::vector<DosTileChange> changes;
  std::vector<std::uint8_t> tile_layer = std::vector<std::uint8_t>(128 * 128, 0);
  std::vector<std::uint8_t> class_layer = std::vector<std::uint8_t>(128 * 128, 0);
  std::array<DosRockRecord, kDosRockRecordCount> rock_records{};
  // Rubble tile pictures: the low byte the picture, bit 15 the high-bank flag.
  std::array<std::uint16_t, 8> rubble_tiles{};
  // Records in use as the level claims it; readers never go past the 20 records there are.
  std::uint32_t record_count = 0;
};

// A threat the computer player noted: the attacker's actor slot, the attacker, the attacked team.
struct DosAiThreat {
  std::int32_t slot = -1;
  Entity attacker = kNullEntity;
  std::uint8_t team = 0;
};

struct DosAiThreats {
  std::vector<DosAiThreat> threats;
};

// 240 selection lists of 241 bytes: byte 0 the lead group number, bytes 1..240 member group
// numbers, 255 empty.
struct DosSelectionLists {
  DosSelectionLists() {
    for (auto& list : lists) list.fill(255);
  }
  std::array<std::array<std::uint8_t, 241>, kDosGroupCount> lists;
};

// The visible battlefield in pixels; the pass driver writes it. A width below 1 means no culling.
struct FactoryViewport {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
};

inline constexpr std::size_t kDosItemSlotCount = 200;

// Item slots that the mission set-up reserved for level objects without a DosItem (1 = reserved).
// Reservations are never released while the World lives.
struct DosItemSlots {
  std::array<std::uint8_t, kDosItemSlotCount> reserved{};
};

}  // namespace vorn
