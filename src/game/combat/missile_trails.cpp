/*
 * Turns a projectile's step from its last trail point to its new one into puff entities, each with
 * a position, a starting age and the lowest free slot. Slots are found by scanning the live puffs,
 * so one is free again once its component is gone.
 */
#include "game/combat/missile_trails.hpp"

#include <array>

#include "ecs/registry.hpp"
#include "world/components/combat_pass_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {


void make_puff(Registry& r, double age, std::int32_t x, std::int32_t y) {
  std::array<bool, kMissileTrailSlots> taken{};
  std::size_t live = 0;
  if (const Storage<MissileTrail>* puffs = r.find_storage<MissileTrail>()) {
    live = puffs->size();
    for (const MissileTrail& t : puffs->components()) {
      if (t.slot >= 0 && t.slot < kMissileTrailSlots) taken[static_cast<std::size_t>(t.slot)] = true;
    }
  }
  // Below this limit at least one slot is free, as each puff marks at most one.
  if (live >= static_cast<std::size_t>(kMissileTrailSlots)) return;
  std::int32_t slot = 0;
  while (slot < kMissileTrailSlots && taken[static_cast<std::size_t>(slot)]) ++slot;
  if (slot == kMissileTrailSlots) return;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<MissileTrail>(e, MissileTrail{age, slot});
}

}  // namespace

void update_missile_trails(double age, Registry& registry, Projectile& p, std::int32_t x, std::int32_t y,
                           std::uint8_t angle) {
  const std::int32_t dx = p.trail_start_x - x;
  const std::int32_t dy = p.trail_start_y - y;
  const bool far = dx < -8 || dx > 8 || dy < -8 || dy > 8;
  // The puff sits behind the exhaust, which is drawn at a different corner for the two halves of
  // the turn.
  const std::int32_t px = angle < 128 ? x + 5 : x + 4;
  const std::int32_t py = angle < 128 ? y + 7 : y + 4;
  // Moved only after dx and dy are taken, and before the age test, so the next step is measured
  // from here even without a puff.
  p.trail_start_x = x;
  p.trail_start_y = y;
  if (age >= kMissilePuffLifeTicks) return;
  make_puff(registry, age, px, py);
  // The difference points backwards: from x 100 to 112, dx is -12 and the second puff lies 6
  // behind the first.
  if (far) make_puff(registry, age, px + (dx >> 1), py + (dy >> 1));
}

}  // namespace vorn
