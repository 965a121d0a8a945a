/*
 * Decides whether and how a unit can aim. The sight test turns both units into grid cells with a
 * height, orders them by x and walks a three-axis line between them, comparing its height with the
 * terrain of the cells it enters. SightLineFrom measures the shooter's end in its constructor, so
 * the object goes stale once that unit moves, and it must not outlive the World it points to.
 * Range, shot lead, 8-way direction and stepwise turning are separate helpers; turning keeps its
 * progress in the caller's timer.
 */
#include "game/combat/aiming.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ecs/registry.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Highest class looked up in kTerrainHeight. Classes 67 to 127 have no height: a unit on one has
// no sight line, and a line entering one stops.
constexpr std::uint8_t kMaxTerrainClass = 66;

using SightEnd = SightLineFrom::End;

// The signs are tested before the casts, since a negative coordinate cast to unsigned would turn
// into a huge one.
bool cell_inside(const World& world, std::int32_t x, std::int32_t y) {
  return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < world.dos_map_width &&
         static_cast<std::uint32_t>(y) < world.dos_map_height;
}

// No bounds test here: the caller must have passed the cell through cell_inside first. The top bit
// of the map byte is not part of the class.
std::uint8_t class_at(const World& world, std::int32_t x, std::int32_t y) {
  return world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)] & 0x7F;
}

// The line cell and height of an end at (x, y); false when it stands off the grid or on a blocked
// class.
bool sight_end_at(const World& world, std::int32_t x, std::int32_t y, bool vehicle, SightEnd& out) {
  if (x < 0 || y < 0) return false;
  // The height is read from the cell at +8, while a vehicle's line starts at +16. At x = 20 both
  // kinds read cell 28 >> 4 = 1, but a vehicle's line cell is 36 >> 4 = 2. A vehicle in the last
  // column can thus get a line cell just off the grid.
  const std::int32_t s = vehicle ? 16 : 8;
  const std::int32_t gx = (x + 8) >> 4;
  const std::int32_t gy = (y + 8) >> 4;
  if (!cell_inside(world, gx, gy)) return false;
  const std::uint8_t k = class_at(world, gx, gy);
  if (k > kMaxTerrainClass) return false;
  const std::int32_t h = kTerrainHeight[k];
  // A unit on raised ground stands one above it, so its line clears cells of the same height; on
  // ground of height 0 it stays at 0.
  out = SightEnd{(x + s) >> 4, (y + s) >> 4, h > 0 ? h + 1 : 0};
  return true;
}

bool sight_end(const World& world, Entity e, SightEnd& out) {
  const Registry& r = world.registry;
  const Transform* t = r.try_get<Transform>(e);
  return t != nullptr && sight_end_at(world, t->x, t->y, r.all_of<Vehicle>(e), out);
}

}  // namespace

bool line_of_sight(const World& world, Entity a, Entity b) { return SightLineFrom(world, a).to(b); }

// In native mode, or when the unit is invalid, has no Transform or stands on an unusable cell,
// usable_ stays false and each later query answers false.
SightLineFrom::SightLineFrom(const World& world, Entity from) : world_(&world) {
  usable_ = !is_native_mode(world) && world.registry.valid(from) && sight_end(world, from, from_);
}

bool SightLineFrom::to(Entity b) const {
  if (!usable_ || !world_->registry.valid(b)) return false;
  const Transform* t = world_->registry.try_get<Transform>(b);
  return t != nullptr && to_position(t->x, t->y, world_->registry.all_of<Vehicle>(b));
}

// The walk starts at the end with the smaller x, so A to B and B to A give the same answer when
// their x differ. With equal x it starts at the stored end, and the untested start cell is then
// the shooter's.
bool SightLineFrom::to_position(std::int32_t bx, std::int32_t by, bool vehicle) const {
  const World& world = *world_;
  SightEnd end_b;
  if (!usable_ || !sight_end_at(world, bx, by, vehicle, end_b)) return false;
  const SightEnd& end_a = from_;
  return end_b.x < end_a.x ? sight_line_clear(world, end_b, end_a) : sight_line_clear(world, end_a, end_b);
}

namespace {

// Per terrain class (a map byte's low seven bits), the lowest line height that passes over it; a
// class beyond the known ones stops every line.
const std::array<std::int32_t, 128> kLineFloor = [] {
  std::array<std::int32_t, 128> floor{};
  for (std::size_t k = 0; k < floor.size(); ++k) {
    // The largest integer lies above any line height, so the walk needs no separate test for
    // blocked classes.
    floor[k] = k <= kMaxTerrainClass ? std::int32_t{kTerrainHeight[k]} : std::numeric_limits<std::int32_t>::max();
  }
  return floor;
}();

// The line walk with both ends on the grid, so that every cell it passes is: the cell is followed
// by its offset in the map instead of being tested and found again at every step.
template <int kMajor>
bool line_clear_inside(const World& world, const SightLineFrom::End& from, std::int32_t count, std::int32_t dx,
                       std::int32_t dy, std::int32_t dz, std::int32_t sy, std::int32_t sz) {
  const std::uint8_t* map = world.dos_map.data();
  const auto row = static_cast<std::ptrdiff_t>(world.dos_map_width) * sy;
  std::ptrdiff_t at = static_cast<std::ptrdiff_t>(from.y) * world.dos_map_width + from.x;
  // Each minor axis has an error term that starts at half the step count, loses its distance every
  // step and moves the axis when it drops below zero. With count 4 and dy 2 it runs 2, 0, -2 (+4 =
  // 2), 0, -2, so y moves on steps 2 and 4 and ends exactly on the target.
  const auto half = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) >> 1);
  std::int32_t ex = half;
  std::int32_t ey = half;
  std::int32_t ez = half;
  std::int32_t z = from.z;
  for (std::int32_t i = 0; i < count; ++i) {
    if (kMajor == 0) {
      ++at;
    } else if ((ex -= dx) < 0) {
      ex += count;
      ++at;
    }
    if (kMajor == 1) {
      at += row;
    } else if ((ey -= dy) < 0) {
      ey += count;
      at += row;
    }
    if (kMajor == 2) {
      z += sz;
    } else if ((ez -= dz) < 0) {
      ez += count;
      z += sz;
    }
    // A line exactly as high as the floor passes. When z is the major axis the same cell can be
    // tested several times at different heights.
    if (z < kLineFloor[map[at] & 0x7F]) return false;
  }
  return true;
}

}  // namespace

bool sight_line_clear(const World& world, const SightLineFrom::End& from, const SightLineFrom::End& to) {
  const std::int32_t dx = to.x - from.x;  // never negative: the walk runs toward growing x
  const std::int32_t dy = std::abs(to.y - from.y);
  const std::int32_t dz = std::abs(to.z - from.z);
  const std::int32_t sy = to.y < from.y ? -1 : 1;
  const std::int32_t sz = to.z < from.z ? -1 : 1;
  // The values 0, 1 and 2 are also the template arguments line_clear_inside compares with, so
  // their order must not change.
  enum Axis { kX, kY, kZ };
  Axis major;
  // The longest distance leads. On a tie y goes before x and z, and x before z, which decides the
  // cells a diagonal passes.
  if (dy < dx) {
    major = dx < dz ? kZ : kX;
  } else {
    major = dy < dz ? kZ : kY;
  }
  const std::int32_t count = major == kX ? dx : (major == kY ? dy : dz);
  // Both ends share cell and height, so there is nothing to walk and the line is clear.
  if (count <= 0) return true;
  // Every cell of the walk lies between the two ends, x and y each moving one way only.
  if (cell_inside(world, from.x, from.y) && cell_inside(world, to.x, to.y)) {
    switch (major) {
      case kX: return line_clear_inside<kX>(world, from, count, dx, dy, dz, sy, sz);
      case kY: return line_clear_inside<kY>(world, from, count, dx, dy, dz, sy, sz);
      default: return line_clear_inside<kZ>(world, from, count, dx, dy, dz, sy, sz);
    }
  }
  // Slower walk for an end off the grid, with a bounds test at each step. Such an end as the start
  // is not tested itself; as the far end it makes the line fail when it is reached.
  const auto half = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) >> 1);
  std::int32_t ex = half;
  std::int32_t ey = half;
  std::int32_t ez = half;
  std::int32_t x = from.x;
  std::int32_t y = from.y;
  std::int32_t z = from.z;
  for (std::int32_t i = 0; i < count; ++i) {
    if (major == kX) {
      ++x;
    } else if ((ex -= dx) < 0) {
      ex += count;
      ++x;
    }
    if (major == kY) {
      y += sy;
    } else if ((ey -= dy) < 0) {
      ey += count;
      y += sy;
    }
    if (major == kZ) {
      z += sz;
    } else if ((ez -= dz) < 0) {
      ez += count;
      z += sz;
    }
    if (!cell_inside(world, x, y)) return false;
    if (z < kLineFloor[class_at(world, x, y)]) return false;
  }
  return true;
}

bool vehicle_target_in_range(const Registry& r, Entity shooter, Entity target) {
  const Combat* combat = r.try_get<Combat>(shooter);
  const Transform* s = r.try_get<Transform>(shooter);
  const Transform* t = r.try_get<Transform>(target);
  if (combat == nullptr || s == nullptr || t == nullptr) return false;
  // The range is cut to whole 8-pixel steps. At scale 1 a range of 100 gives k = 12 and a reach of
  // 13 * 8 = 104 pixels, or 96 for kind 4. A range below 8 still gives kind 4 one step, because k
  // is 0.
  const float k = std::floor(combat->range / 8.0f);
  const Vehicle* vehicle = r.try_get<Vehicle>(shooter);
  const float j = vehicle != nullptr && vehicle->kind == 4 && k != 0.0f ? 0.0f : 1.0f;
  const float dx = static_cast<float>(s->x - t->x + 12);
  const float dy = static_cast<float>(s->y - t->y + 8);
  const float reach = sim_settings().combat.range_scale * (k + j) * 8.0f;
  return dx * dx + dy * dy <= reach * reach;
}

TargetLead vehicle_shot_lead(World& world, Entity shooter, Entity target, std::uint8_t retaliation,
                             const MapPosition* from, float shot_speed) {
  Registry& r = world.registry;
  if (!r.valid(shooter) || !r.valid(target)) return {};
  const Vehicle* vehicle = r.try_get<Vehicle>(shooter);
  if (vehicle == nullptr) return {};
  const std::uint8_t kind = vehicle->kind;
  const bool leads = kind == 0 || kind == 4 || kind == 5 || (kind >= 1 && kind <= 3 && !is_native_mode(world));
  if (!leads || !r.any_of<Robot, Vehicle>(target)) return {};
  const Transform* to = r.try_get<Transform>(target);
  const Transform* own = r.try_get<Transform>(shooter);
  if (to == nullptr || (from == nullptr && own == nullptr)) return {};
  const MapPosition start = from != nullptr ? *from : MapPosition{own->x, own->y};
  // Pixels per second become whole pixels per step at 17.5 steps a second: 140 gives 8. The clamp
  // comes before the narrowing, so a fast shot stays at 255 instead of wrapping.
  const float ticks = std::round(shot_speed / 17.5f);
  const auto speed = static_cast<std::uint8_t>(std::clamp(ticks, 0.0f, 255.0f));
  const std::uint8_t aim = get_vehicle_tier(r, shooter).intelligence;
  // The retaliation value fills the low byte; bit 0x100 marks a shooter of kind 0.
  const std::uint32_t flags = retaliation | (kind == 0 ? 0x100u : 0u);
  return target_lead_offset(world, target, start.x, start.y, to->x + 12, to->y + 8, speed, aim, flags);
}

std::uint8_t direction_to(float x1f, float y1f, float x2f, float y2f) {
  // Fractions are cut toward zero before the 16-bit arithmetic, so points less than a pixel apart
  // can count as the same.
  const auto x1 = static_cast<std::int16_t>(static_cast<std::int32_t>(x1f));
  const auto y1 = static_cast<std::int16_t>(static_cast<std::int32_t>(y1f));
  const auto x2 = static_cast<std::int16_t>(static_cast<std::int32_t>(x2f));
  const auto y2 = static_cast<std::int16_t>(static_cast<std::int32_t>(y2f));
  const auto dx = static_cast<std::int16_t>(x2 - x1);
  const auto dy = static_cast<std::int16_t>(y2 - y1);
  const auto ax = static_cast<std::uint16_t>(dx < 0 ? -dx : dx);
  const auto ay = static_cast<std::uint16_t>(dy < 0 ? -dy : dy);
  const bool right = x2 > x1;
  const bool up = dy < 0;
  constexpr std::uint8_t kEast = 0, kSouthEast = 1, kSouth = 2, kSouthWest = 3, kWest = 4, kNorthWest = 5,
                         kNorth = 6, kNorthEast = 7;
  if (ax < ay) {
    // The shift rounds down, so up and down differ for odd distances. With dx = 2, dy = 5 halves
    // to 2 and gives south-east, while dy = -5 halves to -3 and gives north.
    const std::int32_t half = dy >> 1;
    if (std::abs(half) > ax) return up ? kNorth : kSouth;
    if (right) return up ? kNorthEast : kSouthEast;
    return up ? kNorthWest : kSouthWest;
  }
  if (right) {
    // East includes the exact half slope and west does not: (8, 4) is east, (-8, 4) is south-west.
    if (ay <= (ax >> 1)) return kEast;
    return up ? kNorthEast : kSouthEast;
  }
  if (ay < (ax >> 1)) return kWest;
  return up ? kNorthWest : kSouthWest;
}

// At most one step is made per call. Time beyond the step stays in the timer for the next call,
// and reaching the wanted facing clears it.
std::uint8_t turn_toward(float dt, std::uint8_t facing, std::uint8_t wanted, float& timer) {
  timer += dt;
  if (facing == wanted) {
    timer = 0.0f;
    return facing;
  }
  if (timer < kTurnStepSeconds) return facing;
  timer -= kTurnStepSeconds;
  // Bit 2 of the difference tells the shorter way round. From 0 to 2 the difference -2 has it set,
  // so the facing goes to 1; from 2 to 0 it is clear, and adding 7 modulo 8 steps back to 1.
  if (((facing - wanted) & 4) != 0) return static_cast<std::uint8_t>((facing + 1) & 7);
  return static_cast<std::uint8_t>((facing + 7) & 7);
}

bool is_jeep_or_apc(const Registry& r, Entity e) {
  const Vehicle* v = r.valid(e) ? r.try_get<Vehicle>(e) : nullptr;
  // The mask ignores bit 2, so exactly the kinds 0 and 4 pass.
  return v != nullptr && (v->kind & 0xFB) == 0;
}

}  // namespace vorn
