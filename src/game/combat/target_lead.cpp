/*
 * Works out how far ahead of a walking target a shell should be aimed. A target that stands still
 * gets no lead, and a random roll against the gunner's chance decides whether a moving one is led
 * at all. The flight time comes from a coarse cell distance, the walked pixels from the target's
 * step cadence or a simple speed formula, and the heading turns those pixels into an x and y
 * offset. The low byte of flags governs the roll and the second byte picks the formula.
 */
#include "game/combat/target_lead.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "ecs/registry.hpp"
#include "game/mission/mission_start.hpp"
#include "game/movement/passability.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Heading 0 east, clockwise.
constexpr std::array<std::array<std::int32_t, 2>, 8> kHeadingVector = {
    {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};

// The distance ladder: the smallest k >= 1 with k(k + 1) > d2, d2 already capped at 1023 (k <= 32).
std::int32_t ladder_steps(std::int32_t d2) {
  // This is a rounded square root without floating point: 25 gives 5, since 4 * 5 = 20 is not
  // above it but 5 * 6 = 30 is. Zero still gives 1, so a distance is at least 16 pixels.
  std::int32_t k = 1;
  while (k * (k + 1) <= d2) ++k;
  return k;
}

// d2 of two points in 16-pixel cells: each cell difference wraps to a signed byte.
std::int32_t cell_distance_squared(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  // The shift rounds down, so one pixel to one side is cell difference 0 and one pixel to the
  // other is -1. A difference of 128 cells wraps to -128.
  const auto dx = static_cast<std::int32_t>(static_cast<std::int8_t>(static_cast<std::uint8_t>((x0 - x1) >> 4)));
  const auto dy = static_cast<std::int32_t>(static_cast<std::int8_t>(static_cast<std::uint8_t>((y0 - y1) >> 4)));
  return std::min(dx * dx + dy * dy, 1023);
}

bool target_is_moving(const World& world, Entity target) {
  const Registry& r = world.registry;
  const bool dos = !is_native_mode(world);
  if (dos) {
    // On DOS maps the action code alone decides for infantry; waypoint and velocity are not
    // consulted.
    if (const DosInfantry* infantry = r.try_get<DosInfantry>(target)) {
      const std::uint8_t a = infantry->action_code;
      return a == 2 || a == 7 || a == 8;
    }
  }
  const Waypoint* wp = r.try_get<Waypoint>(target);
  if (wp == nullptr || (wp->active & 1) == 0) return false;
  if (dos && r.all_of<Vehicle>(target)) return r.all_of<DosWalkSegment>(target);
  const Velocity* v = r.try_get<Velocity>(target);
  return v != nullptr && (v->x != 0.0f || v->y != 0.0f);
}

// One lead roll: the low byte of the main stream's new state on DOS maps, else a legacy draw.
std::uint32_t lead_roll(World& world, std::uint32_t flags) {
  if (!is_native_mode(world)) {
    return dos_rng_next(world, (flags & 0xFF) != 0 ? kLeadDrawSkilled : kLeadDrawPlain) & 0xFFu;
  }
  const float u = legacy_random_next(world);
  // The cap keeps a draw of exactly 1.0 inside 0..127.
  return static_cast<std::uint32_t>(std::min(127.0f, std::floor(u * 128.0f)));
}

bool gunner_leads(World& world, std::uint8_t chance, std::uint32_t flags) {
  if ((flags & 1) == 0) {
    // With bit 0 of flags clear the chance is raised by a quarter: 100 becomes 125. From 103 on
    // the sum reaches 128 and the gunner leads without a draw, so the random stream does not
    // advance.
    const std::uint32_t w = chance + ((chance >> 2) & 0x3Fu);
    if (w >= 128) return true;
    return (lead_roll(world, flags) & 127u) <= w;
  }
  // The comparison includes equality, so chance 0 still leads on a roll of 0, and 100 succeeds on
  // 101 of the 128 values.
  return (lead_roll(world, flags) & 127u) <= chance;
}

// Pixels the target walks in its cadence over the shell's flight.
std::int32_t cadence_distance(World& world, Entity target, std::uint8_t dos_speed, std::int32_t sx, std::int32_t sy,
                              std::int32_t tx, std::int32_t ty, std::uint8_t shell_speed) {
  if (dos_speed == 0) return 0;
  const CellDistanceTime t = cell_distance_time(sx, sy, tx, ty, shell_speed);
  if (!t.valid) return 0;
  Registry& r = world.registry;
  std::int32_t move_class = 0;
  std::int32_t phase = 0;
  const DosMoveCycle* cycle = r.try_get<DosMoveCycle>(target);
  // A recorded class is used as it is, up to 12; otherwise the class is derived from the route
  // bonus and a tenth of the speed, so speed 45 without a bonus gives 4.
  if (cycle != nullptr && cycle->move_class >= 0) {
    move_class = std::min(cycle->move_class, 12);
    phase = cycle->phase;
  } else {
    const Waypoint* wp = r.try_get<Waypoint>(target);
    const Transform* at = r.try_get<Transform>(target);
    const std::int32_t bonus =
        apply_route_bonus(world, target, wp != nullptr ? wp->mode : 0, at != nullptr ? static_cast<float>(at->x) : 0.0f,
                          at != nullptr ? static_cast<float>(at->y) : 0.0f);
    move_class = std::clamp(bonus + dos_speed / 10, 0, 12);
    cycle = r.try_get<DosMoveCycle>(target);  // the bonus may have touched the target's records
    phase = cycle != nullptr ? cycle->phase : 0;
  }
  const DosCadence& cadence = dos_cadence(move_class);
  const std::int32_t m = cadence.count;
  // Only the low six bits of the flight time count: 70 ticks walk 6 steps. Results of 0 and 1 both
  // walk one step.
  std::uint32_t n = t.ticks & 63u;
  if ((t.ticks & 62u) == 0) n = 1;
  // The phase may be stale or negative after a class change elsewhere: keep it inside the cycle.
  const std::int32_t start = ((phase % m) + m) % m;
  std::int32_t distance = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    distance += cadence.steps[static_cast<std::size_t>((start + static_cast<std::int32_t>(i)) % m)];
  }
  return distance;
}

std::int32_t simple_distance(std::uint8_t dos_speed, std::int32_t sx, std::int32_t sy, std::int32_t tx,
                             std::int32_t ty, std::uint8_t shell_speed) {
  const std::int32_t distance = 16 * ladder_steps(cell_distance_squared(sx, sy, tx, ty));
  const std::int32_t ticks = distance / (shell_speed != 0 ? shell_speed : 8);
  if (ticks > 255) return 0;
  // Over 5 cells at shell speed 8 the flight is 80 / 8 = 10 ticks; a target of speed 40 then walks
  // 10 * 10 / 8 = 12 pixels.
  return (ticks * (dos_speed >> 2)) >> 3;
}

}  // namespace

CellDistanceTime cell_distance_time(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                    std::uint8_t speed) {
  const std::int32_t distance = 16 * ladder_steps(cell_distance_squared(x0, y0, x1, y1));
  const auto ticks = static_cast<std::uint32_t>(distance / (speed != 0 ? speed : 8));
  // The distance is at most 512 pixels, so only shell speeds 1 and 2 can reach this limit. A speed
  // of 0 is replaced by 8 before the division.
  if (ticks >= 256) return {false, 0};
  return {true, ticks};
}

// The order of checks matters for the random stream: invalid, still or incomplete targets return
// before the roll. A moving target that is not led returns true with a zero offset, unlike the
// empty result for one that does not move.
TargetLead target_lead_offset(World& world, Entity target, std::int32_t shooter_x, std::int32_t shooter_y,
                              std::int32_t target_x, std::int32_t target_y, std::uint8_t shell_speed,
                              std::uint8_t chance, std::uint32_t flags) {
  Registry& r = world.registry;
  if (!r.valid(target) || !r.any_of<Robot, Vehicle>(target)) return {};
  if (!target_is_moving(world, target)) return {};
  const MoveSpeed* speed = r.try_get<MoveSpeed>(target);
  const Heading* heading = r.try_get<Heading>(target);
  if (speed == nullptr || heading == nullptr) return {true, 0.0f, 0.0f};
  if (!gunner_leads(world, chance, flags)) return {true, 0.0f, 0.0f};
  const std::uint8_t dos_speed = speed->dos_speed;
  // The mask keeps the index inside the eight-entry vector table.
  const std::uint8_t direction = heading->direction & 7;
  const std::int32_t d = ((flags >> 8) & 0xFF) == 0
                             ? cadence_distance(world, target, dos_speed, shooter_x, shooter_y, target_x, target_y,
                                                shell_speed)
                             : simple_distance(dos_speed, shooter_x, shooter_y, target_x, target_y, shell_speed);
  const auto& v = kHeadingVector[direction];
  // Diagonal headings apply the full distance on both axes: 12 pixels at heading 1 gives (12, 12).
  return {true, static_cast<float>(d * v[0]), static_cast<float>(d * v[1])};
}

}  // namespace vorn
