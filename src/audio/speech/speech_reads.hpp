#pragma once
// The bytes of the simulation's records that speech reads, named once here: the radio reports and
// the chatter rule read them, and nothing in speech writes them.
#include <cstdint>

#include "world/components/context_records.hpp"
#include "world/components/unit_components.hpp"

namespace vorn::speech {

// CombatTarget: byte 4 is the active flag, byte 5 the state the chatter rule tests (the sweep
// facing of a turret), byte 14 the engaged flag (1 while the unit still fights what it was set on).
inline std::uint8_t target_active(const CombatTarget& t) { return t.active; }
inline std::uint8_t target_state(const CombatTarget& t) { return t.sweep_facing; }
inline std::uint8_t target_engaged(const CombatTarget& t) { return t.engaged; }

// DosGunState: the byte whose bit 0 marks a gun busy with a shot (its fire cooldown).
inline std::uint8_t gun_state(const DosGunState& g) { return g.cooldown; }

// Waypoint: 1 while a destination is set. DosInfantry: the DOS action code.
inline std::uint8_t waypoint_active(const Waypoint& w) { return w.active; }
inline std::uint8_t infantry_action(const DosInfantry& i) { return i.action_code; }

// DosGroupRest: byte 240 + 8 × group of the group table, the first byte of the group's `last`
// record (its alert countdown), read as the rest counter of a group without a leader entity.
inline std::uint8_t group_rest_counter(const DosGroupRest& table, std::uint8_t group) {
  return table.last[group].countdown;
}

}  // namespace vorn::speech
