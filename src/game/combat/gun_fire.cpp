// Gun emplacements: target keeping and the idle sweep, attack points, aim spread and the shots.
#include "game/combat/gun_fire.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/combat/vehicle_shots.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct Offset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

// Missile gun tubes by DOS direction: where each missile leaves and how its aim point is shifted.
constexpr std::array<std::array<Offset, 8>, 2> kTubeLaunch = {{
    {{{4, -5}, {11, -2}, {25, 6}, {18, 14}, {10, 16}, {1, 15}, {-8, 8}, {-1, -2}}},
    {{{14, -5}, {21, 2}, {25, 13}, {12, 18}, {-1, 16}, {-6, 9}, {-8, 1}, {2, -8}}},
}};
// The rows mirror each other: in a given direction the second missile's shift is the negative of
// the first's. In DOS direction 1 they are (-3, -3) and (3, 3), so the pair straddles the aim
// point.
constexpr std::array<std::array<Offset, 8>, 2> kTubeAim = {{
    {{{-3, 0}, {-3, -3}, {0, -3}, {3, -3}, {3, 0}, {3, 3}, {0, 3}, {-3, 3}}},
    {{{3, 0}, {3, 3}, {0, 3}, {-3, 3}, {-3, 0}, {-3, -3}, {0, -3}, {3, -3}}},
}};

// The point and its eight neighbours, row by row.
constexpr std::array<Offset, 9> kNeighbourhood = {
    {{-16, -16}, {0, -16}, {16, -16}, {-16, 0}, {0, 0}, {16, 0}, {-16, 16}, {0, 16}, {16, 16}}};

constexpr int kSampleRate = 11025;
constexpr std::uint8_t kGatling = 1;
constexpr std::uint8_t kMissileGun = 3;

void play_near(World& world, const char* sample, int volume, std::int32_t x, std::int32_t y) {
  if (in_sound_viewport(world.registry, x, y)) simulation_sounds().play_dos_sample(sample, volume, kSampleRate);
}

// The gun turns one step toward its sweep direction on odd passes; facing it, it waits 7 passes
// per look and now and then picks a new sweep direction.
void idle_sweep(World& world, Entity gun, DosGunState& s) {
  Registry& r = world.registry;
  Heading* heading = r.try_get<Heading>(gun);
  if (heading == nullptr) return;
  const std::uint8_t h = heading->direction;
  // Sweep directions use the DOS numbering, two steps ahead of Heading: heading 7 is DOS direction
  // 1. The sweep step is a byte, so a step of -1 is stored as 255 and the mask still turns heading
  // 0 to 7.
  if (((h + 2) & 7) != s.sweep_direction) {
    if ((world.dos_pass & 1) != 0) heading->direction = static_cast<std::uint8_t>((h + s.sweep_step) & 7);
    return;
  }
  // The signed test makes a counter that starts at 0 expire at once (255 reads as -1) instead of
  // running through the whole byte. Returning here also leaves the spare draw at the end untaken.
  if (static_cast<std::int8_t>(--s.turn_delay) > 0) return;
  s.turn_delay = 7;
  // This counter has to fall below zero, so after a reset to 7 it expires on the eighth look: at 7
  // passes per look, 56 passes between picks.
  if (static_cast<std::int8_t>(--s.search_delay) < 0) {
    s.search_delay = 7;
    if ((dos_rng_next(world, kSweepLookSite) & 0x7F) <= s.intelligence) {
      bool picked = false;
      // The turn draw is made only when the skill draw exceeds the tier's intelligence, so the
      // order of these tests decides how many numbers are drawn. A higher intelligence makes a
      // random direction rarer.
      if ((dos_rng_next(world, kSweepSkillSite) & 0x7F) > get_vehicle_tier(r, gun).intelligence &&
          (dos_rng_next(world, kSweepTurnSite) & 1) != 0) {
        s.sweep_direction = static_cast<std::uint8_t>(dos_rng_next(world, kSweepDirectionSite) & 7);
        picked = true;
      }
      // Without a random pick the new direction lies three steps behind the current one: heading 0
      // faces DOS direction 2 and gets 7. The step drawn next is -1 or 1, so the gun arrives after
      // three turns or goes the long way round in five.
      if (!picked) s.sweep_direction = static_cast<std::uint8_t>((h + 7) & 7);
      s.sweep_step = static_cast<std::uint8_t>((dos_rng_next(world, kSweepStepSite) & 2) - 1);
    }
  }
  (void)dos_rng_next(world, kSweepSpareSite);
}

bool aimable(const World& world, const Registry& r, Entity gun, std::int32_t x, std::int32_t y, std::uint8_t margin) {
  return x >= 0 && y >= 0 && ground_tile_at(world, x, y) && in_weapon_range(r, gun, x, y, margin);
}

}  // namespace

// Works from the stored target but may return another member of its group; the stored target
// itself stays as it was. Each null result comes after the active, held and engaged marks are
// cleared, so engaged is read beforehand.
Entity turret_robot_target(World& world, Entity gun) {
  Registry& r = world.registry;
  CombatTarget& t = r.get<CombatTarget>(gun);
  DosGunState& s = r.get<DosGunState>(gun);
  const Entity n = t.target;
  bool out_of_sight = false;
  if (r.valid(n) && r.all_of<Transform>(n)) {
    const Entity q = nearest_target_group_member(r, gun, n);
    if (q != kNullEntity && is_hostile_target(r, gun, q)) {
      if (r.all_of<Robot>(q)) {
        // The squad takes the gun as its target before the sight test, so it does so even when the
        // gun then finds no line of sight.
        const Entity leader = group_leader_or_self(r, q);
        if (!r.all_of<Dying>(leader)) get_or_add<SquadCombat>(r, leader).target = gun;
      }
      if (line_of_sight(world, gun, q)) return q;
      out_of_sight = true;
    }
  }
  const std::uint8_t retaliation = t.engaged;
  t.active = 0;
  t.held = 0;
  t.engaged = 0;
  const DosTurretRobotTarget* blast = r.try_get<DosTurretRobotTarget>(gun);
  // A target out of sight, or one the blast record names, ends the call without experience or a
  // sweep. The ready state is then reset only for a gun that was engaged.
  if (out_of_sight || (blast != nullptr && blast->target == n)) {
    if (retaliation != 0) s.ready = 0;
    return kNullEntity;
  }
  gain_group_experience(world, gun);
  s.ready = 0;
  idle_sweep(world, gun, s);
  return kNullEntity;
}

bool target_in_turret_range(const Registry& registry, Entity gun, Entity target) {
  const Combat* c = registry.try_get<Combat>(gun);
  const Transform* g = registry.try_get<Transform>(gun);
  const Transform* n = registry.try_get<Transform>(target);
  if (c == nullptr || g == nullptr || n == nullptr) return false;
  // Range 100 gives 96 + 8 = 104, and a distance of exactly 104 still counts. The differences wrap
  // at 16 bits, but their squares are summed in 64 bits and cannot overflow.
  const std::int64_t reach = (static_cast<std::int32_t>(c->range) & ~7) + 8;
  const std::int32_t extra = registry.any_of<Vehicle, Cannon>(target) ? 0 : 4;
  const std::int64_t dx = static_cast<std::int16_t>(g->x - n->x + extra);
  const std::int64_t dy = static_cast<std::int16_t>(g->y - n->y);
  return dx * dx + dy * dy <= reach * reach;
}

GunAttackPoint gun_attack_point(World& world, Entity gun, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  // Out of range leaves the order and the marks alone, so the same order can be tried again on a
  // later call.
  if (!in_weapon_range(r, gun, x, y, 0)) return {false, false, x, y};
  CombatTarget& t = r.get<CombatTarget>(gun);
  DosGunState& s = r.get<DosGunState>(gun);
  t.held = 1;
  const auto aim_at = [&](std::int32_t ax, std::int32_t ay) {
    s.ready = 0;
    return GunAttackPoint{false, true, ax, ay};
  };
  const auto drop = [&] {
    if (t.engaged == 1) s.ready = 0;
    t.held = 0;
    t.engaged = 0;
    t.active = 0;
    r.remove<DosAttackPoint>(gun);
    return GunAttackPoint{true, false, x, y};
  };
  if (bridge_target_at(r, x, y)) return drop();
  // A bridge point is accepted without the ground tile test that the points below must pass.
  if (bridge_at(r, x, y)) return aim_at(x, y);
  if (!is_native_mode(world) && aimable(world, r, gun, x, y, 0)) return aim_at(x, y);
  // The draw comes before the second mode test, so native mode also uses up a number although it
  // then drops the order.
  const std::uint16_t pick = dos_rng_next(world, kAttackPointPickSite);
  if (is_native_mode(world)) return drop();
  // A 16-bit draw divided by 7282 gives 0..8, which keeps the index inside the nine offsets: 65535
  // gives 8, and 30000 gives 4, the point itself.
  const Offset o = kNeighbourhood[pick / 7282];
  if (aimable(world, r, gun, x + o.dx, y + o.dy, 0)) return aim_at(x + o.dx, y + o.dy);
  // When the drawn point fails, the nine are tried row by row without another draw and the first
  // that passes is taken.
  for (std::size_t i = 0; i < kNeighbourhood.size(); ++i) {
    const Offset c = kNeighbourhood[i];
    if (aimable(world, r, gun, x + c.dx, y + c.dy, i == 4 ? 0 : 1)) return aim_at(x + c.dx, y + c.dy);
  }
  return drop();
}

GunAim aim_offset(World& world, Entity gun, std::uint16_t from_x, std::uint16_t from_y, std::uint16_t to_x,
                  std::uint16_t to_y) {
  Registry& r = world.registry;
  const CombatTarget* t = r.try_get<CombatTarget>(gun);
  const bool plain = t != nullptr && (t->engaged & 1) != 0;
  const SpreadPoint p = spread_aim(world, effective_accuracy(r, gun, plain), from_x, from_y, to_x, to_y);
  return {static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y)};
}

void fire_cannon(World& world, Entity gun, std::int32_t muzzle_x, std::int32_t muzzle_y, std::int32_t aim_x,
                 std::int32_t aim_y) {
  Registry& r = world.registry;
  Combat* combat = r.try_get<Combat>(gun);
  const Cannon* cannon = std::as_const(r).try_get<Cannon>(gun);
  if (combat == nullptr || cannon == nullptr) return;
  const std::int32_t p0 = shot_pixels_per_pass(combat->shot_speed);
  if (p0 < 1 || (aim_x == muzzle_x && aim_y == muzzle_y)) return;
  const std::int32_t p = std::min(p0, 255);
  const std::int32_t range = static_cast<std::int32_t>(combat->range);
  if (cannon->kind == kGatling) {
    // The burst is heard where the gun stands, the other shots where they leave.
    if (const Transform* at = std::as_const(r).try_get<Transform>(gun)) play_near(world, "GATTGUN", 127, at->x, at->y);
    engage_actor_at_aim(world, gun, aim_x, aim_y);
    // The shot's reach is cut to whole 8-pixel steps: range 100 becomes 96.
    spawn_straight_shot(world, gun, StraightShot{0, p, static_cast<float>(8 * (range / 8))}, muzzle_x, muzzle_y, aim_x,
                        aim_y);
    // Spawning a shot may move the Combat storage, so the pointer is fetched again before it is
    // written through.
    combat = &r.get<Combat>(gun);
    combat->firing = 1;
    if (Animation* a = r.try_get<Animation>(gun)) {
      a->sequence = 2;
      a->frame = 1;
      a->timer = 0.0f;
    }
    return;
  }
  ArcingShell shell;
  shell.damage = combat->damage;
  shell.speed = static_cast<float>(p) * 17.5f;
  shell.step = p;
  shell.range_class = (range >> 3) & 0xFF;
  shell.launch_height = entity_map_cell(world, gun) & 0xFF;
  if (cannon->kind == kMissileGun) {
    const Transform* where = std::as_const(r).try_get<Transform>(gun);
    const Heading* h = r.try_get<Heading>(gun);
    if (where == nullptr) return;
    const Transform at = *where;  // the missiles' Transforms may move the storage
    // Turns the heading into a column of the tube tables: heading 7 gives 1, and a gun without a
    // heading uses 2.
    const std::size_t d = (h != nullptr ? h->direction + 2u : 2u) & 7u;
    shell.kind = 5;
    shell.flat = true;
    bool launched = false;
    for (std::size_t k = 0; k < 2; ++k) {
      const std::int32_t lx = at.x + kTubeLaunch[k][d].dx;
      const std::int32_t ly = at.y + kTubeLaunch[k][d].dy;
      const std::int32_t ax = aim_x + kTubeAim[k][d].dx;
      const std::int32_t ay = aim_y + kTubeAim[k][d].dy;
      if (ax == lx && ay == ly) continue;
      // The dodge comes before the distance test, so the reaction happens even when this missile
      // is then skipped. Each tube is tested by itself, and one launch is enough to mark the gun
      // as firing.
      dodge_incoming_shell(world, gun, ax, ay);
      if (major_delta(lx, ly, ax, ay) == 0) continue;
      spawn_arcing_shell(world, gun, shell, lx, ly, ax, ay);
      launched = true;
      play_near(world, "MOBIMIS2", 127, lx, ly);
    }
    if (launched) r.get<Combat>(gun).firing = 1;
    return;
  }
  dodge_incoming_shell(world, gun, aim_x, aim_y);
  play_near(world, "LTGUN", 100, muzzle_x, muzzle_y);
  if (major_delta(muzzle_x, muzzle_y, aim_x, aim_y) == 0) return;
  shell.kind = 1;
  spawn_arcing_shell(world, gun, shell, muzzle_x, muzzle_y, aim_x, aim_y);
  r.get<Combat>(gun).firing = 1;
  if (Animation* a = r.try_get<Animation>(gun)) {
    a->sequence = 2;
    a->frame = 0;
    a->timer = 0.0f;
  }
}

std::uint8_t fire_cooldown_ticks(Registry& registry, Entity entity) {
  const std::int32_t rate = get_vehicle_tier(registry, entity).fire_rate;
  const float divisor = std::max(sim_settings().combat.fire_rate_scale, 0.01f);
  // Fire rate 70 at scale 0.5 gives 30 / 0.5 = 60 passes. A rate above 100 would give a negative
  // pause and is held at 0.
  const float c = std::round(static_cast<float>(100 - rate) / divisor);
  return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f));
}

}  // namespace vorn
