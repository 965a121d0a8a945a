// A personnel carrier ordered to let its crew out does so in its own DOS turn: the empty hull becomes
// a boardable item, the driver robot takes over the carrier's actor slot and group, and the whole
// group is placed beside the hull to step out one after another.
#include <array>
#include <vector>

#include "core/log.hpp"
#include "ecs/registry.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/effects/item_slots.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/hulls/boarding.hpp"
#include "game/hulls/crew_exit.hpp"
#include "game/hulls/crewing.hpp"
#include "game/hulls/hull_items.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct Offset {
  std::int32_t x;
  std::int32_t y;
};

// Where the crew is put beside the hull, by the direction it leaves in.
constexpr std::array<Offset, 8> kCrewPlacement = {
    {{0, 0}, {16, -12}, {30, 0}, {16, 16}, {7, 15}, {-1, 16}, {-14, 12}, {-14, -12}}};

constexpr std::int32_t kFirstDelay = 5;
constexpr std::int32_t kDelayStep = 6;

}  // namespace

TurnFlow apc_unloading(ActorTurn& turn) {
  World& world = turn.world;
  Registry& r = turn.registry;
  const Entity v = turn.actor;
  if (!turn.dos_pass || turn.boarding_split || !r.valid(v) || !r.all_of<DosApcUnloadOrder>(v)) {
    return TurnFlow::kContinue;
  }
  // The order is used up whether or not the crew can get out.
  r.remove<DosApcUnloadOrder, DosFreshOrder, DosGroupOrder, DosPendingDispatch>(v);
  if (Waypoint* wp = r.try_get<Waypoint>(v)) wp->order_code = 0;

  const Entity robot = parked_crew_of(r, v);
  if (!is_apc_slot_actor(r, v) || robot == kNullEntity || !r.all_of<Transform>(v)) return TurnFlow::kContinue;
  const std::int32_t f = apc_exit_facing(world, v);
  if (f < 0) return TurnFlow::kContinue;
  const Transform at = r.get<Transform>(v);
  if (dos_item_at(r, at.x, at.y)) return TurnFlow::kContinue;
  // A hull item without a slot could never be boarded again: with every item slot taken the crew
  // stays inside, as behind a blocked exit.
  const std::int32_t slot = find_free_dos_item_slot(r);
  if (slot < 0) return TurnFlow::kContinue;

  if (Heading* heading = r.try_get<Heading>(v)) heading->direction = static_cast<std::uint8_t>((f + 6) & 7);
  const DosParkedCrew crew = r.get<DosParkedCrew>(robot);
  DosItem item;
  item.slot = slot;
  item.kind = kBoardableHullKind;
  item.x = at.x;
  item.y = at.y;
  item.hull_health = hull_hit_points(r, v);
  item.team_code = team_item_colour(crew.team);
  item.facing_frame = static_cast<std::uint8_t>(5 * f);
  item.lid_frame = 0;
  item.lid_step = static_cast<std::int8_t>(f == 0 || f == 1 || f == 7 ? 1 : 0);
  r.emplace_or_replace<DosItem>(v, item);

  crew_takes_over_hull(world, v, robot);

  r.remove<DosGroupOrder, AiSquad, DosActorSlot, Selected, SelectedLead>(v);
  clear_hull_crew_marks(r, v);
  cancel_move_orders(world, v);
  if (Waypoint* wp = r.try_get<Waypoint>(v)) {
    wp->active = 0;
    wp->order_code = 0;
  }
  if (Velocity* velocity = r.try_get<Velocity>(v)) *velocity = Velocity{};
  if (DosGroupFormation* formation = r.try_get<DosGroupFormation>(robot)) formation->ride = v;

  std::vector<Entity> leaving{robot};
  const std::vector<Entity> members = group_minions_sorted(r, robot);
  leaving.insert(leaving.end(), members.begin(), members.end());
  const std::int32_t c = f ^ 4;
  const Offset place = kCrewPlacement[static_cast<std::size_t>(c)];
  std::int32_t delay = kFirstDelay;
  for (const Entity m : leaving) {
    DosInfantry* inf = r.try_get<DosInfantry>(m);
    if (inf == nullptr) continue;
    inf->action_code = kLeavingState;
    inf->frame = 0;
    inf->substate = static_cast<std::uint8_t>(delay);
    inf->boarding = 0;
    inf->run_after_wait = 0;
    delay += kDelayStep;
    if (Heading* heading = r.try_get<Heading>(m)) heading->direction = static_cast<std::uint8_t>((c + 6) & 7);
    place_at(r, m, at.x + place.x, at.y + place.y);
    if (Waypoint* wp = r.try_get<Waypoint>(m)) wp->active = 0;
    r.remove<DosWalkSegment>(m);
  }
  requeue_actor_turn(world, v, robot);
  log(kLogInfo, "apc: {} lets the group of robot {} out facing {}", to_integral(v), to_integral(robot), c);
  if (Velocity* velocity = r.try_get<Velocity>(v)) *velocity = Velocity{};
  vehicle_ride_step(world, robot);
  return TurnFlow::kEndKeepVelocity;
}

}  // namespace vorn
