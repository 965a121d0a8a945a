#pragma once
// The end-of-turn step of the DOS pass (finish_actor_turn, declared with the pass) and what it
// shares: the weapon calls it makes, which tests may replace, the group-order resume after point
// fire, and the clearing of a report whose turn ends without the deferred steps.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;
struct TurnEndReport;
struct Vehicle;
struct ActorComponents;

// The turret step and the weapons the step fires; the defaults are the engine's own.
struct TurnEndCalls {
  void (*turret_step)(World&, Entity) = nullptr;
  void (*fire_at_point)(World&, Entity, std::int32_t, std::int32_t) = nullptr;
  void (*crew_fire)(World&, Entity, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
};
const TurnEndCalls& default_turn_end_calls();

void finish_actor_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls);
// The same for a turn that holds its actor's vehicle record (null for none) as found at the
// registry's layout count `vehicle_at`: taken as it is while the count has not moved.
void finish_actor_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls, const Vehicle* vehicle,
                       std::uint64_t vehicle_at);
// The same for a turn that holds all its actor's records (see ActorComponents), found as above.
void finish_actor_turn(World& world, TurnEndReport& report, const TurnEndCalls& calls, const ActorComponents& held,
                       std::uint64_t held_at);

// Clears every flag of the report and the values that go with them; the start position stays.
void clear_turn_end_flags(TurnEndReport& report);

// After point fire a vehicle of a group with a move or attack order takes it up again (a pending
// dispatch and the order's code and point as its resume), unless it is busy fighting back.
void resume_group_order(World& world, Entity vehicle);

}  // namespace vorn
