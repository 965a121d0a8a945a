// The command types that run here so far: moves, crane rebuilds and unloads. Every other type
// answers false until the command path is built.
#include <vector>

#include "ecs/registry.hpp"
#include "game/groups/group_orders.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/terrain/cranes.hpp"
#include "world/commands/player_command.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/crane_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Resolves the actor and checks that it belongs to the commanding team. An unknown id, a stale
// entity, a missing owner or another team all give the null entity, which the callers treat as a
// refusal.
Entity owned_actor(Registry& r, const PlayerCommand& command) {
  const Entity e = entity_of_stable_id(r, command.actor_id);
  if (e == kNullEntity || !r.valid(e)) return kNullEntity;
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  return owner != nullptr && owner->team == command.team ? e : kNullEntity;
}

// Refuses Minion members, because the order is written to the entity that leads them. Old orders
// are cancelled before the new ones are written, so the cancelling cannot wipe the fresh waypoint.
bool execute_move(World& world, const PlayerCommand& command) {
  Registry& r = world.registry;
  const Entity unit = owned_actor(r, command);
  if (unit == kNullEntity || !r.all_of<Waypoint>(unit) || !r.any_of<Robot, Vehicle>(unit) || r.all_of<Minion>(unit)) {
    return false;
  }
  // The commanded point is where the unit's middle should go, while positions name its corner: x =
  // 100 becomes 92.
  const std::int32_t tx = command.x - 8;
  const std::int32_t ty = command.y - 8;
  // The bump count is read before the cancelling and written back afterwards, so a new order does
  // not reset it.
  const std::uint8_t kept = r.get<Waypoint>(unit).bumps;
  if (!is_native_mode(world) && r.all_of<Vehicle, DosWalkSegment>(unit)) {
    // A vehicle keeps the straight segment it is on.
    const DosWalkSegment segment = r.get<DosWalkSegment>(unit);
    // The segment was copied by value above, so it survives whatever the cancelling removes.
    cancel_move_orders(world, unit);
    r.emplace_or_replace<DosWalkSegment>(unit, segment);
  } else {
    cancel_move_orders(world, unit);
  }
  r.remove<CraneWork>(unit);
  // Looked up after the cancelling and the removals, so the reference is fresh.
  Waypoint& w = r.get<Waypoint>(unit);
  w.x = tx;
  w.y = ty;
  w.active = 1;
  w.bumps = kept;
  w.mode = 1;
  w.order_x = tx;
  w.order_y = ty;
  // The unit and its group members drop their targets, so that none of them stays behind to fight.
  if (CombatTarget* target = r.try_get<CombatTarget>(unit)) target->active = 0;
  std::vector<Entity> members;
  group_members(members, r, unit);
  for (const Entity m : members) {
    if (CombatTarget* t = r.try_get<CombatTarget>(m)) t->active = 0;
  }
  DosGroupOrder order;
  order.kind = 1;
  order.x = tx;
  order.y = ty;
  order.target = kNullEntity;
  order.dispatch = 0;
  r.emplace_or_replace<DosGroupOrder>(unit, order);
  cancel_fire_orders(world, unit);
  return true;
}

// Only leaves a DosApcUnloadOrder on the entity; nobody is unloaded here.
bool execute_unload(World& world, const PlayerCommand& command) {
  Registry& r = world.registry;
  const Entity unit = owned_actor(r, command);
  if (unit == kNullEntity || !r.all_of<DosActorSlot>(unit)) return false;
  const Vehicle* v = r.try_get<Vehicle>(unit);
  // Accepts vehicles of kind 4, and entities with a Cannon that are not vehicles.
  if ((v != nullptr && v->kind == 4) || (v == nullptr && r.all_of<Cannon>(unit))) {
    r.emplace_or_replace<DosApcUnloadOrder>(unit);
    return true;
  }
  return false;
}

}  // namespace

bool execute_command(World& world, const PlayerCommand& command) {
  // The scope object has to live until the command has run, so it is created before the hook.
  const MatchSettingsScope match_settings(world.registry);
  // Tests and tools watch every command through the hook.
  if (const CommandHook* hook = world.registry.ctx().find<CommandHook>(); hook != nullptr && hook->fn) {
    // The hook runs before the dispatch, so it also sees commands that are then refused.
    hook->fn(world, command);
  }
  switch (command.type) {
    case kCommandMove:
      return execute_move(world, command);
    case kCommandRebuild:
      return execute_crane_rebuild(world, command) != 0;
    case kCommandUnload:
      return execute_unload(world, command);
    default:
      return false;
  }
}

}  // namespace vorn
