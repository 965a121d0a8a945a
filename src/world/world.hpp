#pragma once
// One match: the entity registry with its context variables, the state mirroring the original
// program's globals, the two DOS random streams, the parity trace hook, the navigation grids and
// the DOS terrain bytes. The World holds data only; its behaviour lives in free functions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ecs/registry.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/dos_state.hpp"

namespace vorn {

// One flag of the zone blink list: the flag entity and the team it showed before the capture.
struct ZoneBlinkOwner {
  std::uint32_t flag = 0;
  std::uint8_t team = 0;
  friend bool operator==(const ZoneBlinkOwner&, const ZoneBlinkOwner&) = default;
};

struct World {
  World();
  ~World();
  // Context variables keep pointers into the World: it never moves.
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  DosStateRecords state_records{};
  DosStateRecords state_records_work{};
  std::int32_t table_rebuild_cursor = -1;  // -1 idle, -2 requested, 0..95 next record
  std::uint8_t table_rebuild_done = 0;
  std::uint8_t particles_blocked = 0;
  double pass_accumulator = 0.0;
  std::uint32_t dos_pass = 0;
  double elapsed_seconds = 0.0;
  // Kept side by side: a 32-bit seed gives main its low half and cosmetic its high half.
  std::uint16_t rng_main = 0x1234;
  std::uint16_t rng_cosmetic = 0x1234;
  // 32-bit generators (state x 1664525 + 1013904223) that feed the simulation outside the DOS
  // streams. They live here, not in the process, so every World starts them alike: a second match,
  // a replay and a peer draw the same values. None of them is traced.
  std::uint32_t shared_lcg = 0x12345678u;          // aim scatter, snipes, armour chips, dodges
  std::uint32_t effects_lcg = 0x00C0FFEEu;         // where effects land without DOS data (with damage)
  std::uint32_t rock_chip_lcg = 0x05EED123u;       // rock chips
  std::uint32_t idle_animation_rng = 0x2545F491u;  // idle turns and fidgets
  std::uint32_t legacy_rng = 0x00001234u;          // draws of a world without DOS data
  std::uint32_t death_style_rng = 0x0000DEADu;     // a robot's death style, rolled at spawn
  std::uint32_t animal_lcg = 0x9E3779B9u;          // the ambient life of animals without DOS data
  std::FILE* trace_file = nullptr;  // not owned here; nothing in the engine opens one
  std::uint32_t trace_pass = 0;
  std::int32_t trace_actor = -1;
  Entity turn_entity = kNullEntity;
  DosWallSearch wall_search;
  Entity path_request_entity = kNullEntity;
  PathRequestRecord path_request_record;
  std::uint64_t path_request_sequence = 0;  // raised by every poster of a PathPending
  std::int32_t mission_number = 0;
  std::uint8_t volcanic_terrain = 0;
  std::int32_t terrain_index = 3;
  // The radar's blink after a capture: the pass of the last capture, the passes of blinking left
  // as of that pass, and each flag's owner from before the capture that started the blink. Read by
  // the radar only; not hashed.
  std::uint32_t zone_blink_pass = 0;
  std::int32_t zone_blink_left = 0;
  std::vector<ZoneBlinkOwner> zone_blink_owners;
  std::int32_t fx_detail = 3;
  std::array<std::int32_t, 4> team_factors{1, 1, 1, 1};
  Registry registry;
  // Entities that are only drawn (smoke puffs of wrecks, chimneys and damage, effect-slot
  // sprites). They live apart so that making or removing one never shifts the entity handles,
  // counts or tie-breaks the simulation sees; only the cosmetic passes that make, move and remove
  // them touch this registry, and nothing that decides simulation state or the fingerprint reads it.
  Registry drawn_registry;
  NavGrid nav_grid;
  NavGrid nav_grid_rock;
  std::vector<std::uint8_t> dos_map;  // empty: native mode
  std::uint32_t dos_map_width = 0;
  std::uint32_t dos_map_height = 0;
  // Raised by every write of the DOS terrain bytes, so that what is worked out from them (lines of
  // sight) can be kept while it stays the same. Write single bytes with write_dos_map_byte; after
  // filling or replacing the whole map call note_dos_map_written.
  std::uint64_t dos_map_version = 0;
};

// A world without original map data.
inline bool is_native_mode(const World& world) { return world.dos_map.empty(); }

inline void note_dos_map_written(World& world) { ++world.dos_map_version; }

// Writes the DOS terrain byte at `at` (row x width + column), which must lie inside the map.
inline void write_dos_map_byte(World& world, std::size_t at, std::uint8_t value) {
  world.dos_map[at] = value;
  note_dos_map_written(world);
}

// The original game's terrain order (0 desert, 1 arctic, 2 city, 3 volcanic, 4 jungle) of a map's
// terrain set (0 desert, 1 volcanic, 2 arctic, 3 jungle, 4 city); 3 for any set above 4.
std::int32_t terrain_index_of_set(std::uint32_t terrain_set);

}  // namespace vorn
