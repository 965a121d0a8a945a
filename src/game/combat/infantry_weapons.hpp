#pragma once
// The shots of infantry in the DOS pass: aim and scatter with the DOS sine table and the main
// stream, the muzzle points, the fire sounds and the Projectile records of grenades, missiles,
// flames, rifles and lasers; the warning an incoming shell gives the squad at its point.
#include <array>
#include <cmath>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct Combat;
struct DosInfantryFire;

// Trace ids of the aim scatter and of the shell dodge.
inline constexpr std::uint32_t kScatterFirstSite = 0x5b0b5;
inline constexpr std::uint32_t kScatterSecondSite = 0x5b0c3;
inline constexpr std::uint32_t kDodgeFirstSite = 0x5120f;
inline constexpr std::uint32_t kDodgeSecondSite = 0x51224;

// Weapon states of DosInfantry byte 0 while a DosInfantryFire runs.
inline constexpr std::uint8_t kRifleState = 5;
inline constexpr std::uint8_t kMissileState = 19;
inline constexpr std::uint8_t kGrenadeState = 49;
inline constexpr std::uint8_t kFastRifleState = 57;
inline constexpr std::uint8_t kFlamerState = 65;
inline constexpr std::uint8_t kLaserState = 71;

// Where a rifle shot at a point and the flamer's flame leave the gun, by DOS direction d (0 north,
// clockwise), from the unit's position.
struct MuzzleOffset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};
inline constexpr std::array<MuzzleOffset, 8> kRifleMuzzle = {
    {{6, -7}, {16, -2}, {21, 6}, {15, 12}, {8, 21}, {-1, 20}, {-7, 10}, {-4, -3}}};

// The DOS fire rate of a weapon, round(100 - 17.5 x cooldown), worked in single precision as the
// cooldown is kept: 0.6 s gives 89.5 and so 90 (worked in double it would give 89).
inline long dos_fire_rate(float cooldown) { return std::lround(100.0f - 17.5f * cooldown); }

struct AimPoint {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend bool operator==(const AimPoint&, const AimPoint&) = default;
};

// The rounded distance of two points in units of 1 << shift (the squared sum capped at 1023).
std::int32_t rounded_distance(std::int32_t px, std::int32_t py, std::int32_t qx, std::int32_t qy, int shift);

void throw_grenade(World& world, Entity shooter, DosInfantryFire& fire);
void fire_missile(World& world, Entity shooter, DosInfantryFire& fire);
// The laser shot.
void fire_projectile_weapon(World& world, Entity shooter, DosInfantryFire& fire);
void fire_rifle(World& world, Entity shooter, DosInfantryFire& fire, Combat& combat);
void fire_rifle_at(World& world, Entity shooter, std::int32_t x, std::int32_t y);
void fire_rifle_tracer(World& world, Entity shooter, std::int32_t x, std::int32_t y, bool laser);
// A grenade or rocket of a fire at a point, launched from the muzzle toward (x, y) with the unit's
// own grenades and range; nothing without a grenade, or for a rocket slower than a pixel a pass.
void fire_terrain_projectile(World& world, Entity shooter, std::int32_t x, std::int32_t y, bool grenade);
// A flame-type shot from (x0, y0) to (x1, y1) at `step` pixels a pass.
void spawn_shot(World& world, Entity shooter, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                std::uint8_t step);

AimPoint infantry_shot_at(World& world, Entity shooter, DosInfantryFire& fire, bool retaliation);
AimPoint infantry_shot_setup(World& world, Entity shooter, std::int32_t x, std::int32_t y, bool gun,
                             std::uint8_t state, bool retaliation);
// The scatter of a far point with the smallest spread: it moves only when the first draw is 65535.
AimPoint aim_scatter(World& world, Entity shooter, std::int32_t x, std::int32_t y);

bool target_in_fire_range(const Registry& registry, Entity shooter, Entity target);
// Whether the robot's combat target is within its weapon range (target_in_fire_range on the
// CombatTarget); false without a target.
bool infantry_target_in_range(const Registry& registry, Entity robot);
// Every fire sequence starts from a fresh record: replaces the robot's DosInfantryFire, or adds it.
void set_infantry_fire(Registry& registry, Entity robot, const DosInfantryFire& fire);
// After a shot: true when the shooter walks toward its target because the ground is in the way.
bool infantry_terrain_miss(World& world, Entity shooter, Entity target);

// Every shell, rocket and missile launch warns the squad standing at its impact point.
void dodge_incoming_shell(World& world, Entity shooter, std::int32_t x, std::int32_t y);

}  // namespace vorn
