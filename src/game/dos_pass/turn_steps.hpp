#pragma once
// The steps of one actor turn, in the order the DOS pass calls them. Each step group is one call
// point; a step that ends the turn says how through its TurnFlow.
#include <array>
#include <cstddef>
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/dos_pass/dos_pass.hpp"

namespace vorn {

class Registry;
class StorageBase;
struct World;
struct Transform;
struct FineLocation;
struct Velocity;
struct MoveSpeed;
struct Heading;
struct Animation;
struct Waypoint;
struct NavGrid;
struct Vehicle;
struct Minion;
struct DosInfantry;
struct OwnerTeam;
struct SquadTimers;

// What the movement steps of one turn hand on to each other: the unit's grid, the walk's outcome
// and the blocked tiles (column + row x 128). Left unset when a turn starts (most turns end before
// they walk): the routes step, the first to touch it, sets all of it with reset().
struct WalkState {
  WalkState() {}  // leaves the fields for reset()
  void reset() {
    grid = nullptr;
    exit_grid = nullptr;
    skip = walked = blocked = blocked_x = blocked_y = false;
    x_tile = y_tile = 0;
    proposed_x = proposed_y = snapped_x = snapped_y = 0.0f;
    distance = dx = dy = length = speed = 0.0f;
    segment_restarted = false;
    steps_taken = 0;
    start_x = start_y = 0;
    rock = kNullEntity;
  }

  const NavGrid* grid;       // the World grid (legacy maps) or, leaving a factory, the unit's grid
  const NavGrid* exit_grid;  // the copy with its factory's footprint open, when leaving one
  bool skip;                 // waypoint inactive: no arrival test and no walk
  bool walked;               // the walk step proposed a move or reported a block
  bool blocked;
  bool blocked_x;
  bool blocked_y;
  std::int32_t x_tile;
  std::int32_t y_tile;
  float proposed_x;
  float proposed_y;
  float snapped_x;
  float snapped_y;
  float distance;  // moved this pass
  float dx;        // from the unit to its waypoint
  float dy;
  float length;
  float speed;     // pixels per second this pass
  bool segment_restarted;
  std::int32_t steps_taken;  // line steps of this tick, given back when a vehicle slides
  std::int32_t start_x;      // Transform when the movement step began
  std::int32_t start_y;
  Entity rock;               // the rock in the way, when one was found
};

enum class TurnFlow : std::uint8_t {
  kContinue,         // go on with the next step
  kEnd,              // end the turn: velocity cleared, then the end-of-turn step
  kEndKeepVelocity,  // end the turn with the end-of-turn step alone
};

// The actor's components a mover turn works with, found when the turn starts (null when the actor
// has none).
struct ActorComponents {
  Transform* transform = nullptr;
  FineLocation* fine = nullptr;
  Velocity* velocity = nullptr;
  MoveSpeed* move_speed = nullptr;
  Heading* heading = nullptr;
  Animation* animation = nullptr;
  Waypoint* waypoint = nullptr;
  // What the steps ask of the actor again and again, found with the seven pointers above and good
  // under the same layout count. Read them through the turn_vehicle() family of
  // game/movement/walk_turn.hpp, which looks again once the count has moved.
  const Vehicle* vehicle = nullptr;
  const Minion* minion = nullptr;
  const DosInfantry* infantry = nullptr;
  const OwnerTeam* team = nullptr;
  bool robot = false;
};

// The route bonus of a walker's cadence step less its waypoint's mode, with what it was worked out
// from: the walk step asks the same question later in the turn, and the next pass again. The steps
// between seldom move the unit off its tile, write the map, add a record or start or end a leader's
// hold (see turn_route_bonus).
struct RouteBonusAnswer {
  bool held = false;
  bool named_valid;
  bool hold_on;                    // the leader's hold ran
  const Minion* minion;            // the actor's, null when it follows nobody
  Entity named;                    // the leader it named
  const SquadTimers* hold_timers;  // the leader's, null when it has none
  std::uint64_t layout;            // held_layout when found
  std::uint64_t map_version;
  const std::uint8_t* map_data;
  float x;
  float y;
  std::int64_t tile_x;             // the tile the ground bonus was read from
  std::int64_t tile_y;
  std::int32_t bonus;
};

// The adds and removals in a few storages of walking records (segments, routes, path requests),
// counted by listeners on them that the movement pass puts on. No turn holds a pointer into those
// storages, so what a turn or a kept actor row holds stays good across them; group members walk leg
// after leg, and their segments come and go many times a pass.
struct LayoutChurn {
  static constexpr std::size_t kWatched = 7;
  struct Watch {
    LayoutChurn* churn = nullptr;
    StorageBase* storage = nullptr;
  };
  // Grows by one with each add or removal; once a watched storage has another listener (which may
  // change more than its own element) it takes a step no count of before or after can meet, and stops.
  std::uint64_t count = 0;
  std::array<Watch, kWatched> watches{};
  bool trusted = true;
};
// The churn of a registry nobody watches: none.
inline constexpr LayoutChurn kNoChurn{};

// What the steps of one mover turn share. Component pointers are taken when the turn starts; a
// step that adds or removes components of the actor refreshes what it needs itself.
struct ActorTurn : ActorComponents {
  // Only the fields below with their own starting values are set: the walk state waits for the
  // routes step, and a turn that ends before it walks never clears it.
  ActorTurn(World& w, Registry& r, Entity a, TurnEndReport& end_report)
      : world(w), registry(r), actor(a), report(end_report) {}
  ActorTurn(const ActorTurn&) = delete;  // route_bonus may point into the turn itself

  World& world;
  Registry& registry;
  Entity actor = kNullEntity;
  TurnEndReport& report;  // the turn's report, handed to the end-of-turn step
  std::int32_t pixel_step = 0;      // this tick's walk step in pixels (the mover preamble sets it)
  bool off_map = false;
  bool boarding_split = false;
  std::uint8_t order_handled = 0;   // a finished move already ran retarget_group
  bool dos_pass = false;            // false on a legacy map
  bool one_pass_request = false;    // the pass took the one-pass request flag as 1
  bool any_stowed = false;          // some robot rides inside a vehicle
  float arrival_radius = 0.0f;
  float chase_block_s = 0.0f;
  float path_block_s = 0.0f;
  double passes = 0.0;              // max(dt, 0) x 17.5
  bool skip_group_orders = false;   // set by the pending dispatch step
  std::uint8_t dispatch_move_now = 0;  // the move-now byte of a dispatch this turn took over
  bool has_unload_order = false;    // DosApcUnloadOrder when the turn began
  // The registry's layout count, and the count less the churn (held_layout), when the seven component
  // pointers were last found all present: while either stands they need no new look-up. The initial
  // values never match.
  mutable std::uint64_t components_checked_at = ~std::uint64_t{0};
  std::uint64_t components_held_at = ~std::uint64_t{0};
  const LayoutChurn* churn = &kNoChurn;  // the pass's count
  RouteBonusAnswer own_route_bonus;  // unset until the cadence step
  RouteBonusAnswer* route_bonus = &own_route_bonus;  // the actor row's, when the pass keeps rows
  WalkState walk;  // unset until the routes step (see WalkState)
};

// A gun's turn (DOS passes only).
void gun_turn(World& world, Entity gun);

TurnFlow mover_preamble(ActorTurn& turn);                // pixel step, boarding split, held commands
TurnFlow apc_unloading(ActorTurn& turn);                 // with DosApcUnloadOrder
TurnFlow pending_dispatch_and_handed_moves(ActorTurn& turn);
TurnFlow group_order_steps(ActorTurn& turn);             // approach, move follow-up, order code
TurnFlow group_point_fire(ActorTurn& turn);
TurnFlow vehicle_fire_steps(ActorTurn& turn);            // point fire arming .. idle vehicle dispatch
TurnFlow infantry_terrain_fire(ActorTurn& turn);
TurnFlow infantry_attack_and_fire(ActorTurn& turn);      // attack order, attack state, then the cadence
TurnFlow infantry_fire_cadence(ActorTurn& turn);         // the weapon states of a unit with DosInfantryFire
TurnFlow wildlife_fire_and_infantry_states(ActorTurn& turn);
TurnFlow leader_group_order(ActorTurn& turn);            // only in a pass with the one-pass request
TurnFlow routes_grids_and_path_requests(ActorTurn& turn);
TurnFlow waypoint_arrival_test(ActorTurn& turn);
TurnFlow walk_stepping(ActorTurn& turn);
TurnFlow rocks_in_the_way(ActorTurn& turn);
TurnFlow blocked_and_finished_moves(ActorTurn& turn);

}  // namespace vorn
