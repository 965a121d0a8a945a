/*
 * Fills in a shot's Projectile completely, then puts it on a new entity with a Transform at the
 * start point; nothing here touches the shot afterwards. Straight shots take their damage from the
 * shooter's Combat, while arcing shells carry it in the request. The aim helpers form a chain:
 * spread_aim turns an accuracy into a radius, and scatter_point moves the target point by a random
 * part of it, using two draws from the world's generator in a fixed order.
 */
#include "game/combat/vehicle_shots.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ecs/registry.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/straight_walk.hpp"
#include "game/units/unit_stats.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/sincos.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* t = r.try_get<OwnerTeam>(e);
  return t != nullptr ? t->team : 0;
}

void place(Registry& r, const Projectile& p, std::int32_t x, std::int32_t y) {
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Projectile>(e, p);
}

}  // namespace

// A speed of 43.75 gives 2.5 and so 3, while a positive speed below 8.75 gives 0.
std::int32_t shot_pixels_per_pass(float speed) { return static_cast<std::int32_t>(std::round(speed / 17.5f)); }

void spawn_straight_shot(World& world, Entity shooter, const StraightShot& shot, std::int32_t x0, std::int32_t y0,
                         std::int32_t x1, std::int32_t y1) {
  Registry& r = world.registry;
  const Combat* combat = r.try_get<Combat>(shooter);
  Projectile p;
  p.kind = shot.kind;
  p.target = kNullEntity;
  p.damage = combat != nullptr ? combat->damage : 0;
  // Speed is rebuilt from the whole step, so it agrees with pixels_per_tick: step 3 gives 52.5.
  p.speed = static_cast<float>(shot.step) * 17.5f;
  p.lifetime = 30.0f;
  p.position_x = static_cast<float>(x0);
  p.position_y = static_cast<float>(y0);
  p.homing = 0;
  p.team = team_of(r, shooter);
  p.straight_walker = 1;
  p.pool_slot = -1;
  p.pixels_per_tick = static_cast<float>(shot.step);
  p.range = shot.range;
  start_straight_walk(p, x0, y0, x1, y1);
  p.snipe_chance = 0.0f;
  p.shooter = shooter;
  p.arc_step_y = 1;
  p.arc_speed = 1;
  p.launch_height = 1;
  place(r, p, x0, y0);
}

std::int32_t major_delta(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  // The cast wraps the difference: from x = 1 to x = 65535 it is -2, which counts as a distance of
  // 2.
  const std::int32_t dx = static_cast<std::int16_t>(x1 - x0);
  const std::int32_t dy = static_cast<std::int16_t>(y1 - y0);
  return std::max(std::abs(dx), std::abs(dy));
}

void spawn_arcing_shell(World& world, Entity shooter, const ArcingShell& shell, std::int32_t x0, std::int32_t y0,
                        std::int32_t x1, std::int32_t y1) {
  // This test comes before the entity is created, so a refused shell leaves nothing behind.
  if (major_delta(x0, y0, x1, y1) == 0) return;
  Registry& r = world.registry;
  Projectile p;
  setup_arc_walk(p, x0, y0, x1, y1, static_cast<std::uint8_t>(shell.step), shell.range_class,
                 static_cast<std::uint8_t>(shell.launch_height), shell.flat ? 1 : 0, shell.flat ? 0 : 1);
  p.kind = shell.kind;
  p.target = kNullEntity;
  p.damage = shell.damage;
  p.speed = shell.speed;
  p.homing = 0;
  p.explodes = 1;
  p.team = team_of(r, shooter);
  unit_aoe_override(r, shooter, &p.area_width, &p.area_height);
  p.straight_walker = 0;
  p.pool_slot = -1;
  p.pixels_per_tick = 0.0f;
  p.shooter = shooter;
  p.pending_draw = shell.pending_draw;
  place(r, p, x0, y0);
}

SpreadPoint scatter_point(World& world, std::int32_t spread, std::int32_t fx, std::int32_t fy, std::int32_t tx,
                          std::int32_t ty) {
  if (rounded_distance(fx, fy, tx, ty, 3) < 7) return {tx, ty};
  // The floor of 1 keeps the division defined. With spread 32, m is 2047, so a draw of 65535 gives
  // radius 32 and a draw of 2046 gives 0.
  const std::uint32_t m = 65535u / static_cast<std::uint32_t>(std::max(spread, 1));
  const std::uint32_t s1 = dos_rng_next(world, kScatterFirstSite);
  const std::int32_t radius = static_cast<std::int32_t>(s1 / m);
  const std::uint32_t s2 = dos_rng_next(world, kScatterSecondSite);
  const std::size_t k = (s2 >> 1) & 0x1FF;
  const SincosTable& t = world_sincos_table(world.registry);
  // The table index runs from 0 to 511 and y reads 128 entries further on. An entry of 512 with
  // radius 32 moves the point by 16; a negative result wraps into 16 bits.
  return {(tx + ((t[k] * radius) >> 10)) & 0xFFFF, (ty + ((t[k + 128] * radius) >> 10)) & 0xFFFF};
}

SpreadPoint spread_aim(World& world, std::uint8_t accuracy, std::int32_t fx, std::int32_t fy, std::int32_t tx,
                       std::int32_t ty) {
  // The radius in 32-bit unsigned arithmetic cut to 16 bits: an accuracy above 128 wraps to a wide one.
  const std::uint32_t b = ((128u - accuracy) >> 2) & 0xFFFFu;
  // Accuracy 100 gives radius 7, and 121 to 128 all end at the minimum of 1.
  return scatter_point(world, b <= 1 ? 1 : static_cast<std::int32_t>(b), fx, fy, tx, ty);
}

std::uint8_t effective_accuracy(Registry& registry, Entity shooter, bool plain) {
  const std::uint8_t i = get_vehicle_tier(registry, shooter).intelligence;
  if (plain) return i;
  // Tier 102 gives 127; tier 103 gives 128, which sets bit 7 and is held at 127.
  const auto u = static_cast<std::uint8_t>(i + i / 4);
  return (u & 0x80) != 0 ? 127 : u;
}

}  // namespace vorn
