// Schema rows of the map decorations, the fort and territory flags, the selection range ring and
// the ambient life.
#include "core/config/schema/schema_rows.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_decor.hpp"

namespace vorn {

namespace cfg {
// Defines the live settings of the map decorations, fort and territory flags, range ring and
// ambient life, and describes them to the config system as rows. The provider hands the builder a
// live field from cfg together with the same field of a constant defaults object, so the two must
// name the same member. Section and group are state held in the builder: a row lands wherever the
// latest calls left it, which makes the order of statements part of the layout. Tables indexed by
// decoration kind drive the first part, and the rest is written out row by row.
DecorSettings decor;
FortSettings fort;
RingSettings ring;
AmbientConfig ambient;
}  // namespace cfg

namespace {

// Defaults come from the initialisers of the settings structs, so a default is changed there and
// both the live object and this copy follow.
const DecorSettings kDecorDefaults{};
const FortSettings kFortDefaults{};
const RingSettings kRingDefaults{};
const AmbientConfig kAmbientDefaults{};
// The flag wave row reads its default here, while its live value sits in cfg::anim, which this
// code uses but does not define.
const AnimSettings kAnimDefaults{};

// Older texts spell the ring colour as three keys; each sets the component of its position.
const char* const kRingAliases[] = {"ring.r", "ring.g", "ring.b", nullptr};

// Keys are spelled out in full because they follow no single pattern: the sprite key
// decor.map_item15 goes with the offset key decor.item15_dx, and volcano_huge with volc_huge_dx.
struct DecorRow {
  const char* section;
  const char* title;
  const char* sprite_key;
  const char* dx_key;
  const char* dy_key;
};

// The position in this table is the decoration kind and also indexes decor.sprite and
// decor.offset. The order must therefore match the kind constants, such as kDecorVolcanoHuge, or a
// key would write another kind's setting.
constexpr DecorRow kDecorRows[kDecorKindCount] = {
    {"dec:grenade", "Grenade crate", "decor.grenade", "decor.grenade_dx", "decor.grenade_dy"},
    {"dec:hut", "Animal hut", "decor.hut", "decor.hut_dx", "decor.hut_dy"},
    {"dec:item15", "Map item 15", "decor.map_item15", "decor.item15_dx", "decor.item15_dy"},
    {"dec:item16", "Map item 16", "decor.map_item16", "decor.item16_dx", "decor.item16_dy"},
    {"dec:larva", "Larva (lava wall)", "decor.larva", "decor.larva_dx", "decor.larva_dy"},
    {"dec:volcano_huge", "Volcano (huge)", "decor.volcano_huge", "decor.volc_huge_dx", "decor.volc_huge_dy"},
    {"dec:volcano_big", "Volcano (big)", "decor.volcano_big", "decor.volc_big_dx", "decor.volc_big_dy"},
    {"dec:volcano_small", "Volcano (small)", "decor.volcano_small", "decor.volc_small_dx", "decor.volc_small_dy"},
};

constexpr const char* kSpriteHelp =
    "index applies LIVE to the pieces on the map. A kind that was -1 at level load spawned no entities, so it needs "
    "a reload to appear; setting -1 now just hides the existing pieces.";
constexpr const char* kOffsetHelp =
    "nudge the sprite relative to its OBJECT tile top-left - every piece of that kind moves immediately. dx+ = "
    "right, dy+ = down. The grenade crate's PICKUP stays on the spawn tile, so keep its nudge small.";

// Leaves the last three section fields null, so a section opened through here has no sprite bank
// and no pointer to a sprite setting.
void section(ConfigSchemaBuilder& b, const char* id, const char* title, const char* tab) {
  b.use_section({id, title, tab, nullptr, nullptr, nullptr});
}

}  // namespace

void config_provide_decor(ConfigSchemaBuilder& b) {
  DecorSettings& decor = cfg::decor;
  for (int k = 0; k < kDecorKindCount; ++k) {
    const DecorRow& r = kDecorRows[k];
    // The address points into cfg::decor, which lives for the whole run, so reading through it
    // gives the current index and not the default.
    b.use_section({r.section, r.title, "Map objects", schema::kSpriteBank, &decor.sprite[k], nullptr});
    // The previous pass ended in the Placement group, so this has to be set again before the
    // sprite row of the next kind.
    b.group = "Sprites";
    schema::sprite_row(b, r.sprite_key, "Sprite", decor.sprite[k], kDecorDefaults.sprite[k], 0, kSpriteHelp);
    b.group = "Placement";
    b.row(r.dx_key, "Offset dx", decor.offset[k].dx, kDecorDefaults.offset[k].dx, 0, 0, 0, kOffsetHelp);
    b.row(r.dy_key, "Offset dy", decor.offset[k].dy, kDecorDefaults.offset[k].dy, 0, 0, 0, kOffsetHelp);
  }

  // Returns to the section already opened in the loop, with the same id and fields, so that the
  // dimming row joins the sprite and offsets of the huge volcano.
  b.use_section({kDecorRows[kDecorVolcanoHuge].section, kDecorRows[kDecorVolcanoHuge].title, "Map objects",
                 schema::kSpriteBank, &decor.sprite[kDecorVolcanoHuge], nullptr});
  b.group = "Animation";
  b.row("decor.volc_dormant_dim", "Dormant dim", decor.volc_dormant_dim, kDecorDefaults.volc_dormant_dim, 0.05f, 1, 0,
        "brightness of the huge volcano's rest frame; native art uses 1.0");
  section(b, "dec:volcano", "Volcanoes (shared)", "Map objects");
  // The range runs from 50 frames per second at 0.02 down to 2 at 0.5, and it leaves out a frame
  // time of zero.
  b.row("decor.volcano_frame_s", "Eruption frame (s)", decor.volcano_frame_s, kDecorDefaults.volcano_frame_s, 0.02f,
        0.5f, 0, "seconds per eruption frame, read live");
  b.row("decor.volcano_dwell", "Dormant dwell (s)", decor.volcano_dwell, kDecorDefaults.volcano_dwell, 0, 8, 0,
        "maximum pause; each vent chooses a fixed delay in 0..maximum once");

  // The flag strip rows of the unit animation provider use the same section constant, so picture,
  // cadence and placement of the flags share one id.
  b.use_section(schema::kFortSection);
  b.group = "Placement";
  FortSettings& fort = cfg::fort;
  // The upper bounds of the two offsets equal the picture's width and height; at x = 160 the flag
  // starts exactly at the right edge.
  b.row("fort.flag_x", "Fort flag x", fort.flag_x, kFortDefaults.flag_x, 0, 160, 0,
        "fort flag offset in px from the top-left of the 160x190 fort picture");
  b.row("fort.flag_y", "Fort flag y", fort.flag_y, kFortDefaults.flag_y, 0, 190);
  // A scale of 0.2 draws the flag at 6.4x4.8 pixels and a scale of 2 at 64x48.
  b.row("fort.flag_scale", "Fort flag size", fort.flag_scale, kFortDefaults.flag_scale, 0.2f, 2, 0,
        "draw scale of the 32x24 fort flag");
  b.row("fort.zone_scale", "Zone flag size", fort.zone_scale, kFortDefaults.zone_scale, 0.2f, 2, 0,
        "draw scale of a territory flag");
  b.group = "Animation";
  b.row("anim.unit.flag_wave_frame", "Flag wave (s/f)", cfg::anim.unit.flag_wave_frame,
        kAnimDefaults.unit.flag_wave_frame, 0.02f, 0.5f, 0, "seconds per cloth-wave frame of territory and fort flags");

  section(b, "global:ring", "Range ring", "Presentation");
  b.group = "Ring";
  RingSettings& ring = cfg::ring;
  b.row("ring.show", "Show", ring.show, kRingDefaults.show, 0, 0, 0, "draw the range ring of the selected unit");
  b.row("ring.use_aggro", "Use aggro radius", ring.use_aggro, kRingDefaults.use_aggro, 0, 0, 0,
        "off: the ring shows the firing range; on: the larger auto-engage radius");
  b.row("ring.radius_scale", "Radius x", ring.radius_scale, kRingDefaults.radius_scale, 0.25f, 2);
  // The row call returns the new entry by reference, which is how the alias list gets attached to
  // it afterwards. The list has to end in nullptr because no length goes with it.
  b.row("ring.color", "Colour", ring.color, kRingDefaults.color, 0, 0, 0,
        "editable as one swatch; a vorn.cfg spelling it ring.r / ring.g / ring.b still loads and keeps that spelling "
        "on save")
      .aliases = kRingAliases;
  b.row("ring.speed", "Spin (gaps/s)", ring.speed, kRingDefaults.speed, 0, 4, 0,
        "the ring's dots move this many gaps per second");

  section(b, "global:ambient", "Ambient life", "World");
  b.group = "Wildlife";
  AmbientConfig& a = cfg::ambient;
  const AmbientConfig& ad = kAmbientDefaults;
  b.row("ambient.animal.speed", "Speed (px/s)", a.animal_speed, ad.animal_speed, 0, 60);
  b.row("ambient.animal.walk_frame", "Walk (s/f)", a.walk_frame, ad.walk_frame, 0.02f, 1);
  b.row("ambient.animal.look_frame", "Look (s/f)", a.look_frame, ad.look_frame, 0.02f, 1);
  b.row("ambient.animal.roam_px", "Roam radius (px)", a.roam_px, ad.roam_px, 0, 320);
  // With a minimum of 1 and a range of 2 the pause falls between 1 and just under 3 seconds; a
  // range of 0 makes it constant.
  b.row("ambient.animal.idle_min", "Idle min (s)", a.idle_min, ad.idle_min, 0, 3, 0,
        "idle dwell = idle min + a random value in [0, 1) x idle range");
  b.row("ambient.animal.idle_range", "Idle range (s)", a.idle_range, ad.idle_range, 0, 3);
  // Unlike the idle minimum and range, the retry and collision waits have a lower bound above
  // zero.
  b.row("ambient.animal.idle_retry", "Retry (s)", a.idle_retry, ad.idle_retry, 0.1f, 2);
  b.row("ambient.animal.idle_coll", "Collision wait (s)", a.idle_coll, ad.idle_coll, 0.1f, 2);
  b.group = "Lava / smoke tiles";
  b.row("ambient.effect.period", "Effect period (s)", a.effect_period, ad.effect_period, 0.05f, 3, 0,
        "flip period of animated lava and smoke tiles on maps without original data; each tile starts at a random "
        "phase");
  b.row("ambient.effect.jitter", "Effect jitter (s)", a.effect_jitter, ad.effect_jitter, 0, 0.3f, 0,
        "random variation of that period; maps without original data only");
}

}  // namespace vorn
