#pragma once
// Cranes rebuild the ruins of radars, repair bays and factories in their team's zones, and any
// collapsed bridge. A crane carries its job in a CraneWork: it drives to the site, works there until
// the site's hit points are back, and drives away; the site is finished when it has stopped.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct PlayerCommand;

struct SiteRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool valid = false;
};

// Once per pass: every crane's job moves on. The sprite bank goes to the building spawner.
void run_crane_pass(World& world, const void* sprite_bank);

// Command type 9: a = the crane's stable id, b (value) = the site's. 1 when the job was started.
std::int32_t execute_crane_rebuild(World& world, const PlayerCommand& command);
// Sends the crane toward (x - 8, y - 8) as a move command of its team; what the command answers.
bool start_crane_job(World& world, Entity crane, std::int32_t x, std::int32_t y);

Entity find_rebuild_site_at(Registry& registry, std::int32_t x, std::int32_t y, std::uint8_t team);
bool crane_can_rebuild(Registry& registry, Entity crane, Entity site, std::uint8_t team);
// The site's rectangle in battlefield pixels: a ruin's building footprint, a collapsed bridge's.
SiteRect rebuild_site_rect(Registry& registry, Entity site);
// The team owning the zone that holds the tile, 0 when none; the far row and column count in.
std::uint8_t zone_owner_at(Registry& registry, std::int32_t tile_x, std::int32_t tile_y);
bool bridge_needs_rebuild(Registry& registry, Entity entity);
bool has_footprint_and_health(Registry& registry, Entity entity);
// Whether a crane works at the site or drives away from it.
bool crane_job_targets(Registry& registry, Entity site);
bool has_pending_move(Registry& registry, Entity entity);

// The hit points a working crane restores per pass, from its weapon record: dmg >> 4, at least 1,
// when the record chain holds a weapon of type 1; 7 otherwise.
std::int32_t crane_work_step();

}  // namespace vorn
