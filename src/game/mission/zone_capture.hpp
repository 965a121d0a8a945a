#pragma once
// Territory: the zone that holds a tile, the flags standing on tiles, a unit taking the zone it
// stands in, and handing a zone with its buildings and neutral robots to a new owner.
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"
#include "world/storage_writes.hpp"

namespace vorn {

class Registry;
struct World;

// Cool-down clocks of the capture sounds, in milliseconds of the platform tick clock. They keep
// each sound to once per 1.5 s of real time and never feed the simulation.
struct CaptureAudioClocks {
  std::uint64_t territory_taken_ms = 0;
  std::uint64_t territory_lost_ms = 0;
  std::uint64_t radar_ms = 0;
};

inline constexpr std::uint16_t kZoneHoldOff = 510;         // set by every capture
inline constexpr std::uint16_t kZoneCapturableAt = 467;    // a capture needs the hold-off at or below
inline constexpr std::int32_t kZoneBlinkPasses = 34;

// The flag entity of the zone whose rectangle holds tile (x, y), or null. Overlapping zones give
// the smaller zone id; on equal ids the first met in storage order stays.
Entity zone_at(const Registry& registry, std::int32_t x, std::int32_t y);

// The zones' rectangles in the order zone_at meets them, kept by the World while no flag, zone or
// Dying mark was added, removed or handed out for writing: movers on flags and the flag recolouring
// ask for zones every pass. at(x, y) gives what zone_at gives.
struct KeptZones {
  struct Entry {
    Entity flag = kNullEntity;
    std::uint8_t x0 = 0;
    std::uint8_t y0 = 0;
    std::uint8_t x1 = 0;
    std::uint8_t y1 = 0;
    std::uint8_t id = 0;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
  StorageWrites<3> read;

  Entity at(std::int32_t x, std::int32_t y) const;
};
// The registry's kept zones, made again first when they may be out of date. The reference stays
// good until the next call.
const KeptZones& kept_zones(Registry& registry);

// Whether a flag's own tile is (x, y).
bool flag_at(const Registry& registry, std::int32_t x, std::int32_t y);

// The capture step of a robot or vehicle after its move in the DOS pass.
void dos_capture_zone(World& world, Entity unit);
// The same for a unit whose position and team the caller has just read (the turn holds them).
void dos_capture_zone(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t team);

// Gives the zone of `flag` to `team`, with the buildings (not forts or bridges) whose footprint
// centre lies in it and the neutral robots standing in it; logs the capture and raises its sounds.
void run_capture_system(World& world, Entity flag, std::uint8_t team, Entity capturer);

// Passes of the radar blink left at the World's DOS pass counter.
std::int32_t zone_blink_passes_left(const World& world);

}  // namespace vorn
