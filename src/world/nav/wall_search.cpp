// The wall search of the DOS pass. It keeps the original program's incremental shape: the visited
// grid is cleared in three slices, a line toward the goal is marked, and four wall followers, one
// per side of the obstacle, each get a bounded amount of work per pass. Everything is on the
// 128 x 128 cell index (row x 128 + column), so stepping is adding -128, 128, 1 or -1.
#include <algorithm>
#include <cstdlib>

#include "world/dos_state.hpp"

namespace vorn {
namespace {

constexpr std::array<std::int32_t, 4> kDirections{-128, 128, 1, -1};  // north, south, east, west
// The slices end at rows 48 and 96 (6144 / 128 and 12288 / 128), so the last one covers the
// remaining 32 rows.
constexpr std::int32_t kFirstSlice = 6144;
constexpr std::int32_t kSecondSlice = 12288;
constexpr std::int32_t kCandidatePasses = 20;
constexpr std::int32_t kPassBudget = 75;
constexpr std::int32_t kInfantryIterations = 40;
constexpr std::int32_t kVehicleAdvances = 40;
// A follower ends once its step count passes this, which leaves room between ordinary trail marks
// in the visited grid and kGoalMark.
constexpr std::uint8_t kMaxSteps = 249;
constexpr std::uint8_t kGoalMark = 255;

// Indexes 0 to 16383 shift down to 0. Negative ones stay nonzero, so one test covers both ends of
// the grid.
bool outside(std::int32_t cell) { return (cell >> 14) != 0; }

// What a full corner list means to the caller: kFail ends the follower, kSkip drops the corner and
// lets it go on.
enum class FullList { kFail, kSkip };

// One call's view of the search: the unit's terrain and start, for the length of a step.
class Pass {
 public:
  Pass(DosWallSearch& search, WallSearchPoint start, const std::optional<WallSearchPoint>& goal,
       const std::array<std::uint8_t, 67>& terrain, const WallSearchTerrain& cells)
      : s_(search), start_(start), goal_(goal), terrain_(terrain), cells_(cells) {}

  void run();

 private:
  // The open-cell test of a cell index that lies inside the grid.
  bool open(std::int32_t cell) const {
    // Only a table entry of 255 closes a cell for the followers, while probe_blocked closes on any
    // nonzero entry except for class 30.
    const std::int32_t c = cells_.cell_class(cell & 127, cell >> 7);
    return c >= 0 && terrain_[static_cast<std::size_t>(c)] != 255;
  }
  bool inside_open(std::int32_t cell) const { return !outside(cell) && open(cell); }

  void clear(std::int32_t from, std::int32_t to) {
    std::fill(s_.visited.begin() + from, s_.visited.begin() + to, std::uint8_t{0});
  }
  // Picks the cell the search starts from. Vehicles alternate between two roundings: at pixel
  // (100, 100), toggle 0 gives column 5, row 5, and toggle 1 gives column 6, row 6, as for
  // infantry. The toggle is flipped afterwards, so probe_goal_line reads 1 as a sign that the
  // shifted rounding was used.
  void place_start_cell() {
    std::int32_t dx = 8;
    std::int32_t dy = 8;
    if (s_.vehicle != 0) {
      if (s_.start_toggle == 0) {
        dx = -7;
        dy = -8;
      }
      s_.start_toggle ^= 1;
    }
    s_.start_cell = ((start_.y + dy) >> 4) * 128 + ((start_.x + dx) >> 4);
  }

  void probe_goal_line();
  bool probe_blocked(std::int32_t x, std::int32_t y) const;
  void set_up_candidates();
  bool set_up(std::int32_t index);
  void run_candidate();
  bool run_infantry(DosWallCandidate& c);
  bool run_vehicle(DosWallCandidate& c);
  bool record_corner(DosWallCandidate& c, std::int32_t cell, FullList full);
  void goal_met(DosWallCandidate& c);
  void choose_route();

  WallSearchPoint corner_point(std::int32_t cell) const {
    const std::int32_t column = cell & 127;
    const std::int32_t row = cell >> 7;
    if (s_.vehicle != 0) return {column * 16 + 7, row * 16};
    return {column * 16, row * 16 - 2};
  }
  std::int32_t route_check(std::vector<std::int32_t>& corners) const;

  DosWallSearch& s_;
  WallSearchPoint start_;
  const std::optional<WallSearchPoint>& goal_;
  const std::array<std::uint8_t, 67>& terrain_;
  const WallSearchTerrain& cells_;
};

// Does one step per call. Steps 0 to 2 clear the old state, 3 marks the goal line, 4 and 5 set up
// and run the followers, and 6 picks the route. Step 7 is the finished state and falls through to
// the default.
void Pass::run() {
  switch (s_.step) {
    case 0:
      place_start_cell();
      clear(0, kFirstSlice);
      s_.step = 1;
      break;
    case 1:
      clear(kFirstSlice, kSecondSlice);
      s_.step = 2;
      break;
    case 2:
      clear(kSecondSlice, DosWallSearch::kCells);
      for (auto& c : s_.candidates) c.reset();
      s_.step = 3;
      break;
    case 3:
      probe_goal_line();
      break;
    case 4:
      set_up_candidates();
      break;
    case 5:
      run_candidate();
      break;
    case 6:
      choose_route();
      break;
    default:
      break;
  }
}

// The goal-line probe's tile test: blocked outside the DOS map, above class 66, or where the table
// has anything but 0; class 30 is open to everyone unless its grid cell is closed.
bool Pass::probe_blocked(std::int32_t x, std::int32_t y) const {
  const std::int32_t c = cells_.cell_class(x >> 4, y >> 4);
  if (c < 0) return true;
  if (c == 30) return false;
  return terrain_[static_cast<std::size_t>(c)] != 0;
}

// Walks a straight line from start to goal, one sample per 16 pixels, and writes kGoalMark into
// the cells a follower has to reach. Without a goal nothing is marked, but the search still moves
// on to step 4.
void Pass::probe_goal_line() {
  if (goal_.has_value()) {
    const bool shifted = s_.vehicle != 0 && s_.start_toggle == 1;
    // Together with the 8 added below, these give -7 and -8, the same offsets place_start_cell
    // used for the shifted start.
    const std::int32_t ox = shifted ? -15 : 0;
    const std::int32_t oy = shifted ? -16 : 0;
    std::int32_t x = (start_.x + ox + 8) & ~15;
    std::int32_t y = (start_.y + oy + 8) & ~15;
    const std::int32_t gx = (goal_->x + 8) & ~15;
    const std::int32_t gy = (goal_->y + 8) & ~15;
    const std::int32_t adx = std::abs(gx - x);
    const std::int32_t ady = std::abs(gy - y);
    const bool major_x = adx >= ady;
    const std::int32_t total = major_x ? adx : ady;
    const std::int32_t minor_total = major_x ? ady : adx;
    const std::int32_t sx = gx >= x ? 1 : -1;
    const std::int32_t sy = gy >= y ? 1 : -1;
    // Lanes: one side, the line itself, the other side.
    std::array<std::int32_t, 3> counters{s_.side_lane_delay, 2, s_.side_lane_delay};
    std::int32_t error = total / 2;
    // Two more than the distance in cells: 64 pixels give 6 samples, at 0 to 80, so the fifth
    // falls on the goal and the sixth one cell past it.
    const std::int32_t samples = total / 16 + 2;
    for (std::int32_t k = 0; k < samples; ++k) {
      for (std::size_t lane = 0; lane < 3; ++lane) {
        const std::int32_t across = (static_cast<std::int32_t>(lane) - 1) * 16;
        const std::int32_t lx = major_x ? x : x + across;
        const std::int32_t ly = major_x ? y + across : y;
        if (probe_blocked(lx, ly)) {
          // A blocked tile zeroes its lane's counter, so marking starts at the next open tile
          // behind it. With no obstacle, a lane waits out its starting count: the middle lane, at
          // 2, first marks on the third sample.
          counters[lane] = 0;
        } else if (counters[lane] == 0) {
          const std::int32_t cell = (ly >> 4) * 128 + (lx >> 4);
          if (cell >= 0 && cell < DosWallSearch::kCells) s_.visited[static_cast<std::size_t>(cell)] = kGoalMark;
        }
      }
      for (std::int32_t& counter : counters) counter = std::max(counter - 1, 0);
      for (int px = 0; px < 16; ++px) {
        if (major_x) {
          x += sx;
        } else {
          y += sy;
        }
        // The minor axis moves whenever the running error drops below zero. With 64 pixels along
        // and 16 across, the error starts at 32 and the line shifts sideways once every 4 pixels.
        error -= minor_total;
        if (error < 0) {
          if (major_x) {
            y += sy;
          } else {
            x += sx;
          }
          error += total;
        }
      }
    }
  }
  s_.candidate_index = 0;
  s_.step = 4;
}

// Moves to the next follower that can be set up, starting at candidate_index, and goes to the
// route choice when none is left. run_candidate calls it too, so a finished follower's successor
// is ready within the same pass.
void Pass::set_up_candidates() {
  while (s_.candidate_index <= 3) {
    if (set_up(s_.candidate_index)) {
      s_.step = 5;
      return;
    }
    ++s_.candidate_index;
  }
  s_.step = 6;
}

bool Pass::set_up(std::int32_t index) {
  auto& slot = s_.candidates[static_cast<std::size_t>(index)];
  slot.reset();
  const std::int32_t dir = kDirections[static_cast<std::size_t>(index)];
  const std::int32_t a = std::abs(dir);
  // A wall met while moving along x is followed north and south, one met along y east and west. A
  // bump cell below 1 means no wall on that axis, and both of its followers are skipped.
  const std::int32_t b = a == 128 ? s_.bump_cells[0] : s_.bump_cells[1];
  if (b < 1) return false;
  const std::int32_t start = s_.start_cell;
  std::int32_t p = 0;
  std::vector<std::int32_t> corners;
  if (s_.vehicle != 0) {
    if (a == 128) {
      p = (b >> 7) * 128 + (start & 127);
    } else {
      p = (start >> 7) * 128 + (b & 127);
      // A vehicle covers two rows, so standing in the row just above the wall cell would put its
      // lower half on the wall. With the wall at row 10 and the start at row 9, it is placed at
      // row 8.
      if (p == b - 128) p -= 128;
    }
  } else {
    const std::int32_t across = a == 128 ? 1 : 128;
    const std::int32_t c1 = b - across;
    const std::int32_t c2 = b + across;
    const bool c1_open = inside_open(c1);
    const bool c2_open = inside_open(c2);
    bool decided = false;
    // Looks for a place beside the wall, on either side of it, trying the start cell before its
    // two neighbours along the wall. With the wall at 1300 and direction 128, a start of 1171 lies
    // one row above 1299, so 1299 is taken if it is open.
    for (const std::int32_t s : {start, start + a, start - a}) {
      if (s == c1 || (c1_open && (s == c1 - a || s == c1 + a))) {
        p = c1;
      } else if (s == c2 || (c2_open && (s == c2 - a || s == c2 + a))) {
        p = c2;
      } else {
        continue;
      }
      decided = true;
      break;
    }
    if (!decided) return false;
    // The follower begins away from the start cell here, so that place becomes the route's first
    // corner.
    if (start != c1 && start != c2) corners.push_back(p);
  }
  if (outside(p)) return false;
  DosWallCandidate& c = slot.emplace();
  c.cell = p;
  c.wall_cell = b;
  c.dir = dir;
  c.steps = 1;
  c.corners = std::move(corners);
  // Removes any goal mark from the starting place, so that coming back round to it does not count
  // as reaching the line. The outside test above must come first, as this indexes the grid.
  s_.visited[static_cast<std::size_t>(p)] = 0;
  s_.candidate_passes = kCandidatePasses;
  return true;
}

// Gives the current follower one pass of work. The count is lowered before it is tested, so a
// starting value of 20 allows 19 working passes; a follower still going after that is abandoned.
void Pass::run_candidate() {
  auto& slot = s_.candidates[static_cast<std::size_t>(s_.candidate_index)];
  --s_.candidate_passes;
  bool ended = s_.candidate_passes <= 0 || !slot.has_value();
  if (!ended) {
    DosWallCandidate& c = *slot;
    c.check_cost = 0;
    c.check = [this](std::vector<std::int32_t>& corners) { return route_check(corners); };
    ended = s_.vehicle != 0 ? run_vehicle(c) : run_infantry(c);
    c.check = nullptr;  // bound to this pass's terrain only
  }
  if (ended) {
    ++s_.candidate_index;
    set_up_candidates();
  }
}

// Returns true when the candidate ended (found the goal line or failed).
bool Pass::run_infantry(DosWallCandidate& c) {
  for (std::int32_t it = 0; it < kInfantryIterations; ++it) {
    // Route checks use up the same budget as steps. If they have cost 50, the loop pauses at
    // iteration 25; returning false keeps the follower's state for the next pass.
    if (c.check_cost + it >= kPassBudget) return false;
    const std::int32_t old_cell = c.cell;
    const std::int32_t old_wall = c.wall_cell;
    const std::int32_t old_dir = c.dir;
    const std::int32_t p = old_cell + old_dir;
    const std::int32_t w = old_wall + old_dir;
    if (outside(p) || c.steps > kMaxSteps) return true;
    if (!open(p)) {
      // Blocked ahead: turn away from the hand side, the blocked cell becomes the wall.
      if (!record_corner(c, old_cell, FullList::kFail)) return true;
      c.wall_cell = old_cell + old_dir;
      // This points straight away from the old wall. With cell 1299, wall 1300 and direction 128,
      // a closed 1427 becomes the wall and the new direction is -1. The cell itself does not
      // change, so no step is counted.
      c.dir = old_cell - old_wall;
      continue;
    }
    c.cell = p;
    if (outside(w) || !open(w)) {
      c.wall_cell = w;
    } else {
      // The wall ended: turn round its corner toward the hand side.
      if (!record_corner(c, p, FullList::kFail)) return true;
      c.dir = old_wall - old_cell;
      // The cell just left stands in for the wall. Going from 1299 to 1427 past wall 1300, the
      // direction becomes 1 and the wall cell 1299, so the next step compares against 1300, the
      // real wall again.
      c.wall_cell = p - old_dir;
    }
    // The old mark has to be read before the step number overwrites it, or the goal line would be
    // lost.
    const std::uint8_t held = s_.visited[static_cast<std::size_t>(p)];
    s_.visited[static_cast<std::size_t>(p)] = c.steps;
    ++c.steps;
    if (held == kGoalMark) {
      goal_met(c);
      return true;
    }
  }
  return false;
}

// Same wall following for a footprint of 2 x 2 cells, with c.cell as its top-left. Returns true
// when the follower has ended and false when it is only paused.
bool Pass::run_vehicle(DosWallCandidate& c) {
  std::int32_t advances = 0;
  for (std::int32_t it = 0; it < kPassBudget; ++it) {
    if (c.check_cost + it >= kPassBudget) return false;
    const std::int32_t old_cell = c.cell;
    const std::int32_t old_wall = c.wall_cell;
    const std::int32_t dir = c.dir;
    const std::int32_t p = old_cell + dir;
    const std::int32_t w = old_wall + dir;
    if (outside(p) || c.steps > kMaxSteps) return true;
    const bool vertical = std::abs(dir) == 128;
    // The two cells of the leading edge: p and p + 1 going north, p + 128 and p + 129 south, p + 1
    // and p + 129 east, p and p + 128 west.
    const std::int32_t e1 = dir == 128 ? p + 128 : (dir == 1 ? p + 1 : p);
    const std::int32_t e2 = vertical ? e1 + 1 : e1 + 128;
    if (!inside_open(e1) || !inside_open(e2)) {
      if (!record_corner(c, old_cell, FullList::kFail)) return true;
      if (vertical) {
        c.dir = old_cell < old_wall ? -1 : 1;
        // South and east need an offset of two cells because c.cell is the top-left: the cell
        // below the footprint is old_cell + 256, not old_cell + 128.
        c.wall_cell = dir == -128 ? old_cell - 128 : old_cell + 256;
      } else {
        c.dir = old_cell < old_wall ? -128 : 128;
        c.wall_cell = dir == 1 ? old_cell + 2 : old_cell - 1;
      }
      continue;
    }
    const std::int32_t w2 = vertical ? w + 128 : w + 1;
    c.cell = p;
    // The wall runs on while either of the two cells beside the footprint is closed; the vehicle
    // turns the corner only when both are open.
    if (outside(w) || !inside_open(w) || !inside_open(w2)) {
      c.wall_cell = w;
      bool met = false;
      for (const std::int32_t cell : {p, p + 1, p + 128, p + 129}) {
        if (outside(cell)) continue;
        auto& v = s_.visited[static_cast<std::size_t>(cell)];
        if (v == kGoalMark) {
          met = true;
          break;
        }
        v = c.steps;
      }
      if (met) {
        goal_met(c);
        return true;
      }
      ++c.steps;
      if (++advances >= kVehicleAdvances) return false;
      continue;
    }
    // The wall ended: turn toward the hand side; a full corner list only loses this corner.
    record_corner(c, p, FullList::kSkip);
    if (vertical) {
      c.dir = p < w ? 1 : -1;
      // The wall cell is taken from the row or column just left, so the next step finds the old
      // wall beside the footprint again.
      c.wall_cell = dir == -128 ? p + 256 : p - 128;
    } else {
      c.dir = p < w ? 128 : -128;
      c.wall_cell = dir == 1 ? p - 1 : p + 2;
    }
  }
  return false;
}

bool Pass::record_corner(DosWallCandidate& c, std::int32_t cell, FullList full) {
  // While a follower runs, run_candidate has already set the check. This branch serves
  // choose_route, which adds the goal after that, and clears it again because it captures this
  // Pass.
  if (!c.check) {
    c.check = [this](std::vector<std::int32_t>& corners) { return route_check(corners); };
    const bool kept = DosWallSearch::record_corner(c, cell, full == FullList::kSkip);
    c.check = nullptr;
    return kept;
  }
  return DosWallSearch::record_corner(c, cell, full == FullList::kSkip);
}

void Pass::goal_met(DosWallCandidate& c) {
  // The follower may have overwritten the goal mark with its step number. Putting it back lets
  // later followers meet the line at this cell too.
  s_.visited[static_cast<std::size_t>(c.cell)] = kGoalMark;
  if (s_.vehicle != 0 && !outside(c.cell + 128)) s_.visited[static_cast<std::size_t>(c.cell + 128)] = kGoalMark;
  record_corner(c, c.cell, FullList::kSkip);
  c.found = 1;
}

// Drops each corner that can be bypassed by walking from the point before it to the point after
// it. After a removal the same index is tested again from the same point, so one long walk can
// replace several corners. The last corner is always kept. Every walk tried adds 5 to the returned
// cost.
std::int32_t Pass::route_check(std::vector<std::int32_t>& corners) const {
  if (corners.size() < 3) return 0;
  std::int32_t cost = 0;
  std::size_t k = 0;
  while (k + 1 < corners.size()) {
    const WallSearchPoint a = k == 0 ? start_ : corner_point(corners[k - 1]);
    const WallSearchPoint b = corner_point(corners[k + 1]);
    bool arrives = a == b;
    if (!arrives) {
      cost += 5;
      arrives = cells_.walk_arrives(b.x, b.y, a.x, a.y);
    }
    if (arrives) {
      corners.erase(corners.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
  return cost;
}

void Pass::choose_route() {
  std::int32_t chosen = -1;
  for (std::int32_t i = 0; i < 4; ++i) {
    const auto& c = s_.candidates[static_cast<std::size_t>(i)];
    if (!c.has_value() || c->found == 0) continue;
    // The fewest steps at the last corner wins, and on a tie the later direction replaces the
    // earlier one.
    if (chosen < 0 || c->steps_at_corner <= s_.candidates[static_cast<std::size_t>(chosen)]->steps_at_corner) {
      chosen = i;
    }
  }
  if (chosen < 0) {
    // 127 is the value set by reset, and both branches change it, so a second failure goes on to
    // finish with no nodes.
    if (s_.side_lane_delay == 127) {
      // One retry, with the side lanes of the goal line marking closer behind obstacles.
      if (s_.vehicle != 0) {
        s_.side_lane_delay = 2;
        probe_goal_line();
      } else {
        // Step 0 is skipped on this restart, so its work, the start cell and the first slice, is
        // done here.
        s_.side_lane_delay = 1;
        place_start_cell();
        clear(0, kFirstSlice);
        s_.step = 1;
      }
      return;
    }
    s_.nodes.clear();
    s_.step = 7;
    return;
  }
  DosWallCandidate& c = *s_.candidates[static_cast<std::size_t>(chosen)];
  if (goal_.has_value()) {
    const std::int32_t g = (goal_->y >> 4) * 128 + (goal_->x >> 4);
    bool clear_round = true;
    // The goal becomes the final corner only if all eight cells around it are open; the offsets
    // are tested on both sides.
    for (const std::int32_t d : {1, 127, 128, 129}) {
      if (!inside_open(g - d) || !inside_open(g + d)) {
        clear_round = false;
        break;
      }
    }
    if (clear_round) {
      c.steps = c.steps_at_corner;
      record_corner(c, g, FullList::kSkip);
    }
  }
  route_check(c.corners);
  s_.nodes.clear();
  s_.nodes.reserve(c.corners.size());
  for (const std::int32_t cell : c.corners) {
    const std::int32_t column = cell & 127;
    const std::int32_t row = cell >> 7;
    if (s_.vehicle != 0) {
      // Both node forms are corner_point moved by 8 on each axis. For cell 1299 (column 19, row
      // 10) a vehicle gets (319, 168) and infantry (312, 166).
      s_.nodes.push_back({column * 16 + 15, row * 16 + 8});
    } else {
      s_.nodes.push_back({column * 16 + 8, row * 16 + 6});
    }
  }
  s_.step = 7;
}

}  // namespace

bool DosWallSearch::record_corner(DosWallCandidate& c, std::int32_t cell, bool skip_when_full) {
  std::vector<std::int32_t>& k = c.corners;
  // Turning again on the spot adds no corner, and the step count is lowered by one.
  if (!k.empty() && k.back() == cell) {
    --c.steps;
    return true;
  }
  if (k.size() >= 2 && k[k.size() - 2] == cell) {
    // Came back to the corner before last: the detour in between is dropped.
    k.pop_back();
    c.steps = static_cast<std::uint8_t>(c.steps - 2);
    c.steps_at_corner = c.steps;
    return true;
  }
  if (k.size() >= kMaxCorners) {
    // A full list is first shortened by the route check, whose cost is charged to the pass. Only
    // if that frees no place is the corner refused.
    if (c.check) c.check_cost += c.check(k);
    if (k.size() > kMaxCorners - 1) return skip_when_full;
  }
  k.push_back(cell);
  c.steps_at_corner = c.steps;
  // Without skip_when_full, even a corner that was stored reports failure if it filled the list.
  return skip_when_full || k.size() < kMaxCorners;
}

// Prepares a new search but leaves the visited grid and the candidates alone, since steps 0 to 2
// clear them.
void DosWallSearch::reset(bool is_vehicle, std::uint8_t toggle, std::int32_t x_bump_cell, std::int32_t y_bump_cell) {
  step = 0;
  vehicle = is_vehicle ? 1 : 0;
  start_toggle = toggle;
  bump_cells = {x_bump_cell, y_bump_cell};
  side_lane_delay = 127;
  candidate_index = 0;
  nodes.clear();
}

// Call once per pass until step is 7; nodes then holds the route, or is empty when no follower met
// the goal line. The Pass keeps references to the arguments, so it lives only for this call.
void DosWallSearch::step_once(WallSearchPoint start, const std::optional<WallSearchPoint>& goal,
                              const std::array<std::uint8_t, 67>& terrain, const WallSearchTerrain& cells) {
  Pass(*this, start, goal, terrain, cells).run();
}

}  // namespace vorn
