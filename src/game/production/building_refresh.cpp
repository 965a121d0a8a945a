/*
 * Carries a settings reload, or newly composed fort textures, over to buildings already in the
 * world. The system compares two counters with the ones kept in the registry's context and returns
 * early when neither has moved. Otherwise it walks the buildings that have a sprite, renewing
 * textures and, after a reload only, scaling health from the old setting to the new. The old
 * settings live in a snapshot that is replaced last, because both the footprint warning and the
 * scaling measure against it.
 */
#include "game/production/building_refresh.hpp"

#include <algorithm>
#include <cstddef>

#include "core/config/buildings_config.hpp"
#include "core/config/config.hpp"
#include "core/log.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

void take_snapshot(BuildingRefreshState& state) {
  for (std::size_t k = 0; k < kBuildingKindCount; ++k) {
    const BuildingConfigRow& row = buildings_config.rows[k];
    state.hp[k] = row.hp;
    state.tile_w[k] = row.tile_w;
    state.tile_h[k] = row.tile_h;
  }
}

int palette_of(const Registry& r, Entity e) {
  // Teams 2 to 4 give palettes 1 to 3; team 1, neutral and ownerless entities all share palette 0.
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  const int team = owner != nullptr ? owner->team : 0;
  return team >= 2 && team <= 4 ? team - 1 : 0;
}

void refresh_sprite(DSprites& bank, Registry& r, Entity e, const Building& b, Sprite& sprite) {
  if (b.kind <= 1) {
    // Only a fort texture the bank has already composed: composing is the bank's business.
    const unsigned half = (b.kind == 0 ? 1u : 0u) | (b.state != 0 ? 2u : 0u);
    const auto it = bank.textures.find(sprite_texture_key(SpriteTextureForm::Fort, 0, half));
    if (it != bank.textures.end() && it->second != nullptr) sprite.texture = it->second;
    return;
  }
  if (b.kind > 5) return;  // bridges keep theirs
  const BuildingConfigRow& row = buildings_config.rows[b.kind];
  const std::int32_t number = b.state != 0 ? row.sprite_destroyed : row.sprite;
  if (number < 0) return;
  if (SDL_Texture* texture = bank.texture(number, palette_of(r, e))) sprite.texture = texture;
}

// New hit points after the kind's setting went from `seen` to `now`. Forts keep theirs one above
// the setting, so they are scaled without that one.
void rescale_health(Health& health, bool fort, std::int32_t seen, std::int32_t now) {
  // Example: a fort at 51 of 101, setting 100 to 200, is scaled as 50 of 100 to 100 of 200 and
  // stored as 101 of 201.
  const std::int32_t extra = fort ? 1 : 0;
  const std::int64_t old_max = fort ? std::int64_t{std::max(health.max, 1)} - 1 : health.max;
  // Scales the building's own maximum, so one that differed from the setting keeps its proportion.
  // The caller guarantees `seen` is at least 1, and adding 0.5 rounds to nearest.
  const auto scaled = static_cast<std::int64_t>(static_cast<double>(now) / static_cast<double>(static_cast<std::uint32_t>(seen)) *
                                                    static_cast<double>(old_max) +
                                                0.5);
  const std::int64_t new_max = std::max<std::int64_t>(scaled, 1);
  health.max = static_cast<std::int32_t>(std::min<std::int64_t>(new_max + extra, INT32_MAX));
  // A building without hit points gets the new maximum but is not revived.
  if (health.current < 1) return;
  const std::int64_t old_current = fort ? std::int64_t{std::max(health.current, 1)} - 1 : health.current;
  const double ratio = old_max < 1 ? 1.0 : static_cast<double>(old_current) / static_cast<double>(old_max);
  std::int64_t current = static_cast<std::int64_t>(ratio * static_cast<double>(new_max) + 0.5);
  current = std::min(current, new_max);
  // Rounding must not kill a standing building; a fort may reach 0 here since the extra point is
  // added back below.
  current = std::max<std::int64_t>(current, fort ? 0 : 1);
  health.current = static_cast<std::int32_t>(std::min<std::int64_t>(current + extra, INT32_MAX));
}

}  // namespace

void run_building_refresh_system(World& world) {
  Registry& r = world.registry;
  BuildingRefreshState& state = r.ctx().emplace<BuildingRefreshState>();
  DSprites* bank = native_sprite_bank();
  const auto generation = static_cast<std::int32_t>(config_generation);
  const auto compositions = bank != nullptr ? static_cast<std::int32_t>(bank->fort_compositions) : 0;
  // The first run has nothing to compare with, so it only records the current state.
  if ((state.initialised & 1) == 0) {
    state.initialised = 1;
    state.generation = generation;
    state.fort_compositions = compositions;
    take_snapshot(state);
    return;
  }
  if (state.generation == generation && state.fort_compositions == compositions) return;
  const bool reloaded = state.generation != generation;
  state.generation = generation;
  state.fort_compositions = compositions;

  if (reloaded) {
    bool in_use[kBuildingKindCount] = {};
    for (const Entity e : r.view<Building>()) {
      const std::uint8_t kind = r.get<Building>(e).kind;
      if (kind < kBuildingKindCount) in_use[kind] = true;
    }
    for (std::size_t k = 0; k < kBuildingKindCount; ++k) {
      const BuildingConfigRow& row = buildings_config.rows[k];
      // A new footprint is only reported, and only for kinds present on the map.
      if (!in_use[k] || (state.tile_w[k] == row.tile_w && state.tile_h[k] == row.tile_h)) continue;
      log(kLogWarning,
          "building '{}' footprint {}x{} -> {}x{}: reload the level to apply (the nav grid still describes the old size)",
          kBuildingTitles[k], state.tile_w[k], state.tile_h[k], row.tile_w, row.tile_h);
    }
  }

  for (const Entity e : r.view<Building, Sprite>()) {
    const Building& b = r.get<Building>(e);
    if (b.kind >= kBuildingKindCount) continue;
    if (bank != nullptr) refresh_sprite(*bank, r, e, b, r.get<Sprite>(e));
    if (!reloaded) continue;
    Health* health = r.try_get<Health>(e);
    const std::int32_t seen = state.hp[b.kind];
    const std::int32_t now = buildings_config.rows[b.kind].hp;
    // Without a positive old setting there is no ratio to scale by.
    if (health == nullptr || seen < 1 || now == seen) continue;
    rescale_health(*health, b.kind <= 1, seen, now);
  }
  // Taken any earlier, old and new hit points would match and no health would be scaled.
  take_snapshot(state);
}

}  // namespace vorn
