// The end-of-turn step: slide facing, vehicle ground effects, point and turret fire, carrier side
// ports and the deferred infantry steps. The vehicle effects and weapons and the idle, pickup and
// arrival steps of infantry arrive with their own work; until then the step keeps its place after
// every turn with the slide facing's upkeep and the attack state's upkeep.
#include "ecs/registry.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/movement/slide_facing.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A unit still approaching its firing spot: a leader's formation faces the way it goes (and
// re-forms once its countdown is out), then the attack state's upkeep.
void attack_continue_step(World& world, const TurnEndReport& report) {
  Registry& r = world.registry;
  const Entity e = report.entity;
  if (!r.all_of<DosInfantry, Waypoint, Heading>(e)) return;
  if (!r.all_of<Minion>(e)) {
    if (DosGroupFormation* f = r.try_get<DosGroupFormation>(e)) {
      f->facing = static_cast<std::uint8_t>((r.get<Heading>(e).direction + 2) & 7);
      if (f->reform_countdown == 0) f->reform = 1;
    }
  }
  infantry_attack_upkeep(world, e, report.attack_x, report.attack_y, report.attack_step, report.arrived == 1);
}

}  // namespace

void finish_actor_turn(World& world, TurnEndReport& report) {
  if (!world.registry.valid(report.entity)) return;
  update_slide_facing(world, report);
  if (report.attack_continue == 1) attack_continue_step(world, report);
}

}  // namespace vorn
