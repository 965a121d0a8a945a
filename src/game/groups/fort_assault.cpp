/*
 * Gives one unit a fort errand by wiping its old movement orders, attaching a DosFortAssault
 * record and then steering its Waypoint, heading and formation toward the assault point. The wipe
 * also destroys state that the new order still needs, so that state is read beforehand and put
 * back where it applies. A unit already on the point leaves early with its Waypoint target
 * untouched, while a vehicle that has to travel gets a line walk as the last step.
 */
#include "game/groups/fort_assault.hpp"

#include <optional>

#include "ecs/registry.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/movement/line_walk.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

void order_fort_assault(World& world, Entity unit, std::int32_t fort_x, std::int32_t fort_y, std::int32_t y_offset) {
  Registry& r = world.registry;
  if (!r.valid(unit) || !r.all_of<Waypoint>(unit)) return;
  // Tested before the wipe because cancel_move_orders removes DosFactoryExit; afterwards a unit
  // leaving a factory would have its mode reset to 0.
  const bool keep_run = r.any_of<DosFactoryExit, DosForcedHurry>(unit);
  // A fort at (320, 160) with y_offset -16 gives the point (392, 208).
  const MapPoint point{fort_x + kFortAssaultDx, fort_y + kFortAssaultDy + y_offset};
  const Transform* at = r.try_get<Transform>(unit);
  const MapPoint from = at != nullptr ? MapPoint{at->x, at->y} : MapPoint{};
  const bool there = at != nullptr && from.x == point.x && from.y == point.y;
  std::optional<DosWalkSegment> kept;
  if (there) {
    if (const DosWalkSegment* segment = r.try_get<DosWalkSegment>(unit)) kept = *segment;
  }
  const DosInfantry* before = r.try_get<DosInfantry>(unit);
  const std::uint8_t moving = before != nullptr ? before->moving : 0;

  cancel_move_orders(world, unit);
  r.emplace<DosFortAssault>(unit, DosFortAssault{fort_x + kFortAssaultDx, fort_y + kFortAssaultDy, y_offset});
  Waypoint& wp = r.get<Waypoint>(unit);
  if (!keep_run) wp.mode = 0;
  if (there) {
    // Already on the point: only the record is new.
    if (kept) r.emplace_or_replace<DosWalkSegment>(unit, *kept);
    if (DosInfantry* inf = r.try_get<DosInfantry>(unit)) inf->moving = moving & 1;
    return;
  }
  wp.x = point.x;
  wp.y = point.y;
  wp.active = 1;
  if (DosInfantry* inf = r.try_get<DosInfantry>(unit)) {
    inf->action_code = 2;
    inf->moving = 0;
    // The firing flag and the target are touched just when a fire record was removed, and a target
    // with bit 0 of held set stays active.
    if (stop_infantry_fire(r, unit)) {
      if (Combat* combat = r.try_get<Combat>(unit)) combat->firing = 0;
      if (CombatTarget* target = r.try_get<CombatTarget>(unit); target != nullptr && (target->held & 1) == 0) {
        target->active = 0;
      }
    }
  }
  if (r.all_of<DosInfantry>(unit)) {
    if (Heading* heading = r.try_get<Heading>(unit)) heading->direction = heading_of_octant(octant_of(from, point));
  }
  face_formation_toward(world, unit, from, point);
  if (r.all_of<Vehicle>(unit)) start_line_walk(world, unit, point.x, point.y);
}

}  // namespace vorn
