/*
 * Turns the health of each bridge into one of three states, 0 intact, 1 damaged and 2 collapsed,
 * and acts only when the state differs from the one stored in BridgeState. A collapse rewrites the
 * deck cells in the DOS map and navigation grids, takes away the nearby roads, kills units on the
 * deck and throws fireballs. A repair puts the saved roads and the deck back. BridgeState carries
 * what must last between passes: the state, the saved roads and rectangle, the deck sprite ids and
 * the flags for effects.
 */
#include "game/terrain/bridge_collapse.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "dos/graphics/sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "ecs/registry.hpp"
#include "game/death/blast_death.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/movement/tile_terrain.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Row stride of the cell numbers in saved_roads, and the upper limit of the road scan. It is
// separate from the real map width, which map_at uses.
constexpr std::int32_t kSide = 128;
constexpr std::uint8_t kHorizontal = 7;
constexpr std::int32_t kDeckDrawOrder = 5;

// The bridge's footprint in tiles. The length runs along the direction of travel: h for a vertical
// bridge, w for a horizontal one.
struct Span {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  std::int32_t length = 0;
  bool vertical = true;
};

bool on_dos_map(const World& world, std::int32_t column, std::int32_t row) {
  return !world.dos_map.empty() && column >= 0 && row >= 0 && static_cast<std::uint32_t>(column) < world.dos_map_width &&
         static_cast<std::uint32_t>(row) < world.dos_map_height;
}

// Callers check on_dos_map first, because a negative column or row would turn into a huge index
// here.
std::size_t map_at(const World& world, std::int32_t column, std::int32_t row) {
  return static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column);
}

// The class goes into the low 7 bits of the map byte (bit 7 kept), the cost into both grids.
void write_cell(World& world, std::int32_t column, std::int32_t row, std::uint8_t terrain_class, std::int16_t cost) {
  // The cell is tested against the map's width and height and then against the real array size,
  // since the two may disagree. Map byte 0x97 with class 50 becomes 0xB2, with bit 7 kept. The
  // grid cost is set even when there is no DOS map.
  if (on_dos_map(world, column, row)) {
    const std::size_t at = map_at(world, column, row);
    if (at < world.dos_map.size()) {
      write_dos_map_byte(world, at, static_cast<std::uint8_t>((world.dos_map[at] & 0x80) | (terrain_class & 0x7F)));
    }
  }
  set_tile_nav_cost(world, column, row, cost);
}

// The first and last cells along the length get a different class from those between them. A
// collapsed deck is blocked throughout, while a repaired one has road cost at its ends and open
// cost in the middle.
void write_deck(World& world, const Span& s, bool collapse) {
  for (std::int32_t i = 0; i < s.length; ++i) {
    const bool end = i == 0 || i == s.length - 1;
    std::uint8_t cls = 0;
    std::int16_t cost = kNavBlocked;
    if (collapse) {
      cls = end ? 50 : 47;
    } else {
      cls = end ? 7 : 23;
      cost = end ? kNavRoad : kNavOpen;
    }
    // Only the two lanes at offsets 1 and 2 across the bridge are written. For a vertical bridge
    // at x 10 these are columns 11 and 12.
    for (std::int32_t across = 1; across <= 2; ++across) {
      if (s.vertical) {
        write_cell(world, s.x + across, s.y + i, cls, cost);
      } else {
        write_cell(world, s.x + i, s.y + across, cls, cost);
      }
    }
  }
}

// The roads of the area record holding the bridge's origin lose their road status; the record's
// rectangle is kept on the bridge and emptied, so the road sectors forget it.
void clear_roads(World& world, BridgeState& bridge, const Span& s) {
  // An area_record of -1 means nothing is saved. Any other value stops a second run from
  // overwriting the saved roads and rectangle.
  if (world.dos_map.empty() || bridge.area_record != -1) return;
  const std::int32_t px = 16 * s.x;
  const std::int32_t py = 16 * s.y;
  for (std::size_t n = 0; n < world.state_records.size(); ++n) {
    DosStateRecord& rec = world.state_records[n];
    const auto x0 = static_cast<std::int32_t>(rec.word_0);
    const auto y0 = static_cast<std::int32_t>(rec.word_2);
    const auto x1 = static_cast<std::int32_t>(rec.word_4);
    const auto y1 = static_cast<std::int32_t>(rec.word_6);
    // A record with x0 of 0 counts as empty, which is also how a record looks after it has been
    // cleared below. The rectangle is in pixels and includes its edges.
    if (x0 == 0 || px < x0 || px > x1 || py < y0 || py > y1) continue;
    bridge.area_record = static_cast<std::int32_t>(n);
    bridge.saved_rect[0] = x0;
    bridge.saved_rect[1] = y0;
    bridge.saved_rect[2] = x1;
    bridge.saved_rect[3] = y1;
    // The scan stays on the map: a damaged level's rectangle may reach far past it.
    const std::int64_t last_x = std::min<std::int64_t>(kSide, world.dos_map_width) - 1;
    const std::int64_t last_y = std::min<std::int64_t>(kSide, world.dos_map_height) - 1;
    // The scan starts one tile before the rectangle: x0 160 and x1 319 give columns 9 to 19. The
    // 64-bit arithmetic keeps extreme values from overflowing before they are clamped.
    const auto first_tx = static_cast<std::int32_t>(std::max<std::int64_t>(0, (std::int64_t{x0} - 16) >> 4));
    const auto first_ty = static_cast<std::int32_t>(std::max<std::int64_t>(0, (std::int64_t{y0} - 16) >> 4));
    const auto end_tx = static_cast<std::int32_t>(std::min<std::int64_t>(last_x, std::int64_t{x1} >> 4));
    const auto end_ty = static_cast<std::int32_t>(std::min<std::int64_t>(last_y, std::int64_t{y1} >> 4));
    for (std::int32_t ty = first_ty; ty <= end_ty; ++ty) {
      for (std::int32_t tx = first_tx; tx <= end_tx; ++tx) {
        if (!on_dos_map(world, tx, ty)) continue;
        const std::size_t at = map_at(world, tx, ty);
        if (at >= world.dos_map.size()) continue;
        const std::uint8_t byte = world.dos_map[at];
        const std::uint8_t cls = byte & 0x7F;
        // write_deck has already run at this point, so the deck lanes hold classes 47 and 50 and
        // are passed over. Only roads outside those lanes are saved.
        if (cls != 7 && cls != 19 && cls != 51) continue;
        // The whole byte is stored, including bit 7, so that a repair can write it back unchanged.
        bridge.saved_roads.push_back(BridgeRoadTile{ty * kSide + tx, byte});
        write_dos_map_byte(world, at, static_cast<std::uint8_t>(byte & 0x80));
        set_tile_nav_cost(world, tx, ty, kNavOpen);
      }
    }
    rec.word_0 = rec.word_2 = rec.word_4 = rec.word_6 = 0;
    world.table_rebuild_cursor = -2;
    return;
  }
}

void restore_roads(World& world, BridgeState& bridge) {
  if (bridge.area_record < 0) return;
  if (static_cast<std::size_t>(bridge.area_record) < world.state_records.size()) {
    DosStateRecord& rec = world.state_records[static_cast<std::size_t>(bridge.area_record)];
    rec.word_0 = static_cast<std::uint32_t>(bridge.saved_rect[0]);
    rec.word_2 = static_cast<std::uint32_t>(bridge.saved_rect[1]);
    rec.word_4 = static_cast<std::uint32_t>(bridge.saved_rect[2]);
    rec.word_6 = static_cast<std::uint32_t>(bridge.saved_rect[3]);
  }
  for (const BridgeRoadTile& tile : bridge.saved_roads) {
    // Reverses the row times 128 plus column packing: cell 389 is column 5, row 3.
    const std::int32_t tx = tile.cell % kSide;
    const std::int32_t ty = tile.cell / kSide;
    if (on_dos_map(world, tx, ty)) {
      const std::size_t at = map_at(world, tx, ty);
      if (at < world.dos_map.size()) write_dos_map_byte(world, at, tile.map_byte);
    }
    const std::int16_t cost = nav_cost_of_class(tile.map_byte);
    set_tile_nav_cost(world, tx, ty, cost);
  }
  // Back to the unsaved state, so that a later collapse can save the roads again.
  bridge.area_record = -1;
  bridge.saved_roads.clear();
  world.table_rebuild_cursor = -2;
}

// The box is in pixels and reaches 8 beyond both sides of the bridge. A vertical one is shortened
// by 8 at its lower end, a horizontal one by 8 at both ends. A vertical bridge at tile 10,20
// measuring 4 by 6 covers x 152..232 and y 320..408.
void kill_units_on_deck(Registry& r, const Span& s) {
  std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (s.vertical) {
    x0 = 16 * s.x - 8;
    x1 = 16 * (s.x + s.w) + 8;
    y0 = 16 * s.y;
    y1 = 16 * (s.y + s.h) - 8;
  } else {
    x0 = 16 * s.x + 8;
    x1 = 16 * (s.x + s.w) - 8;
    y0 = 16 * s.y - 8;
    y1 = 16 * (s.y + s.h) + 8;
  }
  // Victims are collected first because marking a death may change components while the view is
  // being walked.
  std::vector<Entity> victims;
  for (const Entity e : r.view<Transform, Health>(exclude<Dying, Cannon>)) {
    if (!r.any_of<Robot, Vehicle>(e) || r.get<Health>(e).current <= 0) continue;
    const Transform& t = r.get<Transform>(e);
    if (t.x >= x0 && t.x <= x1 && t.y >= y0 && t.y <= y1) victims.push_back(e);
  }
  for (const Entity e : victims) {
    r.get<Health>(e).current = 0;
    if (r.all_of<Robot>(e)) set_blast_death(r, e);
  }
}

// The fireball strip of the World's terrain set (the built-in row without a full sprite bank).
std::int32_t fireball_sprite_base(const World& world) {
  TerrainFxRow row{};
  return terrain_fx_row(row, world.terrain_index)[7];
}

// A collapse uses four lanes and mere damage the middle two, over length minus 2 rows. A length of
// 6 gives up to 16 or 8 fireballs, and a length below 3 gives none.
void throw_fireballs(World& world, const Span& s, bool collapse) {
  Registry& r = world.registry;
  const std::size_t cap = particle_cap(world);
  const std::int32_t fireball = fireball_sprite_base(world);
  const std::int32_t j_first = collapse ? 0 : 1;
  const std::int32_t j_last = collapse ? 3 : 2;
  for (std::int32_t i = 0; i <= s.length - 3; ++i) {
    for (std::int32_t j = j_first; j <= j_last; ++j) {
      // The cap is tested before each fireball, so a burst may stop partway. No random numbers are
      // drawn for the ones left out.
      if (live_particle_count(r) >= cap) return;
      const std::int32_t px = s.vertical ? 16 * s.x + 16 * j : 16 * s.x + 16 + 16 * i;
      const std::int32_t py = s.vertical ? 16 * s.y + 16 * i : 16 * s.y + 16 * j - 16;
      // The four draws are separate statements so that their order is fixed. As arguments of one
      // call they could be evaluated in any order.
      const std::uint32_t d1 = effects_lcg_draw(world);
      const std::uint32_t d2 = effects_lcg_draw(world);
      const std::uint32_t d3 = effects_lcg_draw(world);
      const std::uint32_t d4 = effects_lcg_draw(world);
      BlastBody body;
      body.base_x = px - 160;
      body.base_y = py - 92;
      const auto m = static_cast<std::int32_t>(d2 & 31);
      const auto n = static_cast<std::int32_t>((d2 >> 8) & 31);
      // m runs from 0 to 31, so the speed lies between -20 and 18, and vy is built the same way.
      body.vx = m + (m >> 2) - 20;
      body.vy = n + (n >> 2) - 20;
      // The low four bits are raised to at least 6, so vz lies between -12 and -3.
      body.vz = 3 - std::max<std::int32_t>(static_cast<std::int32_t>(d3 & 15), 6);
      body.gravity_countdown = 3;
      body.life = 500;
      body.frame = static_cast<std::int32_t>(d1 & 3);
      body.sprite_base = fireball;
      body.frame_count = 12;
      body.gravity_period = 1;
      body.frame_delay = 0;
      body.frame_delay_counter = 0;
      body.spin = static_cast<std::int32_t>(d4 & 63) - 32;
      body.angle = 0;
      body.friction = 1;
      body.turning = 1;
      body.kind = 4;
      body.team = 1;
      spawn_blast_body(r, body, 0);
    }
  }
}

// State 0 has no extra sprites. A damaged deck of length 6 gets four that alternate between two
// pictures, and a collapsed one gets five with the same picture.
void make_deck_sprites(Registry& r, BridgeState& bridge, const Span& s, std::int32_t state) {
  if (state == 0) return;
  const bool damaged = state == 1;
  const std::int32_t count = damaged ? s.length - 2 : s.length - 1;
  const std::int32_t c = damaged ? 16 : 0;
  for (std::int32_t n = 0; n < count; ++n) {
    std::int32_t sprite = 0;
    if (damaged) {
      sprite = (s.vertical ? 2448 : 2450) + (n & 1);
    } else {
      sprite = s.vertical ? 2314 : 2315;
    }
    const Entity e = r.create();
    if (s.vertical) {
      r.emplace<Transform>(e, Transform{16 * s.x + c, 16 * s.y + 16 + 16 * n});
    } else {
      r.emplace<Transform>(e, Transform{16 * s.x + 16 + 16 * n, 16 * s.y + c});
    }
    Sprite look;
    look.texture = native_sprite_texture(SpriteChoice{sprite, 0, false});
    look.z = kDeckDrawOrder;
    look.scale = 1.0f;
    r.emplace<Sprite>(e, look);
    // The ids are kept so that the next state change can remove these sprites.
    bridge.deck_sprites.push_back(to_integral(e));
  }
}

void play_collapse_sound() {
  static constexpr std::string_view kNames[] = {"KOLTEXPLO3.wav", "KOLTEXPLO4.wav", "KOLTEXPLO5.wav"};
  simulation_sounds().play_random_sound(kNames);
}

// Works out the state from health, applies the change if there is one, then swaps the deck
// sprites. Map and grid edits come before the road depths are computed, because the depths are
// derived from the grids.
void update_bridge(World& world, Entity e) {
  Registry& r = world.registry;
  const TileFootprint& f = r.get<TileFootprint>(e);
  Health& health = r.get<Health>(e);
  BridgeState& bridge = r.get<BridgeState>(e);
  Span s;
  s.x = f.tile_x;
  s.y = f.tile_y;
  s.w = f.w;
  s.h = f.h;
  s.vertical = r.get<Building>(e).kind != kHorizontal;
  s.length = s.vertical ? s.h : s.w;
  const bool alive = health.current > 0;

  std::int32_t next = 2;
  // With a maximum of 100, health 51 and above is intact, 1 to 50 damaged, and 0 or less
  // collapsed.
  if (alive) next = health.current <= health.max / 2 ? 1 : 0;
  if (next == bridge.state) return;

  if (!alive) {
    if (s.length > 0) write_deck(world, s, true);
    clear_roads(world, bridge, s);
    // The value stays below 1, so the next pass finds state 2 again and returns early until the
    // health is raised.
    health.current = -1;
    r.emplace_or_replace<Dying>(e, Dying{0.0f, std::numeric_limits<float>::infinity(), 0});
    // A silent bridge changes its map cells and sprites, but kills nobody and makes no sound or
    // fireballs.
    if (bridge.silent == 0) {
      kill_units_on_deck(r, s);
      play_collapse_sound();
    }
    compute_road_depth(world.nav_grid);
    compute_road_depth(world.nav_grid_rock);
    if (bridge.silent == 0) throw_fireballs(world, s, true);
  } else {
    // Coming back from a collapse undoes it: the roads are restored first and the deck is written
    // after them, so the deck's own classes stand in its lanes.
    if (bridge.state == 2) {
      r.remove<Dying>(e);
      restore_roads(world, bridge);
      if (s.length > 0) write_deck(world, s, false);
      bridge.burst_shown = 0;
      compute_road_depth(world.nav_grid);
      compute_road_depth(world.nav_grid_rock);
    }
    // The damage burst is shown once until a collapse and repair clear the mark. A bridge that
    // goes from damaged to intact and back does not throw it again.
    if (next == 1 && bridge.silent == 0 && bridge.burst_shown == 0) throw_fireballs(world, s, false);
  }

  // The mark is set even when the burst was silent, while silence itself lasts for just this one
  // change.
  if (next == 1) bridge.burst_shown = 1;
  bridge.silent = 0;
  for (const std::uint32_t id : bridge.deck_sprites) {
    const Entity sprite{id};
    // A stored sprite may already be gone, so its id is checked before it is destroyed.
    if (r.valid(sprite)) r.destroy(sprite);
  }
  bridge.deck_sprites.clear();
  bridge.state = next;
  make_deck_sprites(r, bridge, s, next);
}

}  // namespace

// The bridges are listed before any is updated, because an update creates and destroys entities
// and adds components. Each one is checked again in case an earlier update changed it.
void run_bridge_collapse_pass(World& world) {
  Registry& r = world.registry;
  std::vector<Entity> bridges;
  for (const Entity e : r.view<Building, TileFootprint, Health, BridgeState>()) bridges.push_back(e);
  for (const Entity e : bridges) {
    if (r.valid(e) && r.all_of<Building, TileFootprint, Health, BridgeState>(e)) update_bridge(world, e);
  }
}

}  // namespace vorn
