#pragma once
// What the gun step of the DOS pass asks of a gun emplacement: whom it shoots at (and its idle sweep
// once the target is gone), whether a unit is in its range, the point it fires at under an
// attack-point order, the spread of its aim, the shot itself by gun kind, and the pause between two
// shots (which vehicles share).
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// Trace ids of the sweep's draws (the vehicle look-around shares them) and of the point pick.
inline constexpr std::uint32_t kSweepLookSite = 0x5AF41;
inline constexpr std::uint32_t kSweepSkillSite = 0x5AF08;
inline constexpr std::uint32_t kSweepTurnSite = 0x6E929;
inline constexpr std::uint32_t kSweepDirectionSite = 0x6E932;
inline constexpr std::uint32_t kSweepStepSite = 0x6E945;
inline constexpr std::uint32_t kSweepSpareSite = 0x6E951;
inline constexpr std::uint32_t kAttackPointPickSite = 0x6C960;

// The unit the gun shoots at: the hostile member of its target's group nearest it, while in sight;
// otherwise the target is dropped (and a gun whose target is gone for good sweeps). Null then. The
// caller guarantees the gun's CombatTarget and DosGunState.
Entity turret_robot_target(World& world, Entity gun);

// The gun's range (whole 8-pixel steps, plus 8) reaches the target; a target that is neither a
// vehicle nor a gun is measured 4 pixels further right.
bool target_in_turret_range(const Registry& registry, Entity gun, Entity target);

// The point a gun under an attack-point order fires at. `dropped`: the order is gone; `aim`: (x, y)
// is the point to fire at; neither: out of range, nothing changed.
struct GunAttackPoint {
  bool dropped = false;
  bool aim = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
GunAttackPoint gun_attack_point(World& world, Entity gun, std::int32_t x, std::int32_t y);

// The aim point after the gun's spread: a point within 6 steps of 8 pixels is kept without a draw.
struct GunAim {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};
GunAim aim_offset(World& world, Entity gun, std::uint16_t from_x, std::uint16_t from_y, std::uint16_t to_x,
                  std::uint16_t to_y);

// One shot of the gun from its muzzle at the aim point: a gatling burst, two missiles or a shell.
void fire_cannon(World& world, Entity gun, std::int32_t muzzle_x, std::int32_t muzzle_y, std::int32_t aim_x,
                 std::int32_t aim_y);

// Passes until the next shot: (100 - fire rate) / combat.fire_rate_scale (at least 0.01), rounded,
// 0..255.
std::uint8_t fire_cooldown_ticks(Registry& registry, Entity entity);

}  // namespace vorn
