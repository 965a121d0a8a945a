// Schema rows of the HUD weapon pictures and layout, and of the audio settings with the hook
// that hands the master gain to the running mixer.
#include <atomic>

#include "core/config/config.hpp"
#include "core/config/settings.hpp"

namespace vorn {

namespace cfg {
HudSettings hud;
AudioSettings audio;
}  // namespace cfg

namespace {

// Built from the record's own initialisers, so a changed initialiser in HudSettings or
// AudioSettings moves both the starting value and the default of its row.
const HudSettings kHudDefaults{};
const AudioSettings kAudioDefaults{};

// Ties a unit's section to its picture key and its slot in the weapon array. The pointers refer to
// string literals, so nothing has to be freed.
struct UnitSectionRow {
  const char* section;
  const char* title;
  const char* tab;
  const char* key;
  // Used as the index into both the live and the default weapon array. A wrong constant here would
  // make two units share one picture setting.
  HudWeaponKind kind;
};

// Sections of the sixteen unit kinds, in creation order, with their weapon-picture keys.
constexpr UnitSectionRow kUnitSections[] = {
    {"rob:grunt", "Grunt", "Robots", "hud.weapon.grunt", kHudGrunt},
    {"rob:psycho", "Psycho", "Robots", "hud.weapon.psycho", kHudPsycho},
    {"rob:sniper", "Sniper", "Robots", "hud.weapon.sniper", kHudSniper},
    {"rob:tough", "Tough", "Robots", "hud.weapon.tough", kHudTough},
    {"rob:pyro", "Pyro", "Robots", "hud.weapon.pyro", kHudPyro},
    {"rob:laser", "Laser", "Robots", "hud.weapon.laser", kHudLaser},
    {"veh:jeep", "Jeep", "Vehicles", "hud.weapon.jeep", kHudJeep},
    {"veh:light", "Light Tank", "Vehicles", "hud.weapon.light", kHudLight},
    {"veh:medium", "Medium Tank", "Vehicles", "hud.weapon.medium", kHudMedium},
    {"veh:heavy", "Heavy Tank", "Vehicles", "hud.weapon.heavy", kHudHeavy},
    {"veh:apc", "APC", "Vehicles", "hud.weapon.apc", kHudApc},
    {"veh:missile", "Missile Launcher", "Vehicles", "hud.weapon.missile", kHudMissile},
    {"veh:crane", "Crane", "Vehicles", "hud.weapon.crane", kHudCrane},
    {"can:howitzer", "Howitzer", "Cannons", "hud.weapon.howitzer", kHudHowitzer},
    {"can:gatling", "Gatling", "Cannons", "hud.weapon.gatling", kHudGatling},
    {"can:gun", "Light Gun", "Cannons", "hud.weapon.gun", kHudGun},
};

constexpr const char* kWeaponHelp =
    "NSNEWPAN chrome frame shown in the side panel's weapon box (1..6 = foot hand weapons, 100..111 = "
    "vehicle/gun pictures); -1 draws the weapon NAME text instead.";
constexpr const char* kPortraitHelp =
    "nudge to re-align widgets with the native chrome art; off_x is from the window's right edge";
constexpr const char* kMusicHelp = "re-enter the scene to hear a changed track";

}  // namespace

// Preview pictures of the unit sections: the unit sprite settings register them when they exist.
const std::int32_t* config_unit_section_preview(const char* section_id);

// Walks the unit table first, so the unit sections are requested in table order, then adds the
// panel layout in a section of its own.
void config_provide_hud(ConfigSchemaBuilder& b) {
  for (const UnitSectionRow& u : kUnitSections) {
    // The section id is used twice, to name the section and to look up its preview, so the two
    // cannot disagree.
    b.use_section({u.section, u.title, u.tab, "DSPRITES.RSC", config_unit_section_preview(u.section), nullptr});
    b.group = "HUD";
    // Both bounds are 0 although the help lists pictures up to 111 and -1 for text, so the pair
    // cannot be read as a literal range.
    ConfigEntry& e = b.row(u.key, "Weapon picture", cfg::hud.weapon[u.kind], kHudDefaults.weapon[u.kind], 0.0f,
                           0.0f, 0, kWeaponHelp);
    // Set after the row is created, replacing whatever type row() gave the number, so that it is
    // treated as a picture choice.
    e.type = kConfigSprite;
    e.picker_source = "HUD chrome (NSNEWPAN)";
  }
  b.use_section({"global:hud", "HUD panel", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Layout";
  // The box rows leave the bounds to row()'s own default arguments. The portrait rows spell out
  // three zeros because the help text comes after them in the argument list.
  b.row("hud.box.y", "Weapon box y", cfg::hud.box_y, kHudDefaults.box_y);
  b.row("hud.box.h", "Weapon box h", cfg::hud.box_h, kHudDefaults.box_h);
  b.row("hud.box.inset", "Weapon box inset", cfg::hud.box_inset, kHudDefaults.box_inset);
  b.row("hud.portrait.off_x", "Portrait off x", cfg::hud.portrait_off_x, kHudDefaults.portrait_off_x, 0.0f, 0.0f, 0,
        kPortraitHelp);
  b.row("hud.portrait.off_y", "Portrait off y", cfg::hud.portrait_off_y, kHudDefaults.portrait_off_y, 0.0f, 0.0f, 0,
        kPortraitHelp);
}

namespace {
// Atomic so that one thread may install the listener while another applies the gain. It starts
// null, which means no mixer is attached yet.
std::atomic<MasterGainListener> master_gain_listener{nullptr};
}  // namespace

// Storing does not call the listener. Code that attaches a mixer and wants the current gain at
// once must also call config_apply_master_gain. Passing null detaches it.
void config_set_master_gain_listener(MasterGainListener listener) { master_gain_listener.store(listener); }

void config_apply_master_gain() {
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // replaces it in between. Without a listener the call does nothing.
  if (MasterGainListener listener = master_gain_listener.load()) listener(cfg::audio.gain);
}

void config_provide_audio(ConfigSchemaBuilder& b) {
  const AudioSettings& d = kAudioDefaults;
  b.use_section({"global:audio", "Audio", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Mixer";
  // The hook takes no argument and reads cfg::audio.gain itself, so the new value must be in the
  // record before it runs.
  b.row("audio.gain", "Master gain", cfg::audio.gain, d.gain, 0.0f, 1.0f).on_change = config_apply_master_gain;
  // A boost that may exceed 1, on top of the master gain: master 0.5 with music 4 gives 2.0
  // overall. It has no change hook here.
  b.row("audio.music_gain", "Music volume", cfg::audio.music_gain, d.music_gain, 0.0f, 15.0f, 0,
        "OPL3 FM music boost (raw output is quiet); applied on top of master gain. Live.");
  b.group = "Music (AUDIO/<name>.XMI)";
  // The value is the bare name, without folder or extension: a value of X stands for AUDIO/X.XMI.
  b.row("audio.music.menu", "Menu", cfg::audio.music_menu, d.music_menu, 0.0f, 0.0f, 4, kMusicHelp);
  b.row("audio.music.loading", "Loading", cfg::audio.music_loading, d.music_loading, 0.0f, 0.0f, 4, kMusicHelp);
  b.row("audio.music.gameplay", "Gameplay", cfg::audio.music_gameplay, d.music_gameplay, 0.0f, 0.0f, 4, kMusicHelp);
  b.group = "Sound effects (AUDIO/<name>.RAW)";
  // Effects follow the same naming with the RAW extension, and their rows carry no help text or
  // explicit bounds.
  b.row("audio.sfx.gatling", "Gatling", cfg::audio.sfx_gatling, d.sfx_gatling);
  b.row("audio.sfx.radar", "Radar activated", cfg::audio.sfx_radar, d.sfx_radar);
  b.row("audio.sfx.fort_attack", "Fort under attack", cfg::audio.sfx_fort_attack, d.sfx_fort_attack);
  b.row("audio.sfx.manufacture_start", "Manufacture start", cfg::audio.sfx_manufacture_start,
        d.sfx_manufacture_start);
  b.row("audio.sfx.territory_taken", "Territory taken", cfg::audio.sfx_territory_taken, d.sfx_territory_taken);
}

}  // namespace vorn
