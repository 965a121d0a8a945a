#pragma once
// The bookkeeping after the turns of a DOS pass, in its fixed order. Each step is its own call
// point; the work on that behaviour fills it.
#include <utility>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

void run_pass_suffix(World& world, float dt);

void count_down_zones(World& world);
void destroy_orphaned_parked_crews(World& world);
// The (robot, hull) pairs that mounted, in the order they did.
std::vector<std::pair<Entity, Entity>> mount_ready_crews(World& world);
void copy_fresh_parked_crews(World& world);
void unstack_idle_vehicles(World& world);
void count_down_flags(World& world);
void item_lids_and_burning_items(World& world);  // even passes
void burning_items(World& world);
void blast_impacts(World& world);                // even passes
void sand_spurts(World& world);
void fauna_dives(World& world);
void animals_and_bird_flock(World& world);
void random_site_draws(World& world);
void run_fx_lists(World& world);
void flame_loop_sound(World& world);

}  // namespace vorn
