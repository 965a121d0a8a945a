/*
 * Ages everything marked Dying and removes what has run out of time, leaving for most buildings a
 * separate ruin entity that takes over their position and sprite. The two passes meet in the
 * sprite: the ruin copies whatever the building shows at that moment, so the destroyed look has to
 * be applied before the expiry or the ruin keeps the intact picture. A running fort demolition
 * holds back both the look and the removal. Bridges are left out of both passes.
 */
#include "game/death/dying_expiry.hpp"

#include <algorithm>
#include <vector>

#include "core/config/buildings_config.hpp"
#include "core/config/death_config.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "world/components/death_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kDemolitionDone = 17;

// An entity without a FortDestruction record is never held back, so units and ordinary buildings
// depend on their timer alone.
bool demolition_running(const Registry& r, Entity e) {
  const FortDestruction* d = r.try_get<FortDestruction>(e);
  return d != nullptr && d->phase < kDemolitionDone;
}

// What is left of a factory's animation once it is destroyed: one layer in the team's palette, or
// none for a team without one.
void leave_factory_layer(FactoryAnimation& anim, std::uint8_t kind, int team) {
  anim.working_phase = 0;
  anim.smoke_shown = 0;
  // Teams 1 to 4 map to palettes 0 to 3: a kind 5 factory of team 3 keeps the single layer {3695,
  // 32, 48, 2}.
  if (team >= 1 && team <= 4) {
    anim.layer_count = 1;
    anim.layers[0] = kind == 5 ? FactoryLayer{3695, 32, 48, team - 1} : FactoryLayer{3697, 16, 64, team - 1};
  } else {
    anim.layer_count = 0;
  }
}

// Without an owner the answer is 0, which gives no leftover layer and palette 0.
int team_of(const Registry& r, Entity e) {
  const OwnerTeam* t = r.try_get<OwnerTeam>(e);
  return t != nullptr ? t->team : 0;
}

// Opens the tiles in both grids, the far edges excluded: tile_x 10 with w 3 opens columns 10, 11
// and 12. Tiles outside a grid are skipped, as their index would be wrong.
void open_footprint(World& world, const TileFootprint& f) {
  for (std::int32_t y = f.tile_y; y < f.tile_y + f.h; ++y) {
    for (std::int32_t x = f.tile_x; x < f.tile_x + f.w; ++x) {
      for (NavGrid* grid : {&world.nav_grid, &world.nav_grid_rock}) {
        if (grid->inside(x, y)) grid->cost[static_cast<std::size_t>(y) * grid->width + static_cast<std::size_t>(x)] = kNavOpen;
      }
    }
  }
}

// The ruin a building leaves: its last sprite below the units, what a crane needs to rebuild it,
// its fire and smoke and a factory's leftover layer.
void leave_ruin(Registry& r, Entity e, const Building& b) {
  // Held by value, since the ruin's own Transform is added to the same storage this one is read
  // from.
  const Transform at = r.get<Transform>(e);
  const Entity ruin = r.create();
  r.emplace<Transform>(ruin, at);
  Sprite look = r.get<Sprite>(e);
  look.z = cfg::death.z_ruin;
  r.emplace<Sprite>(ruin, look);
  const NativeBuildingRuin* rubble = r.try_get<NativeBuildingRuin>(e);
  const TileFootprint* fp = r.try_get<TileFootprint>(e);
  const Health* health = r.try_get<Health>(e);
  // Other kinds, or a building lacking one of these records, still leave a sprite but no
  // BuildingRuin.
  if (b.kind >= 2 && b.kind <= 5 && rubble != nullptr && fp != nullptr && health != nullptr) {
    BuildingRuin record;
    record.kind = b.kind;
    record.level = b.level;
    record.terrain = b.terrain;
    record.record = b.record;
    record.value = b.value;
    record.site_x = b.site_x;
    record.site_y = b.site_y;
    record.tile_x = fp->tile_x;
    record.tile_y = fp->tile_y;
    record.tile_w = fp->w;
    record.tile_h = fp->h;
    record.max_health = health->max;
    if (const DosProducer* p = r.try_get<DosProducer>(e)) {
      record.producer = 1;
      record.producer_x = p->x;
      record.producer_y = p->y;
    }
    record.rubble_x = rubble->tile_x;
    record.rubble_y = rubble->tile_y;
    record.rubble_w = rubble->width;
    record.rubble_h = rubble->height;
    record.rubble = rubble->saved;
    r.emplace<BuildingRuin>(ruin, std::move(record));
  }
  if (const BuildingDamageFx* fx = r.try_get<BuildingDamageFx>(e)) {
    BuildingDamageFx copy = *fx;
    // For kinds 0 and 1 the ruin's previous health comes from the burn record, else from one below
    // the current health but not under zero: 5 gives 4, while 0 or less gives 0.
    if (b.kind <= 1) {
      if (const FortBurnHealth* burn = r.try_get<FortBurnHealth>(e)) {
        copy.previous_health = burn->health;
      } else if (health != nullptr) {
        copy.previous_health = std::max(health->current, 1) - 1;
      }
    }
    r.emplace<BuildingDamageFx>(ruin, copy);
  }
  if (const FactoryAnimation* anim = r.try_get<FactoryAnimation>(e)) {
    FactoryAnimation copy = *anim;
    leave_factory_layer(copy, b.kind, team_of(r, e));
    r.emplace<FactoryAnimation>(ruin, copy);
  }
}

}  // namespace

void run_building_destruction_pass(World& world, float dt) {
  Registry& r = world.registry;
  Storage<Dying>* dying = r.find_storage<Dying>();
  if (dying == nullptr) return;
  std::vector<Entity> expired;
  // Only collects here, because destroying an entity would remove its element from the storage
  // being walked.
  for (std::size_t i = dying->size(); i-- > 0;) {
    const Entity e = dying->entities()[i];
    if (r.all_of<BridgeState>(e)) continue;
    Dying& d = dying->components()[i];
    // Time also runs during a demolition, so a fort whose duration has already passed goes in the
    // first pass that finds it finished.
    d.elapsed += dt;
    if (demolition_running(r, e)) continue;
    if (d.duration <= d.elapsed) expired.push_back(e);
  }
  for (const Entity e : expired) {
    if (!r.valid(e)) continue;
    if (const Building* b = r.try_get<Building>(e)) {
      const Building building = *b;
      // With a NativeBuildingRuin the grid costs are left untouched here.
      if (building.kind >= 2 && building.kind <= 5 && !r.all_of<NativeBuildingRuin>(e)) {
        if (const TileFootprint* fp = r.try_get<TileFootprint>(e)) open_footprint(world, *fp);
      }
      const Sprite* s = r.try_get<Sprite>(e);
      if (r.all_of<Transform>(e) && s != nullptr && s->texture != nullptr) leave_ruin(r, e, building);
    }
    r.destroy(e);
  }
}

void run_destroyed_sprite_pass(World& world) {
  Registry& r = world.registry;
  std::vector<Entity> dead;
  for (const Entity e : r.view<Dying, Building, Sprite>(exclude<BridgeState>)) dead.push_back(e);
  for (const Entity e : dead) building_sprite_frame(r, e);
}

void building_sprite_frame(Registry& registry, Entity entity) {
  Building* b = registry.try_get<Building>(entity);
  Sprite* sprite = registry.try_get<Sprite>(entity);
  if (b == nullptr || sprite == nullptr || b->state != 0) return;
  // Tested before the state changes, so a fort still being demolished is tried again on a later
  // call.
  if (demolition_running(registry, entity)) return;
  // From here on later calls return early, even if no destroyed texture is found below and the old
  // one stays.
  b->state = 1;
  const int team = team_of(registry, entity);
  if (FactoryAnimation* anim = registry.try_get<FactoryAnimation>(entity)) leave_factory_layer(*anim, b->kind, team);
  DSprites* bank = native_sprite_bank();
  if (bank == nullptr) return;
  SDL_Texture* texture = nullptr;
  if (b->kind <= 1) {
    texture = bank->fort_texture(b->kind == 0 ? 1 : 0, true);
  } else if (b->kind <= 7) {
    const std::int32_t id = buildings_config.rows[b->kind].sprite_destroyed;
    if (id < 0) return;
    // Team 1 and ownerless buildings share palette 0; teams 2 to 4 take 1 to 3.
    const int palette = team >= 2 && team <= 4 ? team - 1 : 0;
    texture = bank->texture(id, palette);
  }
  if (texture != nullptr) sprite->texture = texture;
}

}  // namespace vorn
