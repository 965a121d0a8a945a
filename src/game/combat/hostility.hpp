#pragma once
// Who may be shot at and what lies under a point: the queries every order and weapon shares. They
// only read the registry.
#include <array>
#include <cstdint>
#include <functional>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct Rock;
struct World;

// A box as four signed offsets (x0, y0, x1, y1) from an actor's position.
using HitBox = std::array<std::int8_t, 4>;
using HitBoxTable = std::array<HitBox, 13>;

// Boxes by hit-box row: the mouse pick and the hostile-unit-at-point test use the first, shots the
// second.
extern const HitBoxTable selection_hit_boxes;
extern const HitBoxTable shot_hit_boxes;

// The DOS actor type of an entity: vehicles and guns by kind, 4 for everything else.
std::uint8_t dos_actor_type_code(const Registry& registry, Entity entity);
// The row of the hit-box tables for a DOS actor type code.
std::uint8_t hit_box_row(std::uint8_t type_code);

// A robot riding inside a vehicle: parked off the map and never a target.
bool is_infantry_stowed(const Registry& registry, Entity entity);

// Whether `a` may attack `b`. Only b's state is tested; a only has to have a readable team.
bool is_hostile_target(const Registry& registry, Entity a, Entity b);

// Whether the entity is one of the team-owned actors on the map: a valid entity with OwnerTeam and
// Transform. A squad only fights on against such a target.
bool is_team_member_at(const Registry& registry, Entity entity);

// The first living actor, in actor-slot order, whose box from `boxes` holds (x, y); null when none.
Entity actor_at_point(const Registry& registry, std::int32_t x, std::int32_t y, const HitBoxTable& boxes);

// The first living rock (registry view order) in the square at (x, y) of `size`; the rock's top may
// lie two pixels above the square.
Entity rock_in_box(const World& world, std::int32_t x, std::int32_t y, std::int32_t size);
// The first rock with health left, in the registry's view order over rocks with health, that
// `match` accepts; null when none.
Entity first_live_rock(const World& world, const std::function<bool(const Rock&)>& match);

// The unit's current attack target: the infantry attack target when set, else its combat target,
// else null.
Entity attack_target_of(const Registry& registry, Entity unit);

}  // namespace vorn
