/*
 * Removes rocks whose hit points have run out, opens the ground they blocked and throws the
 * debris. A rock with a DOS terrain record has rubble written into the tile and class layers, and
 * each changed cell is then carried into the DOS map and both path grids; another rock gets its
 * saved path costs back. Either way the pass ends up with a height in tiles, which shatter uses to
 * spread particles over the column. Terrain comes first, then the rock's parts, the effects and
 * last the rock entity. Many random draws are made even when their result goes unused, so their
 * order matters.
 */
#include "game/terrain/rock_destruction.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/config/death_config.hpp"
#include "core/log.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "ecs/registry.hpp"
#include "game/effects/death_effects.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/movement/tile_helpers.hpp"
#include "game/movement/tile_terrain.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The layers are 128 by 128 cells stored row by row: column 3 of row 2 is index 259.
constexpr std::int32_t kSide = 128;
constexpr std::uint8_t kColumnClass = 18;
constexpr std::uint8_t kRubbleClass = 22;

// Labels handed over with the random draws. None is 0, because Phase uses 0 to mean no first draw.
constexpr std::uint32_t kRubbleSite = 0x405FA;
constexpr std::uint32_t kBoulderSpriteSite = 0x4043C;
constexpr std::uint32_t kChunkSite = 0x4050D;
constexpr std::uint32_t kChipSite = 0x40574;
constexpr std::uint32_t kRowSite = 0x405B3;
constexpr std::uint32_t kColumnSite = 0x405C4;
constexpr std::uint32_t kScatterSite = 0x623C0;
constexpr std::uint32_t kLiftSite = 0x623D5;
constexpr std::uint32_t kSpinSite = 0x62701;

bool in_layer(std::int32_t column, std::int32_t row) { return column >= 0 && row >= 0 && column < kSide && row < kSide; }

std::size_t layer_at(std::int32_t column, std::int32_t row) { return static_cast<std::size_t>(row * kSide + column); }

// A cell off the layer reads as 0xFF, which is neither the column class nor a spill class, so
// scans and spills end at the edge. Bit 7 is masked off because it is a flag beside the class.
std::uint8_t layer_class(const DosRockTerrain& t, std::int32_t column, std::int32_t row) {
  if (!in_layer(column, row)) return 0xFF;
  const std::size_t at = layer_at(column, row);
  return at < t.class_layer.size() ? static_cast<std::uint8_t>(t.class_layer[at] & 0x7F) : 0xFF;
}

// One rubble draw: the main stream with DOS map data, the rock chip generator without it.
std::uint32_t rubble_draw(World& world) {
  if (is_native_mode(world)) return static_cast<std::uint32_t>(rock_chip_lcg_next(world) * 65535.0f);
  return dos_rng_next(world, kRubbleSite);
}

// Classes beside a column that its rubble may spill onto.
bool spill_class(std::uint8_t c) {
  switch (c) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 17: case 18: case 22: case 24: case 25:
    case 28: case 31: case 35: case 36: case 46: case 47: case 48: case 56: case 57: case 59:
      return true;
    default:
      return false;
  }
}

// Rubble on rows 0..height of one column, one draw per cell even where the cell is off the layers.
void lay_rubble(World& world, DosRockTerrain& t, std::int32_t column, std::int32_t row, std::uint8_t height) {
  for (std::int32_t r = 0; r <= height; ++r) {
    const std::uint32_t d = rubble_draw(world);
    const std::int32_t y = row + r;
    if (!in_layer(column, y)) continue;
    // Bit 15 of the tile word becomes bit 7 of the map byte. A word of 0x8012 stores tile 0x12 and
    // map byte 0x96, which is 0x80 with class 22, and the change record gets 0x112.
    const std::uint16_t graphic = t.rubble_tiles[d & 7];
    const auto map_byte = static_cast<std::uint8_t>(((graphic >> 8) & 0x80) | kRubbleClass);
    const std::size_t at = layer_at(column, y);
    if (at < t.tile_layer.size()) t.tile_layer[at] = static_cast<std::uint8_t>(graphic & 0xFF);
    if (at < t.class_layer.size()) t.class_layer[at] = map_byte;
    t.changes.push_back(DosTileChange{column, y, static_cast<std::uint16_t>((graphic & 0xFF) | ((graphic >> 15) << 8)),
                                      map_byte});
  }
}

void apply_change(World& world, const DosTileChange& change) {
  const std::int32_t x = change.column;
  const std::int32_t y = change.row;
  const std::uint8_t map_byte = change.terrain_class;
  if (!world.dos_map.empty() && x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < world.dos_map_width &&
      static_cast<std::uint32_t>(y) < world.dos_map_height) {
    const std::size_t at = static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x);
    if (at < world.dos_map.size()) write_dos_map_byte(world, at, map_byte);
  }
  // The costs are written even without a DOS map, so path finding sees the cell open in either
  // case.
  const std::int16_t cost = nav_cost_of_class(map_byte);
  write_nav_cost(world.nav_grid, x, y, cost);
  // The rock-breaking grid treats rock cells as open: its units blast their way through.
  const bool rock = is_rock_column_class(map_byte);
  write_nav_cost(world.nav_grid_rock, x, y, rock ? kNavOpen : cost);
}

// A rock without DOS data: its cells take back their saved costs unless a standing rock of the same
// column still covers them.
void reopen_plain_rock(World& world, const Rock& rock) {
  // A plain rock covers three rows from tile_y down, so row 12 is still blocked by a standing rock
  // that starts at row 10, 11 or 12.
  Registry& r = world.registry;
  for (std::int32_t i = 0; i < 3; ++i) {
    const std::int32_t x = rock.tile_x;
    const std::int32_t y = rock.tile_y + i;
    if (!world.nav_grid.inside(x, y)) continue;
    bool covered = false;
    for (const Entity other : r.view<Rock, Health>()) {
      const Rock& o = r.get<Rock>(other);
      // Rocks without hit points give no cover. That rules out the rock being removed, and also
      // others that fall in the same pass.
      if (r.get<Health>(other).current < 1 || o.tile_x != rock.tile_x) continue;
      if (o.tile_y >= y - 2 && o.tile_y <= y) {
        covered = true;
        break;
      }
    }
    if (!covered) write_nav_cost(world.nav_grid, x, y, static_cast<std::int16_t>(rock.saved_cost[i]));
  }
}

// Refreshes the class layer from the DOS map, keeping each cell's own bit 7. The bounds of both
// tables are worked out once a row, so the cells of a row are one plain loop the compiler
// vectorises (the refresh covers all 16,384 cells on every rock destruction).
void refresh_class_layer(const World& world, DosRockTerrain& t) {
  const std::int32_t w = std::min<std::int32_t>({kSide, static_cast<std::int32_t>(world.dos_map_width), world.nav_grid.width});
  const std::int32_t h =
      std::min<std::int32_t>({kSide, static_cast<std::int32_t>(world.dos_map_height), world.nav_grid.height});
  const std::size_t map_size = world.dos_map.size();
  const std::size_t layer_size = t.class_layer.size();
  const std::uint8_t* map = world.dos_map.data();
  std::uint8_t* layer = t.class_layer.data();
  for (std::int32_t y = 0; y < h; ++y) {
    const std::size_t from = static_cast<std::size_t>(y) * world.dos_map_width;
    const std::size_t at = layer_at(0, y);
    // Cells x < n have both their DOS map byte and their layer byte inside the tables.
    std::size_t n = static_cast<std::size_t>(std::max(w, 0));
    // The comparison comes before the subtraction because these sizes are unsigned and would wrap
    // to a huge count for a row past the end of the table.
    n = std::min(n, from < map_size ? map_size - from : 0);
    n = std::min(n, at < layer_size ? layer_size - at : 0);
    if (n == 0) continue;
    const std::uint8_t* src = map + from;
    std::uint8_t* dst = layer + at;
    for (std::size_t x = 0; x < n; ++x) {
      // A layer byte of 0x92 over a map byte of 0x05 becomes 0x85: the new class with the old
      // flag.
      dst[x] = static_cast<std::uint8_t>((dst[x] & 0x80) | (src[x] & 0x7F));
    }
  }
}

// The order matters. The column is measured before the refresh replaces the classes, and the
// refresh runs before rubble is laid, since the DOS map does not hold the rubble until the changes
// are applied at the end and would overwrite it.
std::int32_t break_dos_rock(World& world, DosRockTerrain& t, const Rock& rock) {
  const std::int32_t x = rock.tile_x;
  const std::int32_t y = rock.tile_y;
  std::int32_t height = 1;
  // Starts at 1 for the rock's own cell and counts the column cells directly below. Two of them
  // followed by another class give 3.
  for (std::int32_t row = y + 1; x <= 127 && row <= 127 && layer_class(t, x, row) == kColumnClass; ++row) ++height;
  refresh_class_layer(world, t);

  // The list may still hold earlier changes, so only those added from here on are applied.
  const std::size_t first_change = t.changes.size();
  const auto index = static_cast<std::uint32_t>(rock.record);
  if (index < kDosRockRecordCount && rock_record_covers(t, index, x, y)) {
    DosRockRecord& rec = t.rock_records[index];
    const std::int32_t dx = x - rec.x;
    const std::int32_t dy = y - rec.y;
    // Clears this cell's coverage bit so that the record no longer claims it. The check above
    // keeps dx and dy within 0 to 31, which makes the OR equal to a sum and the index valid.
    rec.coverage[static_cast<std::size_t>((dx | dy * 32) >> 3)] &= static_cast<std::uint8_t>(~(0x80u >> (dx & 7)));
    lay_rubble(world, t, x, y, rec.height);
    // Rubble also spills into the column to the right, provided its class accepts it and no record
    // still covers that cell. The limit of 126 keeps x + 1 on the layer.
    if (x <= 126 && y <= 127 && spill_class(layer_class(t, x + 1, y))) {
      // A damaged level may claim more records than there are: only the 20 real ones are read.
      const std::uint32_t count = std::min<std::uint32_t>(t.record_count, kDosRockRecordCount);
      bool covered = false;
      for (std::uint32_t i = 0; i < count && !covered; ++i) covered = rock_record_covers(t, i, x + 1, y);
      if (!covered) lay_rubble(world, t, x + 1, y, rec.height);
    }
  }
  paint_rock_column(t, rock.record);
  for (std::size_t i = first_change; i < t.changes.size(); ++i) apply_change(world, t.changes[i]);
  return height;
}

// One group of particles thrown by a breaking rock. A sprite_high of -1 means there is no second
// picture, lift is the base for vz, and offset shifts the start point in pixels on both axes.
struct Phase {
  std::int32_t count;
  bool enabled;
  std::uint32_t first_site;  // 0: no first draw
  std::int32_t sprite;
  std::int32_t sprite_high;
  std::int32_t frames;
  std::int32_t kind;
  std::int32_t lift;
  bool spin;
  std::int32_t offset;
};

void throw_particles(World& world, const Phase& phase, std::int32_t x, std::int32_t y, std::int32_t height) {
  // The position draws are made for each particle even if the phase is disabled or there is no
  // room. Moving the test above them would shift the random sequence for everything drawn later.
  for (std::int32_t i = 0; i < phase.count; ++i) {
    std::uint32_t a = 0;
    if (phase.first_site != 0) a = dos_fx_random(world, phase.first_site);
    const std::uint32_t b = dos_fx_random(world, kRowSite);
    const std::uint32_t c = dos_fx_random(world, kColumnSite);
    const std::int32_t px = static_cast<std::int32_t>(c & 15) + phase.offset + x * 16;
    // Scales the draw to the column's pixel height. At height 2 the divisor is 65535 / 32 = 2047,
    // so a draw of 40000 lands 19 pixels down. The height must be at least 1, or the inner
    // division is by zero.
    const std::int32_t py = static_cast<std::int32_t>(b) / (65535 / (height * 16)) + phase.offset + y * 16;
    if (!phase.enabled || !particle_room(world)) continue;
    const std::uint32_t d = dos_fx_random(world, kScatterSite);
    const std::uint32_t e = dos_fx_random(world, kLiftSite);
    BlastBody body;
    body.base_x = px - 160;
    body.base_y = py - 92;
    // One draw serves both speeds, through its low five bits and bits 8 to 12, each giving -16 to
    // 15. The spin draw further down is made just for spinning phases.
    body.vx = static_cast<std::int32_t>(d & 31) - 16;
    body.vy = static_cast<std::int32_t>((d >> 8) & 31) - 16;
    body.vz = phase.lift - static_cast<std::int32_t>(e & 3);
    body.spin = 0;
    if (phase.spin) body.spin = static_cast<std::int32_t>(dos_fx_random(world, kSpinSite) & 63) - 32;
    body.gravity_countdown = 3;
    body.life = 200;
    body.frame = 0;
    body.sprite_base = phase.sprite_high >= 0 && (a & 0x8000) != 0 ? phase.sprite_high : phase.sprite;
    body.frame_count = phase.frames;
    body.gravity_period = 3;
    body.frame_delay = 0;
    body.friction = 1;
    body.turning = phase.spin ? 1 : 0;
    body.kind = phase.kind;
    body.team = 1;
    spawn_blast_body(world.registry, body, 0);
  }
}

// Mixes two styles of effect, chosen by the rock's death profile: negative counts select the DOS
// particles, and counts of 0 or more select the configured chips. The quiet flag holds back just
// the DOS boulders.
void shatter(World& world, const Rock& rock, std::int32_t height, bool quiet) {
  const std::int32_t x = rock.tile_x;
  const std::int32_t y = rock.tile_y;
  const DeathProfile& row = death_profiles[kDeathRock];
  const RockShatterParams p = resolve_rock_shatter_fx();
  Registry& r = world.registry;

  if (native_sprite_bank_loaded() && row.wreck >= 0) {
    std::int32_t k = 0;
    // Only picks a picture: the C library's generator is the original's choice here.
    if (p.rubble_variants >= 2) k = std::rand() % p.rubble_variants;  // NOLINT(cert-msc30-c)
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x * 16, y * 16 + 32});
    Sprite sprite;
    sprite.texture = native_sprite_texture(SpriteChoice{p.rubble_sprite + k, 0, false});
    sprite.z = p.rubble_draw_order;
    sprite.scale = 1.0f;
    r.emplace<Sprite>(e, sprite);
  }

  // Fireballs appear if at least one explosion or fireball field of the profile is set.
  const bool fireballs = row.explosion >= 0 || row.explosion_frames > 0 || row.explosion_frame_s > 0.0f ||
                         row.explosion_scale > 0.0f || row.fireballs >= 0 || row.fireball_stagger > 0.0f ||
                         row.fireball_spread > 0.0f;
  if (fireballs) {
    for (std::int32_t i = 0; i < p.fireball_count; ++i) {
      // Each fireball starts one stagger later than the last, plus a random share of the jitter:
      // with a stagger of 0.1 the third waits 0.2 and its jitter.
      const float delay = p.fireball_stagger * static_cast<float>(i) + p.start_delay_jitter * rock_chip_lcg_next(world);
      spawn_death_fireball(r, p.fireball, (x * 16) | 8, y * 16 + 16, delay, p.fireball_scale);
    }
  }

  // Drawn even when the boulder phase is disabled, which keeps the later draws in place.
  const std::uint32_t pick = dos_fx_random(world, kBoulderSpriteSite);
  const std::int32_t boulder = (pick & 0x8000) != 0 ? 2464 : 2452;
  // The clamp bounds the shifts below: 2 << detail gives 2, 4, 8 or 16 particles.
  const std::int32_t detail = std::clamp(world.fx_detail, 0, 3);
  const Phase phases[3] = {
      {detail >= 2 ? 2 : 1, row.turret == -2 && !quiet, 0, boulder, -1, 12, 8, -4, true, -8},
      {2 << detail, row.sparks.count < 0, kChunkSite, 2476, 2484, 8, 1, -2, false, -4},
      {2 << detail, row.debris.count < 0, kChipSite, 2492, 2500, 8, 1, -2, false, -2},
  };
  for (const Phase& phase : phases) throw_particles(world, phase, x, y, height);

  const std::int32_t cx = (x * 16) | 8;
  const std::int32_t cy = y * 16 + 16;
  if (row.debris.count >= 0) spawn_rock_chips(world, p.chips, p.chips.count, cx, cy);
  if (row.sparks.count >= 0) spawn_rock_chips(world, p.chunks, p.chunks.count, cx, cy);
  // The chance is drawn only for a turret value of 0 or more. A value of -2 has used the DOS
  // boulder phase instead, and -1 gives no boulder at all.
  if (row.turret >= 0 && rock_chip_lcg_next(world) < p.boulder_chance) {
    spawn_rock_chips(world, p.boulder, p.boulder.count, cx, cy);
  }

  if (!p.sound_pool.empty()) {
    const std::vector<std::string_view> names = split_sound_pool(p.sound_pool);
    simulation_sounds().play_random_sound(names);
  }
}

}  // namespace

bool rock_record_covers(const DosRockTerrain& terrain, std::uint32_t index, std::int32_t column, std::int32_t row) {
  if (index >= kDosRockRecordCount) return false;
  const DosRockRecord& rec = terrain.rock_records[index];
  const std::int32_t dx = column - rec.x;
  const std::int32_t dy = row - rec.y;
  if (dx < 0 || dy < 0 || dx >= 32 || dy >= 32) return false;
  // Coverage is a 32 by 32 bitmap, highest bit first. For dx = 10 and dy = 1 the cell number is
  // 42, so byte 5 is tested with mask 0x20.
  return (rec.coverage[static_cast<std::size_t>((dx | dy * 32) >> 3)] & (0x80u >> (dx & 7))) != 0;
}

void paint_rock_column(DosRockTerrain& /*terrain*/, std::int32_t /*record*/) {}

void run_rock_destruction_pass(World& world, bool quiet) {
  Registry& r = world.registry;
  // Collected first, because the loop below destroys entities and must not do so while the view is
  // being walked. Each one is checked again, as an earlier rock's removal may have taken it.
  std::vector<Entity> spent;
  for (const Entity e : r.view<Rock, Health>()) {
    if (r.get<Health>(e).current < 1) spent.push_back(e);
  }
  for (const Entity e : spent) {
    if (!r.valid(e) || !r.all_of<Rock>(e)) continue;
    // A copy, so the parts and the tile stay readable while entities are destroyed and created.
    const Rock rock = r.get<Rock>(e);
    auto* terrain = r.ctx().find<DosRockTerrain>();
    std::int32_t height = 1;
    if (terrain == nullptr || rock.record < 0) {
      // Without a record the height comes from the parts: the base tile plus one for each of the
      // two upper slots in use, so 1 to 3.
      height += (rock.parts[1] != kNullEntity ? 1 : 0) + (rock.parts[2] != kNullEntity ? 1 : 0);
      reopen_plain_rock(world, rock);
    } else {
      height = break_dos_rock(world, *terrain, rock);
    }
    for (const Entity part : rock.parts) {
      if (part != kNullEntity && r.valid(part)) r.destroy(part);
    }
    shatter(world, rock, height, quiet);
    log(1, "rock destroyed at ({},{}) — path opened", rock.tile_x, rock.tile_y);
    if (r.valid(e)) r.destroy(e);
  }
}

}  // namespace vorn
