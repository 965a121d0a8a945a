#pragma once
// Formation slots: where each member of a squad stands around its leader, turned with the
// formation angle; sending a member to its slot; and the leader's re-form countdown after which the
// members walk back into formation. Slots are computed from the leader's position on demand.
#include <array>
#include <cstdint>
#include <optional>

#include "ecs/entity.hpp"
#include "game/groups/group_records.hpp"

namespace vorn {

class Registry;
struct DosGroupFormation;
struct DosInfantry;
struct Minion;
struct World;

struct SlotOffset {
  std::int8_t dx = 0;
  std::int8_t dy = 0;  // positive behind the leader at angle 0 (facing north)
};
// Six rows of twenty slots; row = (formation kind + 1) mod 256, slot n uses entry n - 1.
inline constexpr std::size_t kFormationRows = 6;
inline constexpr std::size_t kFormationSlots = 20;
const std::array<std::array<SlotOffset, kFormationSlots>, kFormationRows>& formation_slot_table();

// The member's slot, or none. Bit 0 of force takes the slot also while the group is not re-forming.
// A member already standing on the lead point of its boarding group starts boarding instead.
std::optional<MapPoint> formation_slot_of(World& world, Entity member, std::uint32_t force);
// The same for a caller that has already looked up the member's Minion record (null for a unit that
// is none) and the formation of that record's leader (null when the leader has none or is gone), and
// may hold the member's DosInfantry record too (null: looked up when needed).
std::optional<MapPoint> formation_slot_of(World& world, Entity member, std::uint32_t force, const Minion* minion,
                                          const DosGroupFormation* leader_formation,
                                          const DosInfantry* infantry = nullptr);
// Drops the unit's route, detour and fort assault and, for a member, walks it toward its slot.
void walk_to_formation_slot(World& world, Entity member);
// Removes DosDetour and DosFortAssault; how many were removed.
int drop_detour_and_assault(Registry& registry, Entity entity);
// One leader turn of the re-form countdown; at 0 the members go to their slots.
void formation_countdown_step(World& world, Entity leader);

}  // namespace vorn
