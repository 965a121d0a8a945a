#pragma once
// Robots of the two playing teams spotting crates, items and flags in the direction they look, and
// walking over to take them. Odd DOS passes search for pickups, even passes for enemies; a robot
// only goes for what it can see from where it stands, within its weapon's reach.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/groups/held_robot.hpp"

namespace vorn {

struct World;

// The sprite ids the pickup walk reacts to.
inline constexpr std::int32_t kFlagPickupValue = 464;
inline constexpr std::int32_t kGrenadeCrateValueA = 334;
inline constexpr std::int32_t kGrenadeCrateValueB = 335;

// What a pickup search found: the item or flag, where it lies, its sprite id and its distance in
// 8-pixel steps. Nothing found is the null entity at distance 255.
struct PickupSighting {
  Entity entity = kNullEntity;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t value = 0;
  std::int32_t distance = 255;
};

// The nearest visible item or flag in the look fan. The fan faces Heading + offset, or every
// other search one step further round; each call flips the robot's pickup toggle.
PickupSighting find_pickup(World& world, Entity robot, std::int32_t direction_offset);
// The same with the robot's records as the caller holds them.
PickupSighting find_pickup(World& world, Entity robot, std::int32_t direction_offset, const HeldRobot& held);
// Whether the robot may go for the target: members always, others unless it is the item they
// claim, and under a move order only for the ordered item or a flag of team 1 (or none) there.
bool may_take_pickup(World& world, Entity robot, Entity target);
// Starts the walk to what was found; true when the robot now walks there.
bool go_for_pickup(World& world, Entity robot, const PickupSighting& found);
// find_pickup, then the walk when it lies within reach and may be taken.
bool seek_pickup_now(World& world, Entity robot, std::int32_t direction_offset);
bool seek_pickup_now(World& world, Entity robot, std::int32_t direction_offset, const HeldRobot& held);
// An enemy in the scan fan within reach is attacked; true when it was.
bool engage_sighted_enemy(World& world, Entity robot, std::int32_t direction_offset);
// The end of a walking turn: odd passes look for a pickup (and drop a stale item order), even
// passes engage a sighted enemy.
void infantry_seek_pickup(World& world, Entity robot);
// The same with the robot's records as the caller holds them.
void infantry_seek_pickup(World& world, Entity robot, const HeldRobot& held);
// The fire step's variant: odd passes look for a pickup, even passes attack a sighted enemy that
// is not the squad's target already.
void infantry_seek_pickup_or_target(World& world, Entity robot);

// The sprite id a DOS item kind stands for in the search (the match's kind table, else built in).
std::int32_t pickup_value_of_kind(std::uint8_t kind);
// Whether team bit 1 or 2 may take an item of this kind.
bool item_kind_open_to(std::uint8_t kind, std::uint8_t team_bit);

}  // namespace vorn
