#pragma once
// How one unit is told to strike at another: guns and turret vehicles aim at the DOS turret pace,
// other vehicles and guns strike back and remember what they were doing, infantry groups let their
// leader take the target. Throughout, T is the target and U the unit ordered.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// U strikes at T; nothing when the order does not apply. Unless U is infantry, the computer player
// hears of the attack. False when the order changed nothing of U's group or of T's (for a vehicle
// or gun the computer player has still heard of it).
bool order_attack(World& world, Entity target, Entity unit);
// Whether U turns down every attack order whatever its target: infantry on a DOS map whose group
// leader is engaged already.
bool refuses_every_attack_order(const World& world, Entity unit);
// A gun or turret vehicle U aims at T; the group of T learns who attacks it. False when the aim was
// refused before anything changed.
bool aim_at_target(World& world, Entity target, Entity unit);
// Saves what the vehicle was doing (its target, or where it was driving) so that the turret scan
// can restore it when the retaliation ends. The first saved order stands while one is engaged.
void order_vehicle_retaliation(Registry& registry, Entity unit);
// The target of the squad of the robot's group; without `force` a valid squad target stays.
void set_squad_target(Registry& registry, Entity robot, Entity target, bool force);
// Both sides of an encounter: alerts, squad targets and an attack order each way.
void engage_each_other(World& world, Entity a, Entity b);

// A vehicle (jeep to APC) whose turret turns at the original pace: only on DOS maps and while
// neither the kind's turret frame time nor the global track step is changed from its default.
bool uses_dos_turret_step(const World& world, Entity entity);
bool has_gun_or_dos_turret(const World& world, Entity entity);
// The vehicle kind's own turret frame time (anim.veh.<kind>.turret.frame_s; 0 for kinds past the
// table), and whether the global turret track step is exactly its built-in value.
float vehicle_turret_frame_seconds(std::uint8_t vehicle_kind);
bool turret_track_step_is_dos();

}  // namespace vorn
