#pragma once
// Letting crews out: a crewed gun or personnel carrier keeps its crew robot parked off the map; the
// player can order it out again. The carrier's own unloading runs in the DOS pass with the helpers
// here.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// What the let-out order may do now.
enum CrewExit : int {
  kCrewExitNone = 0,     // no crew can get out
  kCrewExitReady = 1,    // the crew can get out
  kCrewExitItemHere = 2  // a carrier could unload, but an item lies at its position
};

// The parked crew robot of a hull: the last DosParkedCrew record naming it, null when none or gone.
Entity parked_crew_of(const Registry& registry, Entity hull);
int can_let_crew_out(World& world, Entity unit);
// False only when the entity's own tile is of class 16 on the DOS map.
bool gun_exit_cell_free(World& world, Entity entity);
// A live, owned personnel carrier that takes DOS turns.
bool is_apc_slot_actor(const Registry& registry, Entity entity);
// The first side 0..7, from `first_side` on clockwise, whose 2 x 2 tiles (3 x 2 on a diagonal) two
// tiles from the hull's tile are open to infantry; -1 when none (or no map data).
std::int32_t free_hull_side(World& world, std::int32_t tile_x, std::int32_t tile_y, std::int32_t first_side);
// The DOS direction (0..7) in which a carrier's crew can step out, -1 when none (or no map data).
std::int32_t apc_exit_facing(World& world, Entity vehicle);
// Whether a live item whose colour byte has a bit of 0x50 covers the pixel point.
bool dos_item_at(const Registry& registry, std::int32_t x, std::int32_t y);
// The parked robot of the hull takes over its actor slot and group, with the kind and team it had
// before it climbed in; the hull's slot stays until the caller removes it.
void crew_takes_over_hull(World& world, Entity hull, Entity robot);
// An emptied hull: no team, no crew flag, no active, held or engaged target.
void clear_hull_crew_marks(Registry& registry, Entity hull);
// Lets the gun's parked robot out and turns the gun back into an abandoned hull; the robot, or null
// when none could come out (nothing changed then).
Entity unload_gun(World& world, Entity gun);

// Side in pixels of the square an item occupies on the map, by DOS item kind (0 for none).
std::int32_t item_footprint_size(std::uint8_t kind);

}  // namespace vorn
