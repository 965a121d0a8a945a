#include "game/effects/effect_services.hpp"

#include <algorithm>
#include <cstdint>

#include "core/config/death_config.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "ecs/registry.hpp"
#include "dos/tables/fx_list.hpp"
#include "game/effects/sound_requests.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

bool fits_i32(std::int64_t v) { return v > INT32_MIN && v <= INT32_MAX; }

}  // namespace

ScreenPoint dos_fx_project(const BlastBody& body) {
  // The original's fixed-point camera: 493/1024 and -898/1024 are its cosine and sine.
  const std::int32_t b = body.y - 471;
  const std::int32_t c = body.z + 256;
  const std::int32_t depth = ((493 * c) >> 10) + ((-898 * b) >> 10);
  const std::int32_t lateral = ((493 * b) >> 10) - ((-898 * c) >> 10);
  const std::int32_t d = (depth == 0 || depth == 1) ? 1 : depth;
  const std::int64_t nx = 256 * static_cast<std::int64_t>(body.x) - 256;
  const std::int64_t ny = 256 * static_cast<std::int64_t>(lateral);
  std::int64_t sx;
  std::int64_t sy;
  // Every particle is projected on every pass, and integer division is the slowest step of it. While
  // the numerators fit in 31 bits (always, for particles on a map) a double division truncates to the
  // very same quotient: an exact quotient is computed exactly, and an inexact one lies at least 1/|d|
  // from the next integer while the rounding error stays below 2^-22/|d|.
  if (fits_i32(nx) && fits_i32(ny)) {
    const double dd = d;
    sx = static_cast<std::int64_t>(static_cast<double>(nx) / dd);
    sy = static_cast<std::int64_t>(static_cast<double>(ny) / dd);
  } else {
    sx = nx / d;
    sy = ny / d;
  }
  return {static_cast<std::int32_t>(body.base_x + 160 + sx), static_cast<std::int32_t>(body.base_y + 100 + sy)};
}

bool in_sound_viewport(const Registry& registry, std::int32_t x, std::int32_t y) {
  const UnitSpeechViewport* view = registry.ctx().find<UnitSpeechViewport>();
  if (view == nullptr) return false;
  const std::int64_t dx = static_cast<std::int64_t>(x) - view->x;
  const std::int64_t dy = static_cast<std::int64_t>(y) - view->y;
  return dx >= -48 && dx <= static_cast<std::int64_t>(view->w) + 32 && dy >= -48 &&
         dy <= static_cast<std::int64_t>(view->h) + 32;
}

bool claim_dos_sound_gate(World& world, int gate, bool claim) {
  if (is_native_mode(world)) return true;
  if (gate < 0 || gate > 1) return false;
  DosSoundGates& gates = world.registry.ctx().emplace<DosSoundGates>();
  const bool open = gates.gates[gate] == 0;
  if (claim && open) gates.gates[gate] = 1;
  return open;
}

void play_dos_fx_sound(Registry& registry, int index) {
  const DosFxList* list = registry.ctx().find<DosFxList>();
  if (list == nullptr || index < 0 || index >= static_cast<int>(list->entries.size())) return;
  const DosFxEntry& entry = list->entries[static_cast<std::size_t>(index)];
  if (entry.name.empty()) return;
  simulation_sounds().play_dos_sample(entry.name, entry.volume, entry.rate);
}

std::size_t particle_cap(const World& world) {
  const std::int64_t detail = world.fx_detail;
  return static_cast<std::size_t>(std::max<std::int64_t>(500 * (detail + 1), 0));
}

std::size_t live_particle_count(const Registry& registry) {
  const Storage<BlastBody>* s = registry.find_storage<BlastBody>();
  return s == nullptr ? 0 : s->size();
}

bool particle_room(const World& world) {
  return (world.particles_blocked & 1) == 0 && live_particle_count(world.registry) < particle_cap(world);
}

Entity spawn_blast_body(Registry& registry, const BlastBody& body, int colour_set) {
  const Entity e = registry.create();
  registry.emplace<BlastBody>(e, body);
  const ScreenPoint p = dos_fx_project(body);
  registry.emplace<Transform>(e, Transform{p.x, p.y});
  Sprite sprite;
  // A sprite base of -1 has no picture: the caller may give it one of its own.
  if (body.sprite_base >= 0) {
    sprite.texture = native_sprite_texture(SpriteChoice{body.sprite_base + body.frame, colour_set & 3, false});
  }
  sprite.z = cfg::death.z_debris;
  registry.emplace<Sprite>(e, sprite);
  return e;
}

}  // namespace vorn
