#include "game/dos_pass/pass_suffix.hpp"

#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"
#include "world/world.hpp"

namespace vorn {

void run_pass_suffix(World& world, float dt) {
  const bool even = (world.dos_pass & 1u) == 0;
  count_down_zones(world);
  destroy_orphaned_parked_crews(world);
  mount_ready_crews(world);
  copy_fresh_parked_crews(world);
  ai_team_tick(world);
  unstack_idle_vehicles(world);
  service_path_request(world);
  count_down_flags(world);
  if (even) item_lids_and_burning_items(world);
  run_wreck_pass(world, dt);
  if (even) blast_impacts(world);
  sand_spurts(world);
  road_sector_routes(world);
  fauna_dives(world);
  animals_and_bird_flock(world);
  random_site_draws(world);
  run_fx_lists(world);
  flame_loop_sound(world);
}

void count_down_flags(World& world) {
  Registry& r = world.registry;
  if (Storage<Flag>* flags = r.find_storage<Flag>()) {
    for (Flag& f : flags->components()) {
      if (f.countdown != 0) --f.countdown;
    }
  }
}

// Call points still to be filled by their own work.
void count_down_zones(World&) {}
void destroy_orphaned_parked_crews(World&) {}
void mount_ready_crews(World&) {}
void copy_fresh_parked_crews(World&) {}
void ai_team_tick(World&) {}
void unstack_idle_vehicles(World&) {}
void service_path_request(World&) {}
void item_lids_and_burning_items(World&) {}
void run_wreck_pass(World&, float) {}
void blast_impacts(World&) {}
void sand_spurts(World&) {}
void road_sector_routes(World&) {}
void fauna_dives(World&) {}
void animals_and_bird_flock(World&) {}
void random_site_draws(World&) {}
void run_fx_lists(World&) {}
void flame_loop_sound(World&) {}

}  // namespace vorn
