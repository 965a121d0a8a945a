#pragma once
// The parts of the World that mirror the original program's global state blocks.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dos/level/dos_map.hpp"

namespace vorn {

// The level's 96 state records (a record whose first value is 0 is unused); from byte 48 on each
// holds a 96-entry table over all records that the table rebuild fills (255 = none).
using DosStateRecords = std::array<DosStateRecord, kDosStateRecordCount>;

// Bookkeeping of the path-request service: the DOS slot of the last request picked (the next pick
// looks above it first) and the token of the one being serviced (a re-post changes the token).
struct PathRequestRecord {
  std::int32_t last_slot = 0;
  std::uint64_t token = 0;
};

// The terrain a wall search reads for the unit it serves. `cell_class` is the class of a tile as the
// search sees it: 11 outside the unit's grid or where the unit's table allows the class but its grid
// cell is closed, -1 outside the DOS map or above class 66, else the map class. `walk_arrives`
// simulates the unit's straight walk from one pixel point to another and tells whether it gets there.
class WallSearchTerrain {
 public:
  virtual ~WallSearchTerrain() = default;
  virtual std::int32_t cell_class(std::int32_t column, std::int32_t row) const = 0;
  virtual bool walk_arrives(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x, std::int32_t to_y) const = 0;
};

struct WallSearchPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const WallSearchPoint&) const = default;
};

// One of the four wall followers of a search.
struct DosWallCandidate {
  std::int32_t cell = 0;
  std::int32_t wall_cell = 0;
  std::int32_t dir = 0;  // -128 north, 128 south, 1 east, -1 west
  std::uint8_t steps = 0;
  std::uint8_t steps_at_corner = 0;
  std::uint8_t found = 0;
  std::vector<std::int32_t> corners;
  // The corner-list shortening, bound to the terrain of the pass that runs the candidate; returns
  // its cost.
  std::function<std::int32_t(std::vector<std::int32_t>&)> check;
  std::int32_t check_cost = 0;
};

// The path finder of the DOS pass: four wall followers that start beside the obstacle a unit bumped
// into and race, a few dozen cells per pass, to a marked line toward the goal. The World owns one;
// the path-request service feeds it one step per pass.
struct DosWallSearch {
  static constexpr std::int32_t kCells = 128 * 128;
  static constexpr std::size_t kMaxCorners = 48;

  std::int32_t step = 7;
  std::uint8_t vehicle = 0;
  std::uint8_t start_toggle = 0;
  std::array<std::int32_t, 2> bump_cells{};  // x_bump_cell, y_bump_cell; 0 or less none
  std::int32_t start_cell = 0;
  std::int32_t side_lane_delay = 127;
  std::int32_t candidate_index = 0;
  std::int32_t candidate_passes = 0;
  std::array<std::uint8_t, kCells> visited{};
  std::array<std::optional<DosWallCandidate>, 4> candidates;
  std::vector<WallSearchPoint> nodes;

  DosWallSearch() = default;
  DosWallSearch(const DosWallSearch&) = delete;
  DosWallSearch& operator=(const DosWallSearch&) = delete;
  // Engaged candidates go last candidate first.
  ~DosWallSearch() {
    for (std::size_t i = candidates.size(); i-- > 0;) candidates[i].reset();
  }

  // Starts a new request: step 0, nodes emptied, the retry not yet used.
  void reset(bool is_vehicle, std::uint8_t toggle, std::int32_t x_bump_cell, std::int32_t y_bump_cell);
  // Adds a corner to a candidate's list: the same corner again only takes a step back, the corner
  // before last drops the detour in between. A list of 48 is first shortened by the candidate's
  // route check; false when the candidate fails on a full list (`skip_when_full`: the corner is
  // left out instead).
  static bool record_corner(DosWallCandidate& candidate, std::int32_t cell, bool skip_when_full);
  // Advances the search by one step. `start` is the unit's position, `terrain` its 67-entry table
  // (0 may enter, 255 may not).
  void step_once(WallSearchPoint start, const std::optional<WallSearchPoint>& goal,
                 const std::array<std::uint8_t, 67>& terrain, const WallSearchTerrain& cells);
};

}  // namespace vorn
