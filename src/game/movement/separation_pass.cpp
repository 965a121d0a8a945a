#include "game/movement/separation_pass.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/bucket_filing.hpp"
#include "ecs/registry.hpp"
#include "game/units/entity_marks.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/nav/grid_path.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Builds without NDEBUG (the test builds) also ask the excluding storages themselves and throw when
// a mark answers differently.
#ifndef NDEBUG
constexpr bool kCheckMarks = true;
#else
constexpr bool kCheckMarks = false;
#endif

struct Candidate {
  Entity entity;
  float cx;
  float cy;
  float radius;
  bool vehicle;
};

// The candidates filed by square cells a quarter wider than any two radii reach (the margin keeps
// rounding in the cell division from splitting a pair two cells apart), so that only the 3 x 3
// cells around a unit can hold one that pushes it. A unit's pushes are summed in list order, as
// the walk over the whole list summed them: the neighbours are handed out in that order.
class Neighbours {
 public:
  // False when the cells cannot serve (a position or radius that is not a modest finite number, or
  // units spread over more cells than a table holds): the caller then walks the whole list.
  bool file(const std::vector<Candidate>& list, float max_radius) {
    constexpr float kFar = 1.0e6f;
    if (!(max_radius >= 0.0f && max_radius <= kFar)) return false;
    size_ = std::max(2.5f * max_radius, 32.0f);
    cells_.clear();
    for (const Candidate& c : list) {
      if (!(std::fabs(c.cx) <= kFar && std::fabs(c.cy) <= kFar)) return false;
      cells_.push_back({cell(c.cx), cell(c.cy)});
    }
    if (cells_.empty()) return true;
    // The table of cells spans the units' cells and one more on every side, so the cells around
    // any unit lie inside it.
    std::int32_t x0 = cells_[0][0], x1 = x0, y0 = cells_[0][1], y1 = y0;
    for (const auto& [x, y] : cells_) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    const std::int64_t width = static_cast<std::int64_t>(x1) - x0 + 3;
    const std::int64_t height = static_cast<std::int64_t>(y1) - y0 + 3;
    if (width * height > kMostCells) return false;
    first_x_ = x0 - 1;
    first_y_ = y0 - 1;
    width_ = width;
    // Each cell's list indices.
    file_by_bucket(
        cells_.size(), static_cast<std::size_t>(width * height),
        [this](std::size_t j) { return table_index(cells_[j][0], cells_[j][1]); },
        [](std::size_t j) { return static_cast<std::uint32_t>(j); }, starts_, filed_);
    marks_.assign((list.size() + 63) / 64, 0);
    return true;
  }

  // The list indices in the 3 x 3 cells around the candidate at list index `i`, ascending.
  const std::vector<std::uint32_t>& around(std::size_t i) {
    near_.clear();
    const auto [x, y] = cells_[i];
    std::uint64_t* const marks = marks_.data();
    const std::uint32_t* const filed = filed_.data();
    // Only the words between the lowest and the highest index marked can hold a mark.
    std::size_t low = marks_.size();
    std::size_t high = 0;
    for (std::int32_t row = y - 1; row <= y + 1; ++row) {
      const std::size_t first = table_index(x - 1, row);
      const std::uint32_t end = starts_[first + 3];
      for (std::uint32_t k = starts_[first]; k < end; ++k) {
        const std::size_t w = filed[k] >> 6;
        marks[w] |= std::uint64_t{1} << (filed[k] & 63);
        low = std::min(low, w);
        high = std::max(high, w);
      }
    }
    // The marks hand the indices out ascending and leave the words clear for the next unit.
    for (std::size_t w = low; w <= high && w < marks_.size(); ++w) {
      for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
        near_.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
      marks[w] = 0;
    }
    return near_;
  }

 private:
  static constexpr std::int64_t kMostCells = 1 << 16;

  std::int32_t cell(float v) const { return static_cast<std::int32_t>(std::floor(v / size_)); }
  std::size_t table_index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>((static_cast<std::int64_t>(y) - first_y_) * width_ + (x - first_x_));
  }

  float size_ = 32.0f;
  std::vector<std::array<std::int32_t, 2>> cells_;  // each candidate's cell (x, y)
  std::int32_t first_x_ = 0;
  std::int32_t first_y_ = 0;
  std::int64_t width_ = 0;
  std::vector<std::uint32_t> starts_;  // where each cell's indices start in `filed_`, row by row
  std::vector<std::uint32_t> filed_;
  std::vector<std::uint32_t> near_;
  std::vector<std::uint64_t> marks_;  // one bit per list index, set while a unit's cells are read
};

}  // namespace

void run_separation_pass(World& world, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  const PathSettings& path = sim_settings().path;
  Registry& r = world.registry;
  const Storage<FineLocation>* fines = r.find_storage<FineLocation>();
  if (fines == nullptr) return;
  // The pass adds and removes no components: the storages are looked up once.
  const auto has = [](const auto* storage, Entity e) { return storage != nullptr && storage->contains(e); };
  const auto* dying = r.find_storage<Dying>();
  const auto* buildings = r.find_storage<Building>();
  const auto* flags = r.find_storage<Flag>();
  const auto* projectiles = r.find_storage<Projectile>();
  const auto* vehicles = r.find_storage<Vehicle>();
  const auto* robots = r.find_storage<Robot>();
  // The speeds are only read, so reading them counts as no write. The waypoints are read through
  // the writable storage, as the registry's look-up read them, so their write count moves as it did.
  const auto* speeds = static_cast<const Registry&>(r).find_storage<MoveSpeed>();
  auto* waypoints = r.find_storage<Waypoint>();
  // The excluded entities are few: they are marked once rather than looked up for every unit.
  EntityMarks excluded;
  for (const StorageBase* s : std::array<const StorageBase*, 4>{dying, buildings, flags, projectiles}) excluded.add(s);
  thread_local std::vector<Candidate> list;
  list.clear();
  for (std::size_t i = fines->size(); i-- > 0;) {
    const Entity e = fines->entities()[i];
    // The tests only read, so their order is free: those that rule out most units come first.
    const bool vehicle = has(vehicles, e);
    if (!vehicle && !has(robots, e)) continue;
    if (const MoveSpeed* speed = speeds != nullptr ? speeds->try_get(e) : nullptr; speed != nullptr && speed->dos_speed != 0) {
      continue;
    }
    const bool marked = excluded.has(e);
    if (kCheckMarks && marked != (has(dying, e) || has(buildings, e) || has(flags, e) || has(projectiles, e))) {
      throw std::logic_error("separation: an excluded unit's mark differs from its storages");
    }
    if (marked) continue;
    const FineLocation& f = fines->components()[i];
    const float half = vehicle ? 16.0f : 8.0f;
    list.push_back(Candidate{e, f.x + half, f.y + half, vehicle ? path.sep_vehicle_r : path.sep_robot_r, vehicle});
  }
  if (list.empty()) return;
  const float f = std::min(path.sep_rate * dt, 1.0f);
  const NavGrid& grid = world.nav_grid;
  thread_local Neighbours neighbours;
  const bool filed = neighbours.file(list, std::max(std::fabs(path.sep_robot_r), std::fabs(path.sep_vehicle_r)));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Candidate& a = list[i];
    const Waypoint* wp = waypoints != nullptr ? waypoints->try_get(a.entity) : nullptr;
    if (wp == nullptr || wp->active != 1) continue;
    float sx = 0.0f;
    float sy = 0.0f;
    auto push = [&](std::size_t j) {
      const Candidate& b = list[j];
      const float dx = a.cx - b.cx;
      const float dy = a.cy - b.cy;
      const float reach = a.radius + b.radius;
      if (dx * dx + dy * dy >= reach * reach) return;
      const float len = std::sqrt(dx * dx + dy * dy);
      if (len < 0.01f) {
        sx += j < i ? -1.0f : 1.0f;
        sy += 0.5f;
      } else {
        sx += dx / len * (reach - len);
        sy += dy / len * (reach - len);
      }
    };
    if (filed) {
      for (const std::uint32_t j : neighbours.around(i)) {
        if (j != i) push(j);
      }
    } else {
      for (std::size_t j = 0; j < list.size(); ++j) {
        if (j != i) push(j);
      }
    }
    if (sx == 0.0f && sy == 0.0f) continue;
    float mx = sx * 0.5f * f;
    float my = sy * 0.5f * f;
    const float m = std::sqrt(mx * mx + my * my);
    if (m > path.sep_max_px) {
      mx = mx / m * path.sep_max_px;
      my = my / m * path.sep_max_px;
    }
    const auto tx = static_cast<std::int32_t>((a.cx + mx) / 16.0f);
    const auto ty = static_cast<std::int32_t>((a.cy + my) / 16.0f);
    if (tx < 0 || ty < 0 || !grid.inside(tx, ty) || grid.cost_at(tx, ty) == 0) continue;
    FineLocation& fine = r.get<FineLocation>(a.entity);
    const std::int32_t n = a.vehicle ? 2 : 1;
    if (grid_footprint_move_blocked(grid, n, fine.x, fine.y, fine.x + mx, fine.y + my, path.move_margin_px)) {
      continue;
    }
    fine.x += mx;
    fine.y += my;
    if (Transform* t = r.try_get<Transform>(a.entity)) {
      t->x = static_cast<std::int32_t>(fine.x);
      t->y = static_cast<std::int32_t>(fine.y);
    }
  }
}

}  // namespace vorn
