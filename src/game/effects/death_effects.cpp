/*
 * Turns the death profile rows into concrete effect numbers and creates the entities that show
 * them. A caller finds a row, resolves it against the class of the dying entity, and hands the
 * resulting groups to the spawners, which make one entity per fireball or thrown piece. In a row,
 * a negative value, and for some fields zero as well, means that the built-in choice applies. The
 * piece spawners share the World's random streams, so adding, dropping or reordering a draw
 * changes the pieces that come after it.
 */
#include "game/effects/death_effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// Has static storage because the lookups below hand it out by reference.
const DeathProfile kBuiltInProfile{};

// Zero counts as unset here, so a row cannot ask for an explicit zero in a field resolved this
// way.
template <typename T>
T positive_or(T value, T fallback) {
  return value > T{0} ? value : fallback;
}
// Zero is a real setting here and only a negative value inherits: a row with fireballs 0 gets
// none, while -1 gets the count of its class.
template <typename T>
T non_negative_or(T value, T fallback) {
  return value >= T{0} ? value : fallback;
}

// min(trunc(u x n), n - 1): a uniform value of exactly 1.0 must not pick past the end.
std::int32_t pick_index(float u, std::int32_t n) {
  // With n = 5, u = 0.5 picks 2, and u = 1.0 would give 5 but is held to 4. n must be at least 1,
  // or the result is -1.
  return std::min(static_cast<std::int32_t>(u * static_cast<float>(n)), n - 1);
}

// The configured sprite of a piece: no step for zero or one base, one step for two or more.
std::int32_t pick_configured(const std::array<std::int32_t, 4>& bases, float (*next)(World&), World& world) {
  // Unused slots are squeezed out first, so gaps do not skew the choice: {2476, -1, 2484, -1} is
  // an even pick between two. Giving a group its second base adds a draw per piece and so shifts
  // the later ones.
  std::int32_t set[4];
  std::int32_t n = 0;
  for (const std::int32_t base : bases) {
    if (base >= 0) set[n++] = base;
  }
  if (n == 0) return 0;
  if (n == 1) return set[0];
  return set[pick_index(next(world), n)];
}

// The bases are left at their defaults because the pick style chooses the sprite. The 12 frames
// match the spacing of the rubble strips in spawn_death_particles, so a start frame stays within
// its own strip.
ResolvedParticleGroup building_shower(std::int32_t count, float spd_hi, float arc_lo, float arc_hi, float life,
                                      std::int32_t pick) {
  ResolvedParticleGroup g;
  g.group.frames = 12;
  g.group.life_jitter = 0.4f;
  g.group.spin = 240.0f;
  g.group.scale = 1.0f;
  g.group.land_fx = true;
  g.group.count = count;
  g.group.spd_lo = 30.0f;
  g.group.spd_hi = spd_hi;
  g.group.arc_lo = arc_lo;
  g.group.arc_hi = arc_hi;
  g.group.life = life;
  g.pick_style = pick;
  return g;
}

// A negative count drops the whole row in favour of the built-in group; otherwise the row is taken
// as it stands, with fallbacks for frames and scatter alone. The jitter is added on top of the
// life here, so life 1.1 with jitter 1.0 gives 1.1 to 2.1, unlike the fraction used by
// spawn_death_particles. spd_hi serves as a distance, which spawn_rock_chips divides by the life.
RockChipGroup rock_group(const ParticleGroup& row, const RockChipGroup& builtin, std::int32_t frames_fallback,
                         float scatter_fallback) {
  if (row.count < 0) return builtin;
  RockChipGroup g;
  std::copy(std::begin(row.base), std::end(row.base), g.bases.begin());
  g.frames = row.frames < 1 ? frames_fallback : row.frames;
  g.land_fx = row.land_fx ? 1 : 0;
  g.count = row.count;
  g.scatter = positive_or(row.spd_hi, scatter_fallback);
  g.arc_lo = row.arc_lo;
  g.arc_hi = row.arc_hi;
  g.life_lo = row.life;
  g.life_hi = row.life + row.life_jitter;
  g.spin = row.spin;
  g.scale = row.scale;
  g.draw_order = cfg::death.z_debris;
  return g;
}

// The zero spin also means that spawn_rock_chips makes no spin draw for these groups.
RockChipGroup builtin_rock_group(std::array<std::int32_t, 4> bases, std::int32_t frames, std::int32_t count,
                                 float scatter) {
  RockChipGroup g;
  g.bases = bases;
  g.frames = frames;
  g.count = count;
  g.scatter = scatter;
  g.arc_lo = 8.0f;
  g.arc_hi = 22.0f;
  g.life_lo = 1.1f;
  g.life_hi = 2.1f;
  g.spin = 0.0f;
  g.scale = 1.0f;
  g.draw_order = cfg::death.z_debris;
  return g;
}

// What one thrown piece is made of, in the order the spawners compute it.
struct PieceFlight {
  float x, y, angle, speed, arc, life, spin;
  std::int32_t sprite, start_frame, frames;
};

// A Debris entity launched at (flight.x, flight.y) and drawn from (x, y) until the debris pass moves it.
void add_debris(Registry& r, const PieceFlight& f, float scale, std::uint8_t land_fx, std::int32_t x, std::int32_t y,
                std::int32_t draw_order) {
  Debris piece;
  piece.x = f.x;
  piece.y = f.y;
  piece.vx = std::cos(f.angle) * f.speed;
  piece.vy = std::sin(f.angle) * f.speed;
  piece.arc = f.arc;
  piece.life = f.life;
  piece.spin = f.spin;
  piece.sprite = f.sprite;
  // Both values fit a byte because the two spawners clamp the frame count to 1..255 and pick a
  // start frame below it.
  piece.frame = static_cast<std::uint8_t>(f.start_frame);
  piece.frames = static_cast<std::uint8_t>(f.frames);
  piece.scale = scale;
  piece.land_fx = land_fx;
  const Entity e = r.create();
  r.emplace<Debris>(e, piece);
  r.emplace<Transform>(e, Transform{x, y});
  Sprite sprite;
  sprite.z = draw_order;
  sprite.scale = scale;
  r.emplace<Sprite>(e, sprite);
}

}  // namespace

const DeathProfile& builtin_death_profile() { return kBuiltInProfile; }

// Each kind is checked against its own class before it is added to the offset, because the classes
// share one table and a kind past the end would pick up a row outside its class.
const DeathProfile& death_profile_of(const Registry& registry, Entity entity) {
  if (const Robot* robot = registry.try_get<Robot>(entity)) {
    return robot->kind < kRobotKindCount ? death_profiles[kDeathFirstRobot + robot->kind] : kBuiltInProfile;
  }
  if (const Vehicle* vehicle = registry.try_get<Vehicle>(entity)) {
    return vehicle->kind < kVehicleKindCount ? death_profiles[kDeathFirstVehicle + vehicle->kind] : kBuiltInProfile;
  }
  if (const Cannon* cannon = registry.try_get<Cannon>(entity)) {
    return cannon->kind < kCannonKindCount ? death_profiles[kDeathFirstCannon + cannon->kind] : kBuiltInProfile;
  }
  if (const Building* building = registry.try_get<Building>(entity)) {
    return building->kind < 8 ? death_profiles[kDeathFirstBuilding + building->kind] : kBuiltInProfile;
  }
  return kBuiltInProfile;
}

// Class flags may overlap, so the order of the tests decides: bridge span before fort, fort before
// building. A fort that is also flagged as a building gets 15 fireballs and spread 0.7 from the
// fort tests, but scale 2.0 from the building one.
DeathFxParams resolve_death_fx(const DeathProfile& p, const DeathClass& c) {
  DeathFxParams out;
  out.explosion.sprite = non_negative_or(p.explosion, 457);
  out.explosion.frames = positive_or(p.explosion_frames, 7);
  out.explosion.frame_time = positive_or(p.explosion_frame_s, sim_settings().vfx.explosion_frame);
  out.explosion.draw_order = cfg::death.z_explosion;

  out.scale = positive_or(p.explosion_scale, c.bridge_span ? 1.5f : c.building ? 2.0f : 1.0f);
  out.fireballs = non_negative_or(p.fireballs, c.bridge_span ? c.bridge_deck_tiles : c.fort ? 15 : c.building ? 3 : 0);
  out.stagger = positive_or(p.fireball_stagger, c.bridge_span ? 0.06f : 0.0f);
  out.spread = positive_or(p.fireball_spread, c.fort ? 0.7f : 0.0f);

  // Passed on unresolved, negative values included, so the caller has to interpret them.
  out.wreck_sprite = p.wreck;
  out.wreck_linger = positive_or(p.wreck_linger, sim_settings().vfx.wreck_linger_s);

  // The class default, used only if the row has no positive duration. A wreck lasts for its linger
  // time, a robot for its death frames, and anything else for one run of the explosion: 7 frames
  // of 0.13 s make 0.91 s.
  float duration = 0.0f;
  if (c.building) {
    duration = 2.0f;
  } else if (c.robot) {
    duration = positive_or(c.robot_death_frame_time, sim_settings().unit.robot_die_frame) *
               static_cast<float>(c.robot_death_frames);
  } else if (c.has_wreck_texture) {
    duration = out.wreck_linger;
  } else {
    duration = out.explosion.frame_time * static_cast<float>(out.explosion.frames);
  }
  out.duration = positive_or(p.duration, duration);

  // A count of 0 is a setting of its own: it throws nothing and also keeps the class shower from
  // being used.
  if (p.debris.count >= 0) {
    out.debris.group = p.debris;
    out.debris.pick_style = kPickConfigured;
  } else if (c.bridge_span) {
    out.debris = building_shower(10, 95.0f, 2.0f, 5.0f, 1.7f, kPickBuildingRubble);
  } else if (c.fort) {
    out.debris = building_shower(18, 100.0f, 3.0f, 6.0f, 2.4f, kPickFortRubble);
  } else if (c.building) {
    out.debris = building_shower(7, 85.0f, 2.0f, 5.0f, 1.7f, kPickBuildingRubble);
  } else {
    out.debris.group = ParticleGroup{};
    out.debris.pick_style = kPickConfigured;
  }
  out.debris.draw_order = cfg::death.z_debris;

  // Sparks have no class default; without a configured row the group keeps its default values.
  out.sparks.group = p.sparks.count >= 0 ? p.sparks : ParticleGroup{};
  out.sparks.pick_style = kPickConfigured;
  out.sparks.draw_order = cfg::death.z_debris;

  // Other classes keep the defaults of DeathFxParams, with turret_sprite at -1.
  if (c.vehicle || c.gun) {
    out.turret_sprite = p.turret;
    out.turret_life = positive_or(p.turret_life, c.vehicle ? 3.0f : 5.0f);
    out.turret_arc = non_negative_or(p.turret_arc, 6.0f);
    out.turret_spin = non_negative_or(p.turret_spin, 320.0f);
    out.turret_dist_lo = non_negative_or(p.turret_dist_lo, 40);
    out.turret_dist_hi = non_negative_or(p.turret_dist_hi, 120);
    out.turret_damage = non_negative_or(p.turret_damage, 40);
  }
  out.sound_pool = p.sfx;
  return out;
}

// The rock row reuses fields under other meanings: sparks describe the chunks, the turret fields
// the boulder, the wreck the rubble, and fireball_spread the jitter of the start delay.
RockShatterParams resolve_rock_shatter_fx() {
  const DeathProfile& r = death_profiles[kDeathRock];
  RockShatterParams out;
  out.fireball.sprite = non_negative_or(r.explosion, 457);
  out.fireball.frames = positive_or(r.explosion_frames, 7);
  out.fireball.frame_time = positive_or(r.explosion_frame_s, sim_settings().vfx.explosion_frame);
  out.fireball.draw_order = cfg::death.z_explosion;
  out.fireball_scale = positive_or(r.explosion_scale, 1.5f);
  out.fireball_count = non_negative_or(r.fireballs, 1);
  out.fireball_stagger = r.fireball_stagger;
  out.start_delay_jitter = positive_or(r.fireball_spread, 0.25f);

  out.chips = rock_group(r.debris, builtin_rock_group({2492, -1, -1, -1}, 16, 12, 80.0f), 16, 80.0f);
  out.chunks = rock_group(r.sparks, builtin_rock_group({2476, 2484, -1, -1}, 8, 4, 40.0f), 8, 40.0f);

  RockChipGroup& b = out.boulder;
  // A turret of exactly -1 sets the boulder count to 0, though the sprite still resolves to 2452.
  // Any other negative value inherits that sprite with a count of 1.
  b = builtin_rock_group({non_negative_or(r.turret, 2452), -1, -1, -1}, 12, r.turret == -1 ? 0 : 1,
                         static_cast<float>(non_negative_or(r.turret_dist_hi, 140)));
  // Equal ends make the value fixed, yet the spawner still draws for it, so the random stream
  // advances as before.
  if (r.turret_arc >= 0.0f) b.arc_lo = b.arc_hi = r.turret_arc;
  if (r.turret_life > 0.0f) b.life_lo = b.life_hi = r.turret_life;
  b.spin = non_negative_or(r.turret_spin, 240.0f);

  out.boulder_chance = 0.5f;
  // A configured sprite has one variant, -1 means no rubble, and any other negative value takes
  // 2458 with five variants. The variant count stays 5 for -1, so test the sprite first.
  out.rubble_sprite = r.wreck >= 0 ? r.wreck : r.wreck == -1 ? -1 : 2458;
  out.rubble_variants = r.wreck >= 0 ? 1 : 5;
  out.rubble_draw_order = 6;
  out.sound_pool = r.sfx;
  return out;
}

Entity spawn_death_fireball(Registry& registry, const DeathExplosion& explosion, std::int32_t x, std::int32_t y,
                            float start_delay, float scale) {
  const Entity e = registry.create();
  // The position is the top left corner, so the shift grows with the scale: 16 px at 1.0, 24 px at
  // 1.5 and 32 px at 2.0.
  const auto d = static_cast<std::int32_t>(scale * 16.0f);
  registry.emplace<Transform>(e, Transform{x - d, y - d});
  registry.emplace<DeathEffect>(e, DeathEffect{0.0f, explosion.frame_time, 0,
                                               static_cast<std::uint8_t>(explosion.frames), start_delay, scale});
  registry.emplace<DeathFxSprite>(e, DeathFxSprite{explosion.sprite});
  Sprite sprite;
  sprite.z = explosion.draw_order;
  sprite.scale = scale;
  registry.emplace<Sprite>(e, sprite);
  return e;
}

void spawn_death_particles(World& world, const ResolvedParticleGroup& resolved, std::int32_t x, std::int32_t y) {
  const ParticleGroup& g = resolved.group;
  if (g.count < 1) return;
  const std::int32_t frames = std::clamp(g.frames, 1, 255);  // a strip's length and frame are bytes
  std::array<std::int32_t, 4> bases;
  std::copy(std::begin(g.base), std::end(g.base), bases.begin());
  constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
  // The draws of a piece run in the order angle, speed, sprite, arc, life, spin, start frame. The
  // sprite and spin draws can be absent, depending on the group.
  for (std::int32_t i = 0; i < g.count; ++i) {
    const float angle = effects_lcg_next(world) * kTurn;
    const float speed = g.spd_lo + (g.spd_hi - g.spd_lo) * effects_lcg_next(world);
    std::int32_t sprite = 0;
    if (resolved.pick_style == kPickFortRubble) {
      // Five strips of 12 frames start at 1479, 1491, 1503, 1515 and 1527; a draw of 0.5 picks
      // 1503.
      sprite = 1479 + pick_index(effects_lcg_next(world), 5) * 12;
    } else if (resolved.pick_style == kPickBuildingRubble) {
      sprite = effects_lcg_next(world) < 0.5f ? 1121 : 1133;
    } else {
      sprite = pick_configured(bases, &effects_lcg_next, world);
    }
    const float arc = g.arc_lo + (g.arc_hi - g.arc_lo) * effects_lcg_next(world);
    // The jitter is a fraction centred on the life: 0.4 gives a factor from 0.8 to 1.2, so a life
    // of 1.7 becomes 1.36 to 2.04 before the global scale.
    const float life = sim_settings().vfx.debris_life_scale * g.life *
                       (1.0f - g.life_jitter / 2.0f + g.life_jitter * effects_lcg_next(world));
    // The spin is spread over both directions, so 240 gives -240 to 240. A zero spin skips the
    // draw, so changing it to or from zero shifts the stream.
    const float spin = g.spin == 0.0f ? 0.0f : g.spin * (1.0f - 2.0f * effects_lcg_next(world));
    const std::int32_t start_frame = pick_index(effects_lcg_next(world), frames);
    const PieceFlight flight{static_cast<float>(x), static_cast<float>(y), angle, speed, arc, life, spin, sprite,
                             start_frame, frames};
    add_debris(world.registry, flight, g.scale, g.land_fx ? 1 : 0, x, y, resolved.draw_order);
  }
}

// The number of pieces comes from the argument; the group's own count is not read here, so the
// caller must pass it. The draw order differs from that of the showers, with the sprite first.
void spawn_rock_chips(World& world, const RockChipGroup& g, std::int32_t count, std::int32_t x, std::int32_t y) {
  if (count < 1) return;
  const std::int32_t frames = std::clamp(g.frames, 1, 255);
  constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t sprite = pick_configured(g.bases, &rock_chip_lcg_next, world);
    // Spreads the launch height from 16 px above y to 8 px below it: for y = 100, draws of 0, 0.5
    // and 1 give 84, 96 and 108.
    const std::int32_t launch_y = y - 16 + static_cast<std::int32_t>(rock_chip_lcg_next(world) * 24.0f);
    const float angle = rock_chip_lcg_next(world) * kTurn;
    const float life = g.life_lo + (g.life_hi - g.life_lo) * rock_chip_lcg_next(world);
    // Dividing by the life makes scatter a limit on distance rather than speed: scatter 80, a draw
    // of 0.5 and life 2 give 20 per second, or 40 over that life. The life must be above zero, and
    // it is the value before the global scale.
    const float speed = g.scatter * rock_chip_lcg_next(world) / life;
    const float arc = g.arc_lo + (g.arc_hi - g.arc_lo) * rock_chip_lcg_next(world);
    const float spin = g.spin == 0.0f ? 0.0f : g.spin * (1.0f - 2.0f * rock_chip_lcg_next(world));
    const std::int32_t start_frame = pick_index(rock_chip_lcg_next(world), frames);
    const PieceFlight flight{static_cast<float>(x), static_cast<float>(launch_y), angle, speed, arc,
                             sim_settings().vfx.debris_life_scale * life, spin, sprite, start_frame, frames};
    add_debris(world.registry, flight, g.scale, g.land_fx, x, y, g.draw_order);
  }
}

}  // namespace vorn
