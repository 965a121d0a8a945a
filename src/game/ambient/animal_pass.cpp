/*
 * Moves and draws the ambient animals, one step per pass. Each living animal is in one of three
 * states: standing until its dwell runs out, looking around, or walking to a point near its home;
 * looking and walking both end in a new dwell. The fine position holds the fractional movement and
 * is written to the Transform as whole pixels. An animal found under a vehicle is marked squashed,
 * and from then on the pass only sets its squashed sprite. Random draws share one state in the
 * World, so their number and order affect the later ones.
 */
#include "game/ambient/animal_pass.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/config/settings.hpp"
#include "core/config/settings_decor.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr int kSpeciesCount = 4;
constexpr std::int32_t kWalkBase[kSpeciesCount] = {1889, 2558, 1939, 2508};
// The -1 marks the species without look sprites; can_look must agree with it.
constexpr std::int32_t kLookBase[kSpeciesCount] = {1921, 2590, -1, 2540};
constexpr int kRoamTries = 8;
constexpr float kLookChance = 0.2f;

bool can_look(int species) { return species == 0 || species == 1 || species == 3; }

// Walking takes 8 directions of 4 frames, 32 sprites, and looking 4 directions of 4, another 16.
// The squashed sprite follows them: 1889 + 48 = 1937 for species 0, but 1939 + 32 = 1971 for
// species 2, which has no look sprites.
std::int32_t squashed_sprite(int species) { return kWalkBase[species] + (species == 2 ? 32 : 48); }

// The tile under a point, truncated toward zero; true when the animal may stand there.
bool open_tile(const World& world, float x, float y, std::int32_t& tx, std::int32_t& ty) {
  // Adding 8 tests the middle of the 16-pixel sprite: x = 20 gives 28 / 16, tile 1.
  tx = static_cast<std::int32_t>(std::trunc((x + 8.0f) / 16.0f));
  ty = static_cast<std::int32_t>(std::trunc((y + 8.0f) / 16.0f));
  const NavGrid& grid = world.nav_grid;
  return grid.inside(tx, ty) && grid.cost_at(tx, ty) != kNavBlocked;
}

float draw_dwell(World& world) {
  return sim_settings().ambient.idle_min + sim_settings().ambient.idle_range * animal_random(world);
}

bool under_a_vehicle(Registry& r, const Transform& at) {
  for (const Entity v : r.view<Vehicle, Transform>(exclude<Dying>)) {
    const Transform& t = r.get<Transform>(v);
    // The bounds are inclusive: an animal at x = 100 is hit by vehicle positions from 92 to 116,
    // given a matching y.
    if (at.x - 8 <= t.x && t.x <= at.x + 16 && at.y - 8 <= t.y && t.y <= at.y + 16) return true;
  }
  return false;
}

void step_look(World& world, Animal& a, float dt) {
  a.timer += dt;
  if (a.timer < sim_settings().ambient.look_frame) return;
  // Subtracting the frame time instead of zeroing the timer carries the surplus into the next
  // frame. Frames 0 to 3 each get a turn before the look ends.
  a.timer -= sim_settings().ambient.look_frame;
  if (a.frame < 3) {
    ++a.frame;
    return;
  }
  a.looking_or_resting = 0;
  a.frame = 0;
  a.dwell = draw_dwell(world);
}

void step_walk(World& world, Animal& a, FineLocation& p, Heading& heading, float dt) {
  const float tx = a.pos_x;
  const float ty = a.pos_y;
  const float dx = tx - p.x;
  const float dy = ty - p.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float step = sim_settings().ambient.animal_speed * dt;
  // Snapping to the target avoids stepping past it, and the 0.5 bound keeps the division by d
  // below away from zero.
  if (d <= step || d < 0.5f) {
    p = FineLocation{tx, ty};
    a.walking_or_idle = 0;
    a.dwell = draw_dwell(world);
    return;
  }
  const float nx = p.x + dx / d * step;
  const float ny = p.y + dy / d * step;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  if (open_tile(world, nx, ny, cx, cy)) {
    p = FineLocation{nx, ny};
  } else {
    // A blocked step leaves the animal where it was and gives up the target; heading and walk
    // frame are still updated below.
    a.walking_or_idle = 0;
    a.dwell = sim_settings().ambient.idle_coll;
  }
  float angle = std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float>;
  if (angle < 0.0f) angle += 360.0f;
  // Rounds to the nearest of eight directions. The mask wraps the top end: 350 degrees gives 7.78,
  // rounded to 8, which becomes 0.
  heading.direction = static_cast<std::uint8_t>(static_cast<std::int32_t>(std::round(angle / 45.0f)) & 7);
  a.timer += dt;
  if (a.timer >= sim_settings().ambient.walk_frame) {
    a.timer -= sim_settings().ambient.walk_frame;
    a.frame = static_cast<std::uint8_t>((a.frame + 1) & 3);
  }
}

void pick_roaming_point(World& world, Animal& a) {
  for (int i = 0; i < kRoamTries; ++i) {
    const float r1 = animal_random(world);
    const float r2 = animal_random(world);
    const float theta = r1 * 2.0f * std::numbers::pi_v<float>;
    // The target lies at least 16 pixels from home, before it is snapped to its tile's corner.
    const float rho = sim_settings().ambient.roam_px * r2 + 16.0f;
    const float cx = static_cast<float>(a.home_x) + std::cos(theta) * rho;
    const float cy = static_cast<float>(a.home_y) + std::sin(theta) * rho;
    std::int32_t tx = 0;
    std::int32_t ty = 0;
    // Only the target tile is tested here; an obstacle on the way is found by step_walk.
    if (!open_tile(world, cx, cy, tx, ty)) continue;
    a.pos_x = static_cast<float>(tx * 16);
    a.pos_y = static_cast<float>(ty * 16);
    a.walking_or_idle = 1;
    a.frame = 0;
    a.timer = 0.0f;
    return;
  }
  // After eight misses the animal keeps standing, and this dwell delays the next attempt.
  a.dwell = sim_settings().ambient.idle_retry;
}

void step_stand(World& world, Animal& a, float dt) {
  a.dwell -= dt;
  if (a.dwell > 0.0f) return;
  // The number is drawn only for a species that can look, so species 2 goes straight to the
  // roaming draws.
  if (can_look(a.type) && animal_random(world) < kLookChance) {
    a.looking_or_resting = 1;
    a.frame = 0;
    a.timer = 0.0f;
    return;
  }
  pick_roaming_point(world, a);
}

void show(DSprites* bank, const Animal& a, const Heading& heading, Sprite& sprite) {
  sprite.z = 8;
  if (a.type >= kSpeciesCount || bank == nullptr) return;
  const FacingPair& facing = cfg::facing.animal;
  const int f = facing.cw ? heading.direction + facing.offset : facing.offset - heading.direction;
  const std::int32_t frame = a.frame & 3;
  // Look sprites exist for every second direction, so f & 6 merges pairs. For species 0 with f = 5
  // and frame 2, looking gives 1921 + 8 + 2 = 1931 and walking 1889 + 20 + 2 = 1911. The masks
  // also wrap a negative f: -1 becomes 7.
  const std::int32_t id = a.looking_or_resting != 0 && kLookBase[a.type] >= 0 ? kLookBase[a.type] + ((f & 6) << 1) + frame
                                                                               : kWalkBase[a.type] + ((f & 7) << 2) + frame;
  sprite.texture = bank->texture(id, 0);
  sprite.data_a = 0;
  sprite.data_b = 0;
}

void show_squashed(DSprites* bank, const Animal& a, Sprite& sprite) {
  if (bank != nullptr && a.type < kSpeciesCount) sprite.texture = bank->texture(squashed_sprite(a.type), 0);
}

}  // namespace

float animal_random(World& world) {
  world.animal_lcg = world.animal_lcg * 1664525u + 1013904223u;
  // Dividing by 2^24 - 1 lets the result reach exactly 1 as well as 0.
  return static_cast<float>(world.animal_lcg >> 8) / 16777215.0f;
}

void run_animal_pass(World& world, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  if (!is_native_mode(world)) return;
  Registry& r = world.registry;
  DSprites* bank = native_sprite_bank();
  for (const Entity e : r.view<Animal, FineLocation, Transform, Heading, Sprite>()) {
    Animal& a = r.get<Animal>(e);
    Sprite& sprite = r.get<Sprite>(e);
    if ((a.state & 1) != 0) {
      show_squashed(bank, a, sprite);
      continue;
    }
    Transform& at = r.get<Transform>(e);
    // Tested before the animal moves, against the position written by the previous pass.
    if (under_a_vehicle(r, at)) {
      a.state = 1;
      a.walking_or_idle = 0;
      a.looking_or_resting = 0;
      show_squashed(bank, a, sprite);
      continue;
    }
    FineLocation& p = r.get<FineLocation>(e);
    Heading& heading = r.get<Heading>(e);
    if (a.looking_or_resting != 0) {
      step_look(world, a, dt);
    } else if (a.walking_or_idle != 0) {
      step_walk(world, a, p, heading, dt);
    } else {
      step_stand(world, a, dt);
    }
    at = Transform{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
    show(bank, a, heading, sprite);
  }
}

}  // namespace vorn
