/*
 * Small shared helpers for effects: whether a sound lies near the view, whether its gate is open,
 * and whether there is room for another particle. Their state lives in the World and its registry
 * context. spawn_blast_body does not test the limit itself, so callers that must respect it ask
 * particle_room first.
 */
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
bool in_sound_viewport(const Registry& registry, std::int32_t x, std::int32_t y) {
  const UnitSpeechViewport* view = registry.ctx().find<UnitSpeechViewport>();
  if (view == nullptr) return false;
  // Widened to 64 bits so that distant coordinates cannot overflow. With a view 640 wide, dx is
  // accepted from -48 to 672, both included.
  const std::int64_t dx = static_cast<std::int64_t>(x) - view->x;
  const std::int64_t dy = static_cast<std::int64_t>(y) - view->y;
  return dx >= -48 && dx <= static_cast<std::int64_t>(view->w) + 32 && dy >= -48 &&
         dy <= static_cast<std::int64_t>(view->h) + 32;
}

// With claim false the gate is only looked at; with claim true an open gate closes behind the
// caller. Native mode bypasses the gates.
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
  // Detail 0 allows 500 particles and detail 2 allows 1500. Clamping at 0 comes before the cast,
  // which would turn a negative limit into a huge one.
  return static_cast<std::size_t>(std::max<std::int64_t>(500 * (detail + 1), 0));
}

std::size_t live_particle_count(const Registry& registry) {
  const Storage<BlastBody>* s = registry.find_storage<BlastBody>();
  return s == nullptr ? 0 : s->size();
}

bool particle_room(const World& world) {
  // Only the lowest bit of particles_blocked stops new particles.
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
    // The mask keeps the colour set within 0..3, so 5 becomes 1.
    sprite.texture = native_sprite_texture(SpriteChoice{body.sprite_base + body.frame, colour_set & 3, false});
  }
  sprite.z = cfg::death.z_debris;
  registry.emplace<Sprite>(e, sprite);
  return e;
}

}  // namespace vorn
