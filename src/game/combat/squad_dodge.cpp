/*
 * A launch at one robot is turned into a short sidestep for the whole squad. The target is
 * resolved to its leader, the members are gathered around that leader, and one cool-down stored on
 * the leader gates them all. Members standing still then lose their old route and get a direct
 * waypoint near their own position. The small helpers below read or clear order components for the
 * code that drives units.
 */
#include "game/combat/squad_dodge.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ecs/registry.hpp"
#include "game/movement/get_or_add.hpp"
#include "world/components/combat_pass_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// One axis of a dodge: 8, 24, 40 or 56 px scaled by k, on a random side.
std::int32_t dodge_axis(World& world, float from, float k) {
  const float u1 = shared_lcg_next(world);
  const float u2 = shared_lcg_next(world);
  // With k at 0.4, a draw of 0.8 gives 56 and so 22.4 px; from 100 the result is 122, or 77 on the
  // other side, since the cast truncates.
  float o = std::floor(u1 * 4.0f) * 16.0f + 8.0f;
  if (u2 < 0.5f) o = -o;
  return static_cast<std::int32_t>(from + k * o);
}

}  // namespace

void squad_dodge(World& world, Entity target) {
  Registry& r = world.registry;
  if (!r.valid(target) || !r.all_of<Robot>(target)) return;
  Entity leader = target;
  if (const Minion* m = r.try_get<Minion>(target)) leader = m->leader;
  if (!r.valid(leader)) return;

  std::vector<Entity> squad{leader};
  for (const Entity e : r.view<Minion>()) {
    if (r.get<Minion>(e).leader == leader) squad.push_back(e);
  }
  if (squad.size() < 2 || !sim_settings().combat.dodge) return;

  DodgeCooldown& cooldown = get_or_add<DodgeCooldown>(r, leader);
  if (cooldown.seconds > 0.0f) return;
  // Spent before the members are examined, so the squad waits it out even when none of them can
  // move.
  cooldown.seconds = sim_settings().combat.dodge_cooldown_s;

  for (const Entity m : squad) {
    if (!r.valid(m) || r.all_of<Dying>(m)) continue;
    Waypoint* wp = r.try_get<Waypoint>(m);
    const FineLocation* fine = r.try_get<FineLocation>(m);
    const Combat* combat = r.try_get<Combat>(m);
    // Skipping happens before the draws, so such a member takes nothing from the shared generator.
    if (wp == nullptr || fine == nullptr || combat == nullptr || wp->active != 0) continue;
    // Sharp shooters (small scatter) barely move: the dodge shrinks as the aim gets better.
    const float k = std::max((128.0f - 2.0f * combat->scatter) / 320.0f, 0.0f);
    if (PathFollow* path = r.try_get<PathFollow>(m)) {
      path->nodes.clear();
      path->next = 0;
    }
    r.remove<PathPending>(m);
    const float fx = fine->x;
    const float fy = fine->y;
    wp = &r.get<Waypoint>(m);
    wp->mode = 2;
    wp->active = 1;
    // Separate statements fix x before y; as arguments of one call their draws could come in
    // either order.
    const std::int32_t x = dodge_axis(world, fx, k);
    const std::int32_t y = dodge_axis(world, fy, k);
    wp = &r.get<Waypoint>(m);
    wp->x = x;
    wp->y = y;
  }
}

bool group_has_order(const Registry& registry, Entity unit) {
  // Kind 0 counts as no order, just like a missing component.
  const DosGroupOrder* order = registry.try_get<DosGroupOrder>(group_leader_or_self(registry, unit));
  return order != nullptr && order->kind != 0;
}

void drop_route_orders(Registry& registry, Entity unit) {
  registry.remove<DosDetour, DosRoadOrder, DosFortAssault, PathPending>(unit);
}

void reset_point_walk(Registry& registry, Entity unit) { registry.emplace_or_replace<DosPointWalk>(unit); }

}  // namespace vorn
