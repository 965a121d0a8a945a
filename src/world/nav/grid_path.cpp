#include "world/nav/grid_path.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>

#include "world/match_settings.hpp"
#include "world/nav/grid_open_list.hpp"

namespace vorn {
namespace {

struct Step {
  int dx;
  int dy;
  int base;
};
// The order matters: it decides which of several equal routes the search returns.
constexpr Step kSteps[8] = {{1, 0, 100}, {-1, 0, 100}, {0, 1, 100},  {0, -1, 100},
                            {1, 1, 141}, {1, -1, 141}, {-1, 1, 141}, {-1, -1, 141}};

bool valid_tile(const NavGrid& grid, PackedTile t) { return grid.inside(tile_x(t), tile_y(t)); }

std::int32_t octile(int ax, int ay, int bx, int by) {
  const int dx = std::abs(ax - bx);
  const int dy = std::abs(ay - by);
  return (std::max(dx, dy) - std::min(dx, dy)) * 100 + std::min(dx, dy) * 141;
}

bool passable(const NavGrid& grid, int x, int y) { return grid.inside(x, y) && grid.cost_at(x, y) != 0; }

struct SearchScratch {
  std::vector<std::int32_t> best;
  std::vector<std::int32_t> parent;
  std::vector<std::uint8_t> closed;
};

// The A* shared by both searches; the cost policy and heuristic differ. Returns the raw route
// from start to goal, or an empty one.
template <typename StepCost, typename Heuristic>
GridPath run_search(const NavGrid& grid, PackedTile start, PackedTile goal, int n, StepCost step_cost,
                    Heuristic heuristic) {
  const int w = grid.width;
  const std::size_t count = static_cast<std::size_t>(w) * grid.height;
  // Reused between searches: fresh grid-sized arrays each time cost more in page faults than in work.
  thread_local SearchScratch scratch;
  std::vector<std::int32_t>& best = scratch.best;
  std::vector<std::int32_t>& parent = scratch.parent;
  std::vector<std::uint8_t>& closed = scratch.closed;
  best.assign(count, INT_MAX);
  parent.assign(count, -1);
  closed.assign(count, 0);
  const int gx = tile_x(goal);
  const int gy = tile_y(goal);
  GridOpenList open;
  open.push(GridSearchNode{heuristic(tile_x(start), tile_y(start), gx, gy), 0, static_cast<std::int16_t>(tile_x(start)),
                           static_cast<std::int16_t>(tile_y(start))});
  while (!open.empty()) {
    const GridSearchNode node = open.pop();
    const int cx = node.x;
    const int cy = node.y;
    if (cx == gx && cy == gy) {
      GridPath path;
      std::int32_t at = gy * w + gx;
      // The parent chain is acyclic; the bound only guards against a broken one.
      for (std::size_t guard = 0; at >= 0 && guard <= count; ++guard) {
        path.push_back(pack_tile(at % w, at / w));
        at = parent[static_cast<std::size_t>(at)];
      }
      std::reverse(path.begin(), path.end());
      return path;
    }
    const std::size_t here = static_cast<std::size_t>(cy) * w + cx;
    if (closed[here] != 0) continue;
    closed[here] = 1;
    for (const Step& step : kSteps) {
      const int nx = cx + step.dx;
      const int ny = cy + step.dy;
      if (!passable(grid, nx, ny)) continue;
      if (n > 1 && !grid_footprint_clear(grid, nx, ny, n)) continue;
      const bool diagonal = step.dx != 0 && step.dy != 0;
      if (diagonal && (!grid_footprint_clear(grid, nx, cy, n) || !grid_footprint_clear(grid, cx, ny, n))) continue;
      const std::size_t next = static_cast<std::size_t>(ny) * w + nx;
      if (closed[next] != 0) continue;
      const std::int32_t g = node.g + step_cost(nx, ny, step.base, diagonal);
      if (!(g < best[next])) continue;
      best[next] = g;
      parent[next] = static_cast<std::int32_t>(here);
      open.push(GridSearchNode{g + heuristic(nx, ny, gx, gy), g, static_cast<std::int16_t>(nx),
                               static_cast<std::int16_t>(ny)});
    }
  }
  return {};
}

std::size_t count_road_tiles(const NavGrid& grid, const GridPath& path) {
  std::size_t roads = 0;
  for (PackedTile t : path) {
    if (valid_tile(grid, t) && grid.cost_at(tile_x(t), tile_y(t)) == kNavRoad) ++roads;
  }
  return roads;
}

// Steps tile by tile along the straight line between the two tile centres; where the line crosses a
// tile corner exactly it steps diagonally. `on_corner(x, y, step_x, step_y)` sees the tile before
// each diagonal step and may refuse it; `on_enter(x, y)` sees every tile entered and may stop the
// walk. True when the walk reaches `to` within `max_steps` steps without being stopped. Road
// counting and the line-clear test both walk this way, so a route's estimate and its smoothing
// agree on which tiles a straight line touches.
template <class OnCorner, class OnEnter>
bool walk_tile_line(PackedTile from, PackedTile to, int max_steps, OnCorner&& on_corner, OnEnter&& on_enter) {
  int x = tile_x(from);
  int y = tile_y(from);
  const int tx = tile_x(to);
  const int ty = tile_y(to);
  const float dx = (static_cast<float>(tx) + 0.5f) - (static_cast<float>(x) + 0.5f);
  const float dy = (static_cast<float>(ty) + 0.5f) - (static_cast<float>(y) + 0.5f);
  const int step_x = dx < 0.0f ? -1 : 1;
  const int step_y = dy < 0.0f ? -1 : 1;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Halving is exact in binary floating point, so 0.5 * (1 / d) equals 0.5 / d.
  const float delta_x = dx != 0.0f ? 1.0f / std::fabs(dx) : kInf;
  const float delta_y = dy != 0.0f ? 1.0f / std::fabs(dy) : kInf;
  float max_x = 0.5f * delta_x;
  float max_y = 0.5f * delta_y;
  for (int steps = 0; x != tx || y != ty; ++steps) {
    if (steps == max_steps) return false;
    if (std::fabs(max_x - max_y) < 1e-5f) {
      if (!on_corner(x, y, step_x, step_y)) return false;
      x += step_x;
      y += step_y;
      max_x += delta_x;
      max_y += delta_y;
    } else if (max_x < max_y) {
      x += step_x;
      max_x += delta_x;
    } else {
      y += step_y;
      max_y += delta_y;
    }
    if (!on_enter(x, y)) return false;
  }
  return true;
}

// Road tiles along the straight tile walk from start to goal (diagonal crossings step diagonally
// and count no side tile).
std::size_t count_road_tiles_on_line(const NavGrid& grid, PackedTile from, PackedTile to) {
  std::size_t roads = grid.cost_at(tile_x(from), tile_y(from)) == kNavRoad ? 1 : 0;
  walk_tile_line(
      from, to, grid.width + grid.height + 4, [](int, int, int, int) { return true; },
      [&](int x, int y) {
        if (grid.inside(x, y) && grid.cost_at(x, y) == kNavRoad) ++roads;
        return true;
      });
  return roads;
}

bool road_within(const NavGrid& grid, PackedTile start, int radius) {
  if (radius < 0) return false;
  const int sx = tile_x(start);
  const int sy = tile_y(start);
  const int x0 = std::max(0, sx - radius);
  const int y0 = std::max(0, sy - radius);
  const int x1 = std::min(grid.width - 1, sx + std::min(radius, static_cast<int>(grid.width)));
  const int y1 = std::min(grid.height - 1, sy + std::min(radius, static_cast<int>(grid.height)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (grid.cost_at(x, y) == kNavRoad) return true;
    }
  }
  return false;
}

inline bool footprint_clear_fast(const NavGrid& grid, int x, int y, int n) {
  if (n == 1) return passable(grid, x, y);
  return grid_footprint_clear(grid, x, y, n);
}

// grid_line_clear once both ends are known to lie inside the grid and the start footprint is clear
// (smoothing tests one anchor against many points).
bool line_clear_checked(const NavGrid& grid, PackedTile from, PackedTile to, int n) {
  const int tx = tile_x(to);
  const int ty = tile_y(to);
  // A diagonal step must not cut a corner: both side tiles have to hold the footprint too.
  const bool walk_clear = walk_tile_line(
      from, to, grid.width + grid.height + 3,
      [&](int x, int y, int step_x, int step_y) {
        return footprint_clear_fast(grid, x + step_x, y, n) && footprint_clear_fast(grid, x, y + step_y, n);
      },
      [&](int x, int y) { return footprint_clear_fast(grid, x, y, n); });
  if (!walk_clear) return false;

  // Swept test of the inset footprint square against every blocked or outside tile of the corridor.
  const float p0x = static_cast<float>(tile_x(from) * 16);
  const float p0y = static_cast<float>(tile_y(from) * 16);
  const float ddx = static_cast<float>(tx * 16) - p0x;
  const float ddy = static_cast<float>(ty * 16) - p0y;
  const float m = sim_settings().path.plan_margin_px;
  const float size = static_cast<float>(16 * n);
  const int x_lo = std::min(tile_x(from), tx) - n - 1;
  const int x_hi = std::max(tile_x(from), tx) + n + 1;
  const int y_lo = std::min(tile_y(from), ty) - n - 1;
  const int y_hi = std::max(tile_y(from), ty) + n + 1;
  auto open_range = [&](int c, float& lo, float& hi) {
    lo = static_cast<float>(c * 16) - (size - m) + 0.001f;
    hi = static_cast<float>(c * 16) + 16.0f - m - 0.001f;
    return lo < hi;
  };
  for (int cy = y_lo; cy <= y_hi; ++cy) {
    float ylo = 0.0f;
    float yhi = 0.0f;
    if (!open_range(cy, ylo, yhi)) continue;
    for (int cx = x_lo; cx <= x_hi; ++cx) {
      if (passable(grid, cx, cy)) continue;
      float xlo = 0.0f;
      float xhi = 0.0f;
      if (!open_range(cx, xlo, xhi)) continue;
      float t0 = 0.0f;
      float t1 = 1.0f;
      if (ddx != 0.0f) {
        float a = (xlo - p0x) / ddx;
        float b = (xhi - p0x) / ddx;
        if (a > b) std::swap(a, b);
        t0 = std::max(a, 0.0f);
        t1 = std::min(b, 1.0f);
        if (t0 > t1) continue;
      } else if (!(xlo < p0x && p0x < xhi)) {
        continue;
      }
      if (ddy != 0.0f) {
        float a = (ylo - p0y) / ddy;
        float b = (yhi - p0y) / ddy;
        if (a > b) std::swap(a, b);
        if (std::max(t0, a) <= std::min(t1, b)) return false;
      } else if (ylo < p0y && p0y < yhi) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool grid_footprint_clear(const NavGrid& grid, int x, int y, int n) {
  n = std::max(1, n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (!passable(grid, x + i, y + j)) return false;
    }
  }
  return true;
}

GridPath find_grid_path(const NavGrid& grid, PackedTile start, PackedTile goal, int n) {
  n = std::max(1, n);
  if (!valid_tile(grid, start) || !valid_tile(grid, goal)) return {};
  if (start == goal) return {start};
  if (!grid_footprint_clear(grid, tile_x(goal), tile_y(goal), n)) return {};
  if (grid_line_clear(grid, start, goal, n)) return {start, goal};
  const std::int32_t road_cost = sim_settings().path.road_cost;
  GridPath raw = run_search(
      grid, start, goal, n,
      [&](int x, int y, int base, bool) {
        const std::int32_t cost = grid.cost_at(x, y);
        const std::int32_t c = cost == kNavRoad ? road_cost : cost;
        return c * base / 100;
      },
      [](int ax, int ay, int bx, int by) { return octile(ax, ay, bx, by); });
  if (raw.empty()) return raw;
  return smooth_grid_path(grid, raw, n);
}

GridPath find_road_grid_path(const NavGrid& grid, PackedTile start, PackedTile goal, int n, int radius, bool force) {
  n = std::max(1, n);
  if (!valid_tile(grid, start) || !valid_tile(grid, goal) || start == goal) return {};
  if (!grid_footprint_clear(grid, tile_x(goal), tile_y(goal), n)) return {};
  bool line_usable = false;
  std::size_t line_roads = 0;
  if (!force) {
    if (!road_within(grid, start, radius)) return {};
    if (grid_line_clear(grid, start, goal, n)) {
      line_roads = count_road_tiles_on_line(grid, start, goal);
      line_usable = true;
    }
  }
  const std::int32_t cost_prime = std::max<std::int32_t>(1, sim_settings().path.road_cost);
  const std::int32_t floor_cost =
      sim_settings().path.road_center_floor < 1 ? 1 : std::min(cost_prime, sim_settings().path.road_center_floor);
  const std::int32_t bonus = sim_settings().path.road_center_bonus;
  const std::int32_t diag_penalty = sim_settings().path.road_diag_penalty;
  const bool has_depths = grid.road_depth.size() == grid.cost.size() && !grid.road_depth.empty();
  GridPath raw = run_search(
      grid, start, goal, n,
      [&](int x, int y, int base, bool diagonal) {
        const std::int32_t cost = grid.cost_at(x, y);
        if (cost != kNavRoad) return cost * base / 100;
        const std::int32_t depth = has_depths ? grid.road_depth[static_cast<std::size_t>(y) * grid.width + x] : 0;
        const std::int32_t c = std::max(cost_prime - depth * bonus, floor_cost);
        return c * base / 100 + (diagonal ? diag_penalty : 0);
      },
      [&](int ax, int ay, int bx, int by) { return octile(ax, ay, bx, by) * floor_cost / 100; });
  const std::size_t path_roads = count_road_tiles(grid, raw);
  if (path_roads == 0) return {};
  if (line_usable && line_roads >= path_roads) return {};
  if (raw.size() < 3) return raw;

  std::size_t first = raw.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (grid.cost_at(tile_x(raw[i]), tile_y(raw[i])) == kNavRoad) {
      first = std::min(first, i);
      last = i;
    }
  }
  GridPath shaped =
      smooth_grid_path(grid, GridPath(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(first) + 1), n);
  shaped.insert(shaped.end(), raw.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                raw.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  const GridPath exit = smooth_grid_path(grid, GridPath(raw.begin() + static_cast<std::ptrdiff_t>(last), raw.end()), n);
  shaped.insert(shaped.end(), exit.begin() + 1, exit.end());
  return shaped;
}

bool grid_line_clear(const NavGrid& grid, PackedTile from, PackedTile to, int n) {
  n = std::max(1, n);
  if (!valid_tile(grid, from) || !valid_tile(grid, to)) return false;
  if (!grid_footprint_clear(grid, tile_x(from), tile_y(from), n)) return false;
  return line_clear_checked(grid, from, to, n);
}

namespace {

// An exact filter for smoothing: a straight line from a to p can only be clear when p can be
// reached from a by single steps toward p on each axis over clear footprints, because the tile walk
// of grid_line_clear is such a walk. After a few direct tests an anchor floods those four
// monotone regions and tests only the route points inside them, farthest first; on the twisting
// routes of a maze that replaces thousands of line tests per anchor by a small flood fill.
class MonotoneReach {
 public:
  MonotoneReach(const NavGrid& grid, int n, const GridPath& path)
      : grid_(grid),
        n_(n),
        count_(static_cast<std::size_t>(grid.width) * grid.height),
        stamp_(count_, 0),
        index_of_(count_, -1) {
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (!valid_tile(grid, path[i])) continue;
      std::int32_t& slot = index_of_[tile_index(path[i])];
      if (slot >= 0) unique_ = false;
      slot = static_cast<std::int32_t>(i);
    }
    // Bounding boxes of every route suffix, so each anchor finds its box at once.
    suffix_box_.resize(path.size() + 1, Box{INT_MAX, INT_MIN, INT_MAX, INT_MIN});
    for (std::size_t i = path.size(); i-- > 0;) {
      Box box = suffix_box_[i + 1];
      if (valid_tile(grid, path[i])) {
        box.min_x = std::min(box.min_x, tile_x(path[i]));
        box.max_x = std::max(box.max_x, tile_x(path[i]));
        box.min_y = std::min(box.min_y, tile_y(path[i]));
        box.max_y = std::max(box.max_y, tile_y(path[i]));
      }
      suffix_box_[i] = box;
    }
  }

  // False when a tile appears twice on the route; the caller then tests every point directly.
  bool usable() const { return unique_; }

  // Route indices in [lo, hi] whose tiles lie in from's monotone regions toward them, descending.
  // A monotone walk from a to p never leaves their bounding box, so the flood keeps to the box of
  // the anchor and the rest of the route.
  void candidates(PackedTile from, std::size_t lo, std::size_t hi, std::vector<std::size_t>& out) {
    out.clear();
    const Box& rest = suffix_box_[lo];
    const int min_x = std::min(tile_x(from), rest.min_x);
    const int max_x = std::max(tile_x(from), rest.max_x);
    const int min_y = std::min(tile_y(from), rest.min_y);
    const int max_y = std::max(tile_y(from), rest.max_y);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int sx = (quadrant & 1) != 0 ? -1 : 1;
      const int sy = (quadrant & 2) != 0 ? -1 : 1;
      ++stamp_id_;
      queue_.clear();
      stamp_[tile_index(from)] = stamp_id_;
      queue_.push_back(from);
      for (std::size_t head = 0; head < queue_.size(); ++head) {
        const PackedTile t = queue_[head];
        const int x = tile_x(t);
        const int y = tile_y(t);
        // A tile belongs to the quadrant its direction from the anchor selects.
        const bool in_quadrant = (x < tile_x(from)) == (sx < 0) && (y < tile_y(from)) == (sy < 0);
        const std::int32_t index = index_of_[tile_index(t)];
        if (in_quadrant && index >= 0 && static_cast<std::size_t>(index) >= lo &&
            static_cast<std::size_t>(index) <= hi) {
          out.push_back(static_cast<std::size_t>(index));
        }
        const int next[2][2] = {{x + sx, y}, {x, y + sy}};
        for (const auto& nb : next) {
          if (nb[0] < min_x || nb[0] > max_x || nb[1] < min_y || nb[1] > max_y) continue;
          std::uint32_t& mark = stamp_[static_cast<std::size_t>(nb[1]) * grid_.width + nb[0]];
          if (mark == stamp_id_ || !footprint_clear_fast(grid_, nb[0], nb[1], n_)) continue;
          mark = stamp_id_;
          queue_.push_back(pack_tile(nb[0], nb[1]));
        }
      }
    }
    std::sort(out.begin(), out.end(), std::greater<>());
  }

 private:
  std::size_t tile_index(PackedTile t) const {
    return static_cast<std::size_t>(tile_y(t)) * grid_.width + static_cast<std::size_t>(tile_x(t));
  }

  struct Box {
    int min_x, max_x, min_y, max_y;
  };

  const NavGrid& grid_;
  int n_;
  std::size_t count_;
  std::vector<Box> suffix_box_;
  std::vector<std::uint32_t> stamp_;
  std::uint32_t stamp_id_ = 0;
  std::vector<std::int32_t> index_of_;
  bool unique_ = true;
  std::vector<PackedTile> queue_;
};

// Full line tests an anchor makes before the flood pays for itself.
constexpr int kDirectTestsBeforeFilter = 24;

}  // namespace

GridPath smooth_grid_path(const NavGrid& grid, const GridPath& path, int n) {
  if (path.size() <= 2) return path;
  n = std::max(1, n);
  GridPath out{path.front()};
  std::optional<MonotoneReach> reach;
  std::vector<std::size_t> candidates;
  std::size_t anchor = 0;
  while (anchor != path.size() - 1) {
    std::size_t taken = anchor + 1;
    const PackedTile from = path[anchor];
    if (valid_tile(grid, from) && grid_footprint_clear(grid, tile_x(from), tile_y(from), n)) {
      int direct_tests = 0;
      std::size_t i = path.size() - 1;
      bool found = false;
      // Farthest points first, tested directly while that is cheap.
      for (; i >= anchor + 2 && direct_tests < kDirectTestsBeforeFilter; --i) {
        if (!valid_tile(grid, path[i])) continue;
        ++direct_tests;
        if (line_clear_checked(grid, from, path[i], n)) {
          taken = i;
          found = true;
          break;
        }
      }
      if (!found && i >= anchor + 2) {
        if (!reach) reach.emplace(grid, n, path);
        if (reach->usable()) {
          reach->candidates(from, anchor + 2, i, candidates);
        } else {
          candidates.clear();
          for (std::size_t k = i; k >= anchor + 2; --k) candidates.push_back(k);
        }
        for (std::size_t k : candidates) {
          if (valid_tile(grid, path[k]) && line_clear_checked(grid, from, path[k], n)) {
            taken = k;
            break;
          }
        }
      }
    }
    out.push_back(path[taken]);
    anchor = taken;
  }
  return out;
}

bool grid_footprint_move_blocked(const NavGrid& grid, int n, float old_x, float old_y, float new_x, float new_y,
                                 float margin) {
  n = std::max(1, n);
  const float s = static_cast<float>(16 * n);
  // Clamped before the cast so an absurd position can never overflow an int.
  auto tile_of = [](float v) {
    const float t = std::floor(v / 16.0f);
    if (!(t > -1048576.0f)) return -1048576;
    if (t > 1048576.0f) return 1048576;
    return static_cast<int>(t);
  };
  const int ox0 = tile_of(old_x + margin);
  const int ox1 = tile_of(old_x + s - margin - 0.001f);
  const int oy0 = tile_of(old_y + margin);
  const int oy1 = tile_of(old_y + s - margin - 0.001f);
  const int nx0 = tile_of(new_x + margin);
  const int nx1 = tile_of(new_x + s - margin - 0.001f);
  const int ny0 = tile_of(new_y + margin);
  const int ny1 = tile_of(new_y + s - margin - 0.001f);
  if (nx0 > nx1 || ny0 > ny1) return false;
  for (int y = ny0; y <= ny1; ++y) {
    for (int x = nx0; x <= nx1; ++x) {
      if (passable(grid, x, y)) continue;
      if (x >= ox0 && x <= ox1 && y >= oy0 && y <= oy1) continue;
      return true;
    }
  }
  return false;
}

}  // namespace vorn
