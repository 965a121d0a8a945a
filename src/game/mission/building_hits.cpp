/*
 * Finds the building under an impact point and notes the attacker in the record of the zone the
 * building stands in. building_hit_at picks one building by a fixed order of preference, looks up
 * its zone and lets fill_actor_slot_record write the entity and its actor slot. Health is read but
 * not changed.
 */
#include "game/mission/building_hits.hpp"

#include <utility>

#include "ecs/registry.hpp"
#include "game/mission/zone_capture.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct HitBox {
  std::int32_t w = 0;
  std::int32_t h = 0;
};

// Radar, repair bay, robot factory, vehicle factory; forts and bridges are never hit this way.
bool hit_box_of(std::uint8_t kind, HitBox& box) {
  switch (kind) {
    case 2: box = {64, 48}; return true;
    case 3: box = {80, 64}; return true;
    case 4:
    case 5: box = {64, 80}; return true;
    default: return false;
  }
}

}  // namespace

void building_hit_at(World& world, std::int32_t x, std::int32_t y, Entity attacker) {
  Registry& r = world.registry;
  const Registry& seen = r;  // the buildings are only read; the zone alone is written
  if (!r.valid(attacker)) return;
  // The 64-bit sums keep points near the integer limits from overflowing. A hit at (104, 52) tests
  // (100, 50).
  const std::int64_t px = static_cast<std::int64_t>(x) - 4;
  const std::int64_t py = static_cast<std::int64_t>(y) - 2;
  Entity best = kNullEntity;
  // Numbered buildings before unnumbered ones; among each, the smaller number or entity value.
  std::pair<int, std::uint32_t> best_key{2, 0};
  for (const Entity e : r.view<Building, Transform, Health>(exclude<Dying, BridgeState, DosPseudoFort>)) {
    if (seen.get<Health>(e).current < 1) continue;
    const Building& b = seen.get<Building>(e);
    // Negative records pass, as they mark the unnumbered buildings.
    if (b.record > 34) continue;
    HitBox box;
    if (!hit_box_of(b.kind, box)) continue;
    const Transform& t = seen.get<Transform>(e);
    if (px < t.x || px > static_cast<std::int64_t>(t.x) + box.w || py < t.y ||
        py > static_cast<std::int64_t>(t.y) + box.h) {
      continue;
    }
    // Pairs compare by the first number, so record 3 as {0, 3} beats an unnumbered entity 12 as
    // {1, 12}, and both beat the starting {2, 0}. The result does not depend on the order of the
    // view.
    const std::pair<int, std::uint32_t> key =
        b.record >= 0 ? std::pair<int, std::uint32_t>{0, static_cast<std::uint32_t>(b.record)}
                      : std::pair<int, std::uint32_t>{1, to_integral(e)};
    if (key < best_key) {
      best_key = key;
      best = e;
    }
  }
  if (best == kNullEntity) return;
  const Transform& t = seen.get<Transform>(best);
  // The zone is looked up at the building's origin tile, not at the point of impact.
  const Entity zone = zone_at(r, t.x / 16, t.y / 16);
  if (zone == kNullEntity) return;
  if (DosZone* record = r.try_get<DosZone>(zone)) fill_actor_slot_record(r, *record, attacker);
}

void fill_actor_slot_record(Registry& registry, DosZone& zone, Entity attacker) {
  zone.last_attacker = static_cast<std::int32_t>(to_integral(attacker));
  // Cleared first, so an attacker with neither a slot nor a dead record leaves -1 and not the slot
  // of an earlier one.
  zone.last_attacker_slot = -1;
  if (const DosActorSlot* slot = std::as_const(registry).try_get<DosActorSlot>(attacker)) {
    zone.last_attacker_slot = slot->slot;
    return;
  }
  const DosDeadActorRecords* dead = registry.ctx().find<DosDeadActorRecords>();
  if (dead == nullptr) return;
  for (std::size_t i = 0; i < dead->records.size(); ++i) {
    // A dead attacker has no slot component, so its index in the records serves as the slot.
    if (dead->records[i].entity == attacker) {
      zone.last_attacker_slot = static_cast<std::int32_t>(i);
      return;
    }
  }
}

}  // namespace vorn
