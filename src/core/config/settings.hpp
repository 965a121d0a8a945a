#pragma once
// The game-wide settings records. Each holds its built-in defaults from program start; only the
// configuration loader writes them (and the few screens named next to their fields).
#include <atomic>
#include <cstdint>
#include <string>

namespace vorn {

// Weapon picture order of the HUD record (not the order of the schema rows).
enum HudWeaponKind : int {
  kHudGrunt, kHudSniper, kHudPyro, kHudLaser, kHudTough, kHudPsycho,
  kHudJeep, kHudLight, kHudMedium, kHudHeavy, kHudApc, kHudMissile, kHudCrane,
  kHudGun, kHudGatling, kHudHowitzer, kHudWeaponCount
};

struct HudSettings {
  std::int32_t weapon[kHudWeaponCount] = {1, 1, 2, 3, 4, 5, 101, 108, 111, 103, 110, 105, 107, 106, 104, 102};
  std::int32_t box_y = 104;
  std::int32_t box_h = 56;
  std::int32_t box_inset = 8;
  std::int32_t portrait_off_x = 90;
  std::int32_t portrait_off_y = 42;
};

struct AudioSettings {
  float gain = 0.75f;
  float music_gain = 3.0f;  // read on the audio thread: use audio_music_gain() there
  std::string music_menu = "AOPTIONS";
  std::string music_loading = "ABATTLE";
  std::string music_gameplay = "AV1";
  std::string sfx_gatling = "GATTGUN";
  std::string sfx_radar = "COMP09";
  std::string sfx_fort_attack = "COMP16";
  std::string sfx_manufacture_start = "COMP04";
  std::string sfx_territory_taken = "ROB49";
};

struct VfxSettings {
  float explosion_frame = 0.13f;
  float spark_spread_px = 10.0f;
  float dust_interval_px = 14.0f;
  float dust_frame = 0.12f;
  float debris_life_scale = 1.0f;
  float wreck_linger_s = 3.0f;
};

struct GameplaySettings {
  float production_speed = 1.0f;
  std::int32_t rate_divisor = 4;
  std::int32_t rate_cap = 26;
  std::int32_t unit_cap = 0;
  std::int32_t exit_ticks = 68;
  float road_speed = 1.689f;
  bool road_route = true;
  std::int32_t road_attract = 5;
  float auto_grab_tick = 0.7f;
  float auto_grab_range = 220.0f;
  float repair_tick_s = 0.25f;
  std::int32_t repair_range_tiles = 6;
  std::int32_t repair_divisor = 200;
  std::int32_t grenades_per_box = 20;
  std::int32_t grenade_damage = 0;
  float grenade_cooldown = 0.0f;
  float grenade_speed_pps = 0.0f;
  std::int32_t rock_health = 0;
  float path_delay = 0.4f;
  float path_stagger = 0.1f;
};

struct CombatSettings {
  float damage_scale = 1.0f;
  float range_scale = 1.0f;
  float fire_rate_scale = 1.0f;
  float move_speed_scale = 1.0f;
  float aggro_scale = 1.0f;
  float projectile_speed_scale = 1.0f;
  float hit_chance_scale = 1.0f;
  float snipe_scale = 1.0f;
  float scatter_scale = 1.0f;
  float point_blank_px = 32.0f;
  std::int32_t aoe_w = 44;
  std::int32_t aoe_h = 32;
  bool dodge = true;
  float dodge_cooldown_s = 68.0f / 70.0f;
};

struct AiSettings {
  bool enabled = true;
  std::int32_t max_robot_idx = 3;
  std::int32_t max_vehicle_idx = 6;
};

struct PathSettings {
  float arrival_radius = 2.0f;
  std::int32_t max_bumps = 8;
  float chase_block_s = 4.0f;
  float path_block_s = 3.0f;
  float chase_stale_tiles = 2.0f;
  std::int32_t goal_ring = 6;
  bool side_step = true;
  float plan_margin_px = 1.0f;
  float move_margin_px = 3.5f;
  // The separation pass indexes these two by unit class: keep them adjacent and in this order.
  float sep_robot_r = 8.0f;
  float sep_vehicle_r = 15.0f;
  float sep_rate = 8.0f;
  float sep_max_px = 3.0f;
  std::int32_t road_cost = 46;
  std::int32_t road_center_bonus = 8;
  std::int32_t road_center_floor = 16;
  std::int32_t road_diag_penalty = 24;
};

struct CameraSettings {
  float default_zoom = 1.0f;
  float pan_speed = 600.0f;
  float zoom_step = 1.025f;
  float glide = 12.0f;
  bool edge_scroll = true;
  float edge_margin = 16.0f;
};

struct MenuSettings {
  float gamma = 1.0f;
  std::int32_t dac_bias = -1;  // also written by the main menu's options panel
  bool scenes = true;          // also written by the options panel
  bool svga = true;            // also written by the options panel
  float splash_hold = 3.0f;
  float fade_out = 0.6f;
  float fade_in = 1.6f;
};

struct FacingPair {
  std::int32_t offset = 2;
  bool cw = true;
};

struct TankFacing {
  std::int32_t offset = 2;
  bool cw = true;
  bool flip = false;
};

struct FacingSettings {
  FacingPair robot;
  FacingPair jeep;
  TankFacing tank;
  FacingPair turret;
  FacingPair cannon;
  FacingPair animal;
};

struct InstallSettings {
  std::string demo_url;
  std::string dos_dir;
};

struct NetSettings {
  std::string type;   // also written by the lobby and network screens
  std::string name;   // also written by the lobby and network screens
  std::int32_t group = 0;
};

// The sprite direction slot 0..7 of a unit facing f (the original's numbering) under a facing pair.
inline int facing_slot(int facing, std::int32_t offset, bool cw) {
  return cw ? (facing + offset) & 7 : (offset - facing) & 7;
}

namespace cfg {
extern HudSettings hud;
extern AudioSettings audio;
extern VfxSettings vfx;
extern GameplaySettings gameplay;
extern CombatSettings combat;
extern AiSettings ai;
extern PathSettings path;
extern CameraSettings camera;
extern MenuSettings menu;
extern FacingSettings facing;
extern InstallSettings install;
extern NetSettings net;
}  // namespace cfg

// The music gain as the audio thread must read it (a reload may write it at the same time).
inline float audio_music_gain() {
  return std::atomic_ref<float>(cfg::audio.music_gain).load(std::memory_order_relaxed);
}

}  // namespace vorn
