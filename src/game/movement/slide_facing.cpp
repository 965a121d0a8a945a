/*
 * Runs the countdown on a vehicle's slide record after its turn, and turns the heading once when
 * that countdown runs out.
 */
#include "game/movement/slide_facing.hpp"

#include "ecs/registry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

void update_slide_facing(World& world, const TurnEndReport& report) {
  Registry& r = world.registry;
  if (report.vehicle_walked != 1 || !r.valid(report.entity)) return;
  DosVehicleSlideFacing* slide = r.try_get<DosVehicleSlideFacing>(report.entity);
  if (slide == nullptr) return;
  if (report.slid == 1) {
    slide->countdown = 6;
    return;
  }
  // A countdown already at zero stays there, so the decrement cannot go below it.
  if (slide->countdown == 0 || --slide->countdown != 0) return;
  if (slide->facing != 255) {
    // A stored facing of 1 gives heading 7; 255 means none is stored.
    if (Heading* h = r.try_get<Heading>(report.entity)) h->direction = static_cast<std::uint8_t>((slide->facing + 6) & 7);
    slide->facing = 255;
  }
}

}  // namespace vorn
