/*
 * Gathers step time and, each time the repair interval is reached, lists the working bays once and
 * heals the damaged units that stand near a bay of their own team. The list is rebuilt for each
 * tick, so a bay that was lost or changed hands stops counting at the next one.
 */
#include "game/units/repair.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ecs/registry.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_clocks.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kRepairBay = 3;

struct Bay {
  std::int32_t x;
  std::int32_t y;
  std::uint8_t team;
};

// Bays of team 0 or marked Dying are left out.
std::vector<Bay> collect_bays(Registry& r) {
  std::vector<Bay> bays;
  r.view<Building, OwnerTeam, TileFootprint>(Exclude<Dying>{}).each(
      [&](const Building& b, const OwnerTeam& owner, const TileFootprint& f) {
        if (b.kind != kRepairBay || owner.team == 0) return;
        // Integer halves give the centre tile: a footprint 3 wide at tile 10 has its centre at 11.
        bays.push_back(Bay{f.tile_x + f.w / 2, f.tile_y + f.h / 2, owner.team});
      });
  return bays;
}

void heal(Registry& r, Entity e, Health& health) {
  // A divisor below 2 counts as 1, which restores full health in one tick. Health 100 with divisor
  // 30 gains 3.
  const std::int32_t divisor = sim_settings().gameplay.repair_divisor < 2 ? 1 : sim_settings().gameplay.repair_divisor;
  const std::int32_t amount = std::max(health.max / divisor, 1);
  // A unit whose DOS counter stands at 0 is kept at 1: heal it from the 0 it really has.
  if (r.all_of<DosHealthZero>(e)) {
    r.remove<DosHealthZero>(e);
    health.current = 0;
  }
  health.current = std::min(health.current + amount, health.max);
  if (health.current < health.max) return;
  const DosOriginalMoveSpeed* original = r.try_get<DosOriginalMoveSpeed>(e);
  MoveSpeed* speed = r.try_get<MoveSpeed>(e);
  // Reached only at full health; both components must be present, and the low byte of the stored
  // speed is used.
  if (original != nullptr && speed != nullptr) speed->dos_speed = static_cast<std::uint8_t>(original->speed & 0xFF);
}

void repair_tick(Registry& r) {
  const std::vector<Bay> bays = collect_bays(r);
  if (bays.empty()) return;
  const std::int32_t reach = sim_settings().gameplay.repair_range_tiles;
  r.view<Transform, OwnerTeam, Health>(Exclude<Dying, Building, Flag, Projectile>{})
      .each([&](Entity e, const Transform& at, const OwnerTeam& owner, Health& health) {
        if (health.current >= health.max || owner.team == 0) return;
        // Half a tile is added before dividing by 16, so x = 24 falls in tile 2.
        const std::int32_t tx = (at.x + 8) / 16;
        const std::int32_t ty = (at.y + 8) / 16;
        // Only the first bay in reach heals: a unit heals once a tick however many bays cover it.
        const auto bay = std::find_if(bays.begin(), bays.end(), [&](const Bay& b) {
          return b.team == owner.team && std::abs(tx - b.x) <= reach && std::abs(ty - b.y) <= reach;
        });
        if (bay != bays.end()) heal(r, e, health);
      });
}

}  // namespace

void run_repair_system(World& world, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  RepairCadence& cadence = world.registry.ctx().emplace<RepairCadence>();
  cadence.accumulated += dt;
  if (cadence.accumulated < sim_settings().gameplay.repair_tick_s) return;
  // Time beyond the interval is dropped: steps of 0.4 against an interval of 1.0 heal on every
  // third step.
  cadence.accumulated = 0.0f;
  repair_tick(world.registry);
}

}  // namespace vorn
