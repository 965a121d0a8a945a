// Schema rows of the building specifications and the shared fort art, and the self-test that
// compares the built-in building records with the game's own building table.
#include <string>

#include "core/config/buildings_config.hpp"
#include "core/config/schema/schema_rows.hpp"

namespace vorn {

// Builds a complete set of records from constants alone, so the two calls below give equal
// results. The order of the table is the kind number used as an index everywhere in this file:
// forts are 0 and 1, bridges 6 and 7, and add_building_rows tests for exactly those numbers.
BuildingsConfig make_buildings_config() {
  BuildingsConfig c;
  // The table is filled by position, so the order of these members is the order of the columns. A
  // new member belongs at the same place in both; a shifted column can still compile, because true
  // and 1 convert into each other.
  struct Spec {
    // A sprite of -1 means that the kind has no single sprite. The forts and the bridges carry it
    // in both sprite columns.
    std::int32_t tile_w, tile_h, hp, sprite, sprite_destroyed, z, art_w, art_h;
    bool headquarters, capturable, selectable, leaves_rubble, grants_radar, repairs_units, can_produce,
        show_on_radar, nav_skip, nav_walkable;
    std::int32_t blip_w, blip_h, blip_dy, spawn_dx, spawn_dy;
    bool hud_level, hud_countdown;
    std::int32_t level_dx, level_dy, countdown_dx, countdown_dy;
    float hud_glyph_scale;
  };
  // clang-format off
  static constexpr Spec kSpecs[kBuildingKindCount] = {
      //  w   h    hp   spr   dead   z  art_w art_h  hq     capt   sel    rubble radar  repair prod   onradar navskip walk   bw bh bdy sdx sdy  lvl    cnt    ldx ldy cdx cdy  glyph
      {10, 12, 2000,   -1,   -1, 10, 160, 192, true,  false, true,  true,  false, false, true,  true,  true,  false,  4, 4, 1, 0, 0, false, true,   0,  0, 74, 90, 0.7f},
      {10, 11, 2000,   -1,   -1, 10, 160, 176, true,  false, true,  true,  false, false, true,  true,  true,  false,  4, 4, 1, 0, 0, false, true,   0,  0, 74, 90, 0.7f},
      { 4,  3, 1000, 2611, 2445, 10,   0,   0, false, true,  true,  true,  true,  false, false, true,  false, false,  2, 2, 0, 0, 0, false, false,  0,  0,  0,  0, 0.55f},
      { 5,  4, 1000, 2610, 2444, 10,   0,   0, false, true,  true,  true,  false, true,  false, true,  false, false,  2, 3, 0, 0, 0, false, false,  0,  0,  0,  0, 0.55f},
      { 5,  5, 1000, 2609, 2447, 10,  64,  80, false, true,  true,  true,  false, false, true,  true,  false, false,  2, 3, 0, 2, 5, true,  true,   8, 56, 35, 58, 0.55f},
      { 5,  5, 1000, 2608, 2446, 10,  64,  80, false, true,  true,  true,  false, false, true,  true,  false, false,  2, 3, 0, 2, 5, true,  true,   8, 55, 32, 57, 0.55f},
      { 1,  1,  500,   -1,   -1,  5,   0,   0, false, false, false, false, false, false, false, false, false, true,   0, 0, 0, 0, 0, false, false,  0,  0,  0,  0, 0.55f},
      { 1,  1,  500,   -1,   -1,  5,   0,   0, false, false, false, false, false, false, false, false, false, true,   0, 0, 0, 0, 0, false, false,  0,  0,  0,  0, 0.55f},
  };
  // clang-format on
  for (int k = 0; k < kBuildingKindCount; ++k) {
    // Copied member by member, so a new column of Spec has no effect until it gets a line here.
    // Members without a line, such as the display name, keep the initial value that
    // BuildingConfigRow gives them.
    const Spec& s = kSpecs[k];
    BuildingConfigRow& r = c.rows[k];
    r.tile_w = s.tile_w;
    r.tile_h = s.tile_h;
    r.hp = s.hp;
    r.sprite = s.sprite;
    r.sprite_destroyed = s.sprite_destroyed;
    r.z = s.z;
    r.art_w = s.art_w;
    r.art_h = s.art_h;
    r.headquarters = s.headquarters;
    r.capturable = s.capturable;
    r.selectable = s.selectable;
    r.leaves_rubble = s.leaves_rubble;
    r.grants_radar = s.grants_radar;
    r.repairs_units = s.repairs_units;
    r.can_produce = s.can_produce;
    r.show_on_radar = s.show_on_radar;
    r.nav_skip = s.nav_skip;
    r.nav_walkable = s.nav_walkable;
    r.blip_w = s.blip_w;
    r.blip_h = s.blip_h;
    r.blip_dy = s.blip_dy;
    r.spawn_dx = s.spawn_dx;
    r.spawn_dy = s.spawn_dy;
    r.hud_level = s.hud_level;
    r.hud_countdown = s.hud_countdown;
    r.level_dx = s.level_dx;
    r.level_dy = s.level_dy;
    r.countdown_dx = s.countdown_dx;
    r.countdown_dy = s.countdown_dy;
    r.hud_glyph_scale = s.hud_glyph_scale;
    // The same for each kind, so it needs no column. A multiplier of 1 leaves the native spacing
    // as it is: four pixels for a digit and three for the colon.
    r.countdown_tracking = 1.0f;
  }

  // One set of art settings serves both forts; what differs between them is held in the front and
  // back pairs of fields.
  FortArtConfig& f = c.fort;
  // Pieces 2 and 3, the middle band, are shared by both forts.
  const std::int32_t front[6] = {2302, 2303, 2300, 2301, 2304, 2305};
  // The six numbers match the positions below by index, so a piece must keep its slot when its
  // sprite is changed.
  const std::int32_t back[6] = {2306, 2307, 2300, 2301, 2308, 2309};
  // Piece i sits in column i % 2 and row i / 2 of the grid. Piece 5, for example, is column 1, row
  // 2, and lands at x 120, y 112.
  const std::int32_t piece_x[6] = {0, 120, 0, 120, 0, 120};
  const std::int32_t piece_y[6] = {0, 0, 16, 16, 112, 112};
  for (int i = 0; i < 6; ++i) {
    f.front[i] = front[i];
    f.back[i] = back[i];
    f.piece_x[i] = piece_x[i];
    f.piece_y[i] = piece_y[i];
  }
  f.ruin_shift = 37;
  // The composite covers the footprint at 16 px per tile: 10 tiles give 160 px of width, and 12
  // and 11 tiles give heights of 192 and 176 px. A changed footprint does not change these numbers
  // by itself.
  f.width = 160;
  f.front_height = 192;
  f.back_height = 176;
  f.breach_inset = 2;
  f.door_w = 3;
  f.door_depth = 3;
  f.door_dx = -1;
  // An index into kArrowShowChoices; 1 selects the player's fort only.
  f.arrow_show = 1;
  f.arrow_blink = true;
  // Lit and dark times add up to one blink: 16 + 16 = 32 ticks of the 70 Hz clock, about 0.46 s or
  // a little over two blinks per second.
  f.arrow_on_ticks = 16;
  f.arrow_off_ticks = 16;
  f.arrow_dark_draw = true;
  f.arrow_up = 2311;
  f.arrow_down = 2310;
  // The crop of the lit arrow inside its sprite, as origin and size. It starts at (4, 6) and takes
  // 8 x 7 px, so it ends at x 12, y 13; the down arrow's crop is one pixel lower in height.
  f.arrow_up_sx = 4;
  f.arrow_up_sy = 6;
  f.arrow_up_sw = 8;
  f.arrow_up_sh = 7;
  f.arrow_down_sx = 4;
  f.arrow_down_sy = 5;
  f.arrow_down_sw = 8;
  f.arrow_down_sh = 6;
  f.arrow_up_dark = 2313;
  f.arrow_down_dark = 2312;
  // The unlit arrows are given an origin here but no width or height of their own.
  f.arrow_up_dark_sx = 12;
  f.arrow_up_dark_sy = 1;
  f.arrow_down_dark_sx = 12;
  f.arrow_down_dark_sy = 12;
  // Centres the arrow on the composite: 76 px plus half of the 8 px crop is 80, the middle of the
  // 160 px width. A new crop width or composite width calls for a new offset, as nothing here
  // derives it.
  f.arrow_up_dx = 76;
  f.arrow_up_dy = 17;
  f.arrow_down_dx = 76;
  f.arrow_down_dy = 124;
  return c;
}

// The live records, which configuration may change. Objects of one source file are initialised
// from top to bottom, so these exist before the registration at the end of the file is
// constructed.
BuildingsConfig buildings_config = make_buildings_config();
// The untouched reference, built by a second call. It supplies the default of each building row,
// and the self-test reads it too, so it must stay independent of the live records.
const BuildingsConfig buildings_config_defaults = make_buildings_config();

namespace {

// Borrowed, not owned: the table must stay alive for as long as the self-test may run. Null means
// that no table has been supplied, and the self-test then skips.
const BuildingSpecTable* probe = nullptr;

// The position of an entry is the number stored for it, so reordering or inserting entries changes
// what an existing setting means. The null pointer marks the end of the list and must stay last.
const char* const kArrowShowChoices[] = {"Never", "Player's fort only", "Any owned fort", nullptr};

constexpr const char* kZHelp =
    "not wired yet - buildings draw at a fixed order of 10, bridge decks and anchors at 5. Once wired, every "
    "place that spawns a building must read this row and a configuration reload must re-stamp the order.";
constexpr const char* kHqHelp =
    "not wired yet - what counts as an HQ is decided by kind (the two fort halves) in the fort phases (breach, "
    "self-destruct, team elimination), the territory rate and the fort flag. All of them must read this row, or "
    "they will disagree.";
constexpr const char* kCapturableHelp =
    "not wired yet - capture excludes the fort halves and the bridges by kind instead. (They are excluded on "
    "purpose: a flag next to the enemy base would otherwise steal their HQ, and a "
    "bridge is terrain.)";
constexpr const char* kSelectableHelp =
    "not wired yet - selection excludes bridges by kind and otherwise goes by the owning team.";
constexpr const char* kRubbleHelp =
    "not wired yet - a building's death decides by kind (every non-bridge building leaves its destroyed sprite "
    "on a permanent entity).";
constexpr const char* kRepairsHelp =
    "not wired yet - repair picks its bays by kind (the repair building).";
constexpr const char* kNavSkipHelp =
    "not wired yet - the navigation overlay decides this by kind, and a building's death repeats the decision. "
    "(Forts skip the overlay because the gate is not "
    "modelled - blocking the whole footprint would trap the garrison, blocking the perimeter would strand it "
    "outside.)";
constexpr const char* kNavWalkableHelp =
    "not wired yet - the navigation overlay decides this by kind, and a building's death repeats it. (A bridge turns water or lava into a road.)";
constexpr const char* kCanProduceHelp =
    "not wired yet - which buildings produce is decided by kind when the match is built and again by the "
    "production pass. Both must read this row or they will disagree.";
constexpr const char* kSpawnDxHelp =
    "not wired yet - the production component takes fixed values when the match is built and production reads "
    "only the component, so once wired this needs a reload (or a re-stamp on a configuration change). "
    "Forts derive their exit at spawn - centred, toward the middle of the map - so their 0 means derived.";
constexpr const char* kFootprintHelp =
    "the footprint drives the navigation overlay, click picking, zone capture, splash damage, the HUD and the fort "
    "breach box; a change takes effect at the next level load.";
constexpr const char* kBlipHelp =
    "minimap blip size in px, anchored top-left (forts 4x4, other buildings 2x3, radars 2x2), not derived from the "
    "footprint.";
constexpr const char* kFortDescription =
    "The fort is not one sprite: it is a 2x3 grid of DSPRITES pieces composited into one 160 px texture, with a "
    "parallel ruin set for the destroyed state. Edits here re-composite immediately; the same key changed in "
    "vorn.cfg and hot-reloaded (Shift+F5) needs a level reload, because load_config does not fire the rebuild hook.";

// Rows of the fort composite carry a hint bit and the tool flag, so a tuning tool can rebuild the
// fort textures at once.
void mark_composite(ConfigEntry& e) {
  // The bit is combined with the flags the row was created with, not put in their place: 96
  // becomes 104. The row therefore has to exist first, which is why the callers wrap the call that
  // creates it.
  e.flags |= 8;
  e.tool_flag = 1;
}

// Adds the rows of one kind to the section the caller has selected. s is the live record and d the
// default one; both must belong to the same kind, or a row would pair a value with a foreign
// default.
void add_building_rows(ConfigSchemaBuilder& b, int kind, BuildingConfigRow& s, const BuildingConfigRow& d) {
  // The token keeps the kinds apart in the configuration: the field "hp" becomes "bld.", the
  // token, then ".hp". Changing a token therefore renames the keys of that kind.
  const std::string prefix = std::string("bld.") + kBuildingTokens[kind] + ".";
  auto key = [&](const char* field) { return config_add_entry_parts(prefix, field); };
  // The two tests cannot both hold, as the bridge test needs a kind of at least 6.
  const bool fort = kind <= 1;
  // True for 6 (binary 110) and 7 (111), while 5 (101) fails because its middle bit is clear. The
  // test relies on kinds staying below 8: a kind 14 would pass it as well.
  const bool bridge = (kind & 6) == 6;
  // Forts and bridges are drawn from several pieces or tiles, so their two sprite rows get
  // different flags and a help text that says where the picture comes from.
  const std::uint32_t sprite_flags = fort || bridge ? 192 : 64;
  const char* sprite_help = fort     ? "This kind has no single sprite - the fort is composited from the "
                                       "bld.fort.front*/back* pieces. Edit those."
                            : bridge ? "This kind has no single sprite - the bridge deck is painted from terrain "
                                       "tiles by the match scene."
                                     : "DSPRITES index for the intact building.";
  const char* destroyed_help = fort     ? "The ruin is composited too - see bld.fort.ruin_shift."
                               : bridge ? "A blown bridge reveals the water; it has no wreck sprite."
                                        : "Swapped in when the building dies and left behind as permanent rubble. "
                                          "-1 = none.";

  // The group is a setting of the builder that applies to the rows added after it, so a row must
  // stay below the assignment it belongs to.
  b.group = "Stats";
  b.row(key("name"), "Display name", s.name, d.name, 0, 0, 64, "empty = the built-in name, the kind in title case.");
  // The lower limit of 1 keeps a footprint from becoming empty. The upper limit of 32 is well
  // above the largest built-in footprint, 10 x 12 tiles.
  b.row(key("tile_w"), "Footprint width (tiles)", s.tile_w, d.tile_w, 1, 32, 68, kFootprintHelp);
  b.row(key("tile_h"), "Footprint height (tiles)", s.tile_h, d.tile_h, 1, 32, 68, kFootprintHelp);
  b.row(key("hp"), "Hit points", s.hp, d.hp, 1, 20000, 64,
        "raw DOS scale; a building record of the level overrides it per instance when the level gives a value.");
  b.group = "Sprites";
  schema::sprite_row(b, key("sprite"), "Sprite", s.sprite, d.sprite, sprite_flags, sprite_help);
  schema::sprite_row(b, key("sprite_destroyed"), "Destroyed sprite", s.sprite_destroyed, d.sprite_destroyed,
                     sprite_flags, destroyed_help);
  b.row(key("z"), "Draw order", s.z, d.z, 0, 200, 224, kZHelp);
  b.row(key("art_w"), "Art width (px)", s.art_w, d.art_w, 0, 512, 96);
  b.row(key("art_h"), "Art height (px)", s.art_h, d.art_h, 0, 512, 96);
  b.group = "Behaviour";
  // Switches carry 0 for both limits, as a range has no meaning for them.
  b.row(key("headquarters"), "Is headquarters", s.headquarters, d.headquarters, 0, 0, 192, kHqHelp);
  b.row(key("capturable"), "Capturable", s.capturable, d.capturable, 0, 0, 192, kCapturableHelp);
  b.row(key("selectable"), "Selectable", s.selectable, d.selectable, 0, 0, 192, kSelectableHelp);
  b.row(key("leaves_rubble"), "Leaves rubble", s.leaves_rubble, d.leaves_rubble, 0, 0, 192, kRubbleHelp);
  b.row(key("grants_radar"), "Grants radar", s.grants_radar, d.grants_radar, 0, 0, 64);
  b.row(key("repairs_units"), "Repairs units", s.repairs_units, d.repairs_units, 0, 0, 192, kRepairsHelp);
  b.row(key("show_on_radar"), "Show on radar", s.show_on_radar, d.show_on_radar, 0, 0, 64);
  b.row(key("nav_skip"), "No nav overlay", s.nav_skip, d.nav_skip, 0, 0, 196, kNavSkipHelp);
  b.row(key("nav_walkable"), "Makes terrain walkable", s.nav_walkable, d.nav_walkable, 0, 0, 196, kNavWalkableHelp);
  b.group = "Layout";
  b.row(key("blip_w"), "Radar blip width (px)", s.blip_w, d.blip_w, 0, 16, 64, kBlipHelp);
  b.row(key("blip_h"), "Radar blip height (px)", s.blip_h, d.blip_h, 0, 16, 64, kBlipHelp);
  // Negative values are allowed so that the blip can move either way; the built-in forts use 1 and
  // the other kinds 0.
  b.row(key("blip_dy"), "Radar blip y nudge (px)", s.blip_dy, d.blip_dy, -4, 4, 96);
  b.row(key("hud_level"), "Show level digit", s.hud_level, d.hud_level, 0, 0, 64);
  b.row(key("level_dx"), "Level digit dx (px)", s.level_dx, d.level_dx, 0, 200, 64);
  b.row(key("level_dy"), "Level digit dy (px)", s.level_dy, d.level_dy, 0, 200, 64);
  b.row(key("hud_countdown"), "Show build countdown", s.hud_countdown, d.hud_countdown, 0, 0, 64);
  b.row(key("countdown_dx"), "Countdown dx (px)", s.countdown_dx, d.countdown_dx, 0, 200, 64);
  b.row(key("countdown_dy"), "Countdown dy (px)", s.countdown_dy, d.countdown_dy, 0, 200, 64);
  b.row(key("hud_glyph_scale"), "Legacy HUD glyph scale", s.hud_glyph_scale, d.hud_glyph_scale, 0.2f, 2, 224,
        "Unused: level digits and countdowns use their original sprites at the camera's scale.");
  // The limits turn the four pixels of a digit into 1.2 px at 0.3 and 6 px at 1.5.
  b.row(key("countdown_tracking"), "Countdown tracking", s.countdown_tracking, d.countdown_tracking, 0.3f, 1.5f, 64,
        "multiplier of the native countdown spacing, in which digits advance four pixels and the colon three.");
  b.group = "Production";
  b.row(key("can_produce"), "Can produce units", s.can_produce, d.can_produce, 0, 0, 196, kCanProduceHelp);
  b.row(key("spawn_dx"), "Exit door dx (tiles)", s.spawn_dx, d.spawn_dx, -16, 16, 196, kSpawnDxHelp);
  b.row(key("spawn_dy"), "Exit door dy (tiles)", s.spawn_dy, d.spawn_dy, -16, 16, 196, "See exit door dx.");
}

// Adds the rows of the shared fort art. Rows that feed the composited texture go through
// mark_composite; the arrow, breach and door rows do not, since changing them needs no new
// texture. The groups recur because the rows are ordered by subject first.
void add_fort_rows(ConfigSchemaBuilder& b, FortArtConfig& s, const FortArtConfig& d) {
  b.group = "Sprites";
  for (int n = 0; n < 6; ++n) {
    // A one-character string for the key and the label. Adding n to '0' gives a digit for n up to
    // 9 only, so more than ten pieces would need another way of forming the name.
    const char digit[2] = {static_cast<char>('0' + n), 0};
    // The index becomes part of the key, bld.fort.front0 to bld.fort.front5, so the order of the
    // pieces is also part of the configuration format.
    mark_composite(schema::sprite_row(b, config_add_entry_parts("bld.fort.front", digit),
                                      config_add_entry_parts("Front piece ", digit), s.front[n], d.front[n], 64,
                                      nullptr));
    mark_composite(schema::sprite_row(b, config_add_entry_parts("bld.fort.back", digit),
                                      config_add_entry_parts("Back piece ", digit), s.back[n], d.back[n], 64,
                                      nullptr));
  }
  b.group = "Layout";
  // A second loop over the same pieces, so that the positions are added under Layout after the
  // sprites have been added under Sprites.
  for (int n = 0; n < 6; ++n) {
    const char digit[2] = {static_cast<char>('0' + n), 0};
    mark_composite(b.row(config_add_entry_parts("bld.fort.piece_x", digit), config_add_entry_parts("Piece ", digit, " x"),
                         s.piece_x[n], d.piece_x[n], 0, 320, 96));
    mark_composite(b.row(config_add_entry_parts("bld.fort.piece_y", digit), config_add_entry_parts("Piece ", digit, " y"),
                         s.piece_y[n], d.piece_y[n], 0, 320, 96));
  }
  mark_composite(b.row("bld.fort.ruin_shift", "Ruin sprite shift", s.ruin_shift, d.ruin_shift, 0, 512, 64));
  // The minimum of 16 px for the width and both heights keeps the composited texture from having
  // an empty side.
  mark_composite(b.row("bld.fort.width", "Composite width (px)", s.width, d.width, 16, 512, 96));
  mark_composite(b.row("bld.fort.front_height", "Front height (px)", s.front_height, d.front_height, 16, 512, 96));
  mark_composite(b.row("bld.fort.back_height", "Back height (px)", s.back_height, d.back_height, 16, 512, 96));

  b.group = "Sprites";
  // The arrows are not marked as composite rows: they are drawn over the fort as it blinks, not
  // baked into its texture.
  schema::sprite_row(b, "bld.fort.arrow_up", "Entrance arrow (up)", s.arrow_up, d.arrow_up, 64, nullptr);
  schema::sprite_row(b, "bld.fort.arrow_down", "Entrance arrow (down)", s.arrow_down, d.arrow_down, 64, nullptr);
  schema::sprite_row(b, "bld.fort.arrow_up_dark", "Unlit arrow (up)", s.arrow_up_dark, d.arrow_up_dark, 64, nullptr);
  schema::sprite_row(b, "bld.fort.arrow_down_dark", "Unlit arrow (down)", s.arrow_down_dark, d.arrow_down_dark, 64,
                     nullptr);

  b.group = "Behaviour";
  schema::choice_row(b, "bld.fort.arrow_show", "Entrance arrow", s.arrow_show, d.arrow_show, kArrowShowChoices, 64,
                     nullptr);
  b.row("bld.fort.arrow_blink", "Blink it", s.arrow_blink, d.arrow_blink, 0, 0, 64, "off keeps the gate light lit.");
  // At least one tick for each phase, so a blink cannot have an empty half. The maximum of 140
  // ticks is 2 s at 70 Hz; blinking is turned off with the switch above instead.
  b.row("bld.fort.arrow_on_ticks", "Blink lit (ticks)", s.arrow_on_ticks, d.arrow_on_ticks, 1, 140, 64,
        "ticks of the 70 Hz clock that the gate light stays lit.");
  b.row("bld.fort.arrow_off_ticks", "Blink dark (ticks)", s.arrow_off_ticks, d.arrow_off_ticks, 1, 140, 64,
        "ticks of the 70 Hz clock that the gate light stays dark.");
  b.row("bld.fort.arrow_dark_draw", "Draw the dark arrow", s.arrow_dark_draw, d.arrow_dark_draw, 0, 0, 64,
        "on draws the unlit arrow during the dark half instead of nothing.");

  b.group = "Layout";
  // Describes one integer row as data, so that sixteen similar rows need a single call.
  struct IntRow {
    const char* key;
    const char* label;
    // A pointer to a member names the field without an object. The loop applies it to the live and
    // to the default settings, so the two cannot come from different fields.
    std::int32_t FortArtConfig::*field;
    float min, max;
    std::uint32_t flags;
  };
  // Crop sizes start at 1 so that a crop cannot be empty, while crop origins may be 0. The origins
  // of the unlit arrows reach to 160 instead of 16.
  static constexpr IntRow kLayoutRows[] = {
      {"bld.fort.arrow_up_dx", "Up arrow dx", &FortArtConfig::arrow_up_dx, 0, 256, 64},
      {"bld.fort.arrow_up_dy", "Up arrow dy", &FortArtConfig::arrow_up_dy, 0, 256, 64},
      {"bld.fort.arrow_down_dx", "Down arrow dx", &FortArtConfig::arrow_down_dx, 0, 256, 64},
      {"bld.fort.arrow_down_dy", "Down arrow dy", &FortArtConfig::arrow_down_dy, 0, 256, 64},
      {"bld.fort.arrow_up_sx", "Up arrow crop x", &FortArtConfig::arrow_up_sx, 0, 16, 96},
      {"bld.fort.arrow_up_sy", "Up arrow crop y", &FortArtConfig::arrow_up_sy, 0, 16, 96},
      {"bld.fort.arrow_up_sw", "Up arrow crop w", &FortArtConfig::arrow_up_sw, 1, 16, 96},
      {"bld.fort.arrow_up_sh", "Up arrow crop h", &FortArtConfig::arrow_up_sh, 1, 16, 96},
      {"bld.fort.arrow_down_sx", "Down arrow crop x", &FortArtConfig::arrow_down_sx, 0, 16, 96},
      {"bld.fort.arrow_down_sy", "Down arrow crop y", &FortArtConfig::arrow_down_sy, 0, 16, 96},
      {"bld.fort.arrow_down_sw", "Down arrow crop w", &FortArtConfig::arrow_down_sw, 1, 16, 96},
      {"bld.fort.arrow_down_sh", "Down arrow crop h", &FortArtConfig::arrow_down_sh, 1, 16, 96},
      {"bld.fort.arrow_up_dark_sx", "Unlit up crop x", &FortArtConfig::arrow_up_dark_sx, 0, 160, 96},
      {"bld.fort.arrow_up_dark_sy", "Unlit up crop y", &FortArtConfig::arrow_up_dark_sy, 0, 160, 96},
      {"bld.fort.arrow_down_dark_sx", "Unlit down crop x", &FortArtConfig::arrow_down_dark_sx, 0, 160, 96},
      {"bld.fort.arrow_down_dark_sy", "Unlit down crop y", &FortArtConfig::arrow_down_dark_sy, 0, 160, 96},
  };
  // The dot binds tighter than the .* operator, so s.*r.field reads as s.*(r.field): the member
  // pointer is taken from the row first and then applied to the settings.
  for (const IntRow& r : kLayoutRows) b.row(r.key, r.label, s.*r.field, d.*r.field, r.min, r.max, r.flags);

  b.group = "Behaviour";
  b.row("bld.fort.breach_inset", "Breach inset (tiles)", s.breach_inset, d.breach_inset, 0, 6, 64,
        "how far inside the footprint the courtyard starts; an enemy robot or vehicle reaching it destroys the fort. "
        "Clamped so that it never empties the courtyard of a small footprint.");
  // The width doubles as the switch for the corridor, so its lower limit is 0 and not 1.
  b.row("bld.fort.door_w", "Door width (tiles)", s.door_w, d.door_w, 0, 10, 64,
        "width of the entrance corridor that breaches too; 0 disables it.");
  b.row("bld.fort.door_depth", "Door depth (tiles)", s.door_depth, d.door_depth, 0, 10, 64,
        "how far the entrance corridor reaches in from the bottom edge.");
  b.row("bld.fort.door_dx", "Door x offset (tiles)", s.door_dx, d.door_dx, -8, 8, 64,
        "position of the entrance corridor relative to the middle of the footprint.");
}

}  // namespace

// Adds one section per building kind, then one for the art both forts share. Sections, titles,
// live records and defaults are all indexed by the same k, so their orders must agree.
void provide_building_rows(ConfigSchemaBuilder& b) {
  for (int k = 0; k < kBuildingKindCount; ++k) {
    b.use_section({kBuildingSections[k], kBuildingTitles[k], "Buildings", nullptr, nullptr, nullptr});
    b.group = "General";
    add_building_rows(b, k, buildings_config.rows[k], buildings_config_defaults.rows[k]);
  }
  // The shared art gets its own section, because repeating it under both fort kinds would show the
  // same values twice. The section takes the address of the first front piece in the live
  // settings, which stays valid as that object has static lifetime.
  b.use_section({"bld:fort", "Forts (shared art)", "Buildings", schema::kSpriteBank, &buildings_config.fort.front[0],
                 kFortDescription});
  add_fort_rows(b, buildings_config.fort, buildings_config_defaults.fort);
}

// Keeps the address only. Call it before buildings_config_check for a real comparison; passing
// null makes the check skip again.
void buildings_config_set_probe(const BuildingSpecTable* table) { probe = table; }

// Adds one line for a difference and nothing for a match, so an empty report means that the values
// agree. A built-in hp of 1000 against 900 ends in "hp = 1000, building_spec says 900".
void report_building_mismatch(std::string& report, int kind, const char* field, std::int32_t builtin,
                              std::int32_t probe_value) {
  if (builtin == probe_value) return;
  report += "buildings: ";
  report += kBuildingTokens[kind];
  report += '.';
  report += field;
  report += " = " + std::to_string(builtin) + ", building_spec says " + std::to_string(probe_value) + "\n";
}

// Compares footprint, hit points and both sprites of each kind and returns true if they agree. The
// report is optional; if given, its old content is replaced, and after a full match it is empty.
bool buildings_config_check(std::string* report) {
  // Without a table there is nothing to compare, so the result is true as for a match. Only the
  // text of the report tells the two cases apart.
  if (!probe) {
    if (report) *report = "buildings: skipped (game/ has not called buildings_config_set_probe yet)";
    return true;
  }
  // Differences are gathered across the kinds instead of stopping at the first, so one run lists
  // them together.
  std::string lines;
  for (int k = 0; k < kBuildingKindCount; ++k) {
    // The built-in records, not the configured ones: the test guards the tables, not the tuning.
    const BuildingConfigRow& mine = buildings_config_defaults.rows[k];
    // The table is read by kind number, so it must hold an entry for each kind in the same order
    // as the built-in records.
    const BuildingSpec& theirs = (*probe)[k];
    report_building_mismatch(lines, k, "tile_w", mine.tile_w, theirs.tile_w);
    report_building_mismatch(lines, k, "tile_h", mine.tile_h, theirs.tile_h);
    report_building_mismatch(lines, k, "hp", mine.hp, theirs.hp);
    report_building_mismatch(lines, k, "sprite", mine.sprite, theirs.sprite);
    report_building_mismatch(lines, k, "sprite_destroyed", mine.sprite_destroyed, theirs.sprite_destroyed);
  }
  if (report) *report = lines;
  return lines.empty();
}

namespace {
// Constructed during static initialisation, which registers the function without a call from
// elsewhere in this file. The rows come into being when the function is run with a builder.
const ConfigProviderRegistration kRegistration(70, provide_building_rows);
}  // namespace

}  // namespace vorn
