// Schema rows of the game-wide tuning areas: combat, economy, the computer player, paths and
// movement, visual effects, camera, main menu, sprite facing, installation and the lobby.
#include "core/config/config.hpp"
#include "core/config/settings.hpp"

namespace vorn {

namespace cfg {
VfxSettings vfx;
// These fields appear in two sections: production, grenades and repair under economy, but path
// delay, roads and auto-grab under pathfinding.
GameplaySettings gameplay;
CombatSettings combat;
AiSettings ai;
PathSettings path;
CameraSettings camera;
MenuSettings menu;
// Holds a sub-record for robots, jeep, tanks, turret, cannon and animals, each with its own offset
// and direction flag.
FacingSettings facing;
InstallSettings install;
NetSettings net;
}  // namespace cfg

namespace {

// The built-in defaults: the records' own initial values, kept apart so a reload can restore them.
const struct {
  // A new settings area needs a member here as well as its live record above, because each row
  // names both. Members are reached by name, so their order is free, and being const they keep
  // their initial values for the whole run.
  VfxSettings vfx;
  GameplaySettings gameplay;
  CombatSettings combat;
  AiSettings ai;
  PathSettings path;
  CameraSettings camera;
  MenuSettings menu;
  FacingSettings facing;
  InstallSettings install;
  NetSettings net;
} kDefaults{};

}  // namespace

// The builder is stateful: use_section comes first, then group, then the rows that belong under
// them, so moving a row also changes where it is shown. Each row names its field twice, once in
// cfg and once in kDefaults. When copying a row change both, since a mismatch of equal types
// compiles and gives the row the wrong default.
void config_provide_global_areas(ConfigSchemaBuilder& b) {
  b.use_section({"global:combat", "Combat", "Rules", nullptr, nullptr, "global multipliers over the 1:1 ROBOTS.DAT stats; 1.0 = DOS"});
  b.group = "Scales";
  // The range stops at 0.1, so this factor cannot cancel damage altogether. At 2.0 a weapon
  // dealing 20 deals 40.
  b.row("combat.damage_scale", "Damage x", cfg::combat.damage_scale, kDefaults.combat.damage_scale, 0.1f, 10.0f, 1);
  // The bounds mirror each other around 1.0: a quarter at the low end, four times at the high end.
  // Aggro and projectile speed use the same span.
  b.row("combat.range_scale", "Range x", cfg::combat.range_scale, kDefaults.combat.range_scale, 0.25f, 4.0f, 1);
  b.row("combat.fire_rate_scale", "Fire rate x", cfg::combat.fire_rate_scale, kDefaults.combat.fire_rate_scale, 0.1f, 10.0f, 1);
  b.row("combat.move_speed_scale", "Move speed x", cfg::combat.move_speed_scale, kDefaults.combat.move_speed_scale, 0.1f, 10.0f, 1);
  // Separate from the range factor: scaling one leaves the other at its own value, so the two can
  // drift apart if just one is changed.
  b.row("combat.aggro_scale", "Aggro x", cfg::combat.aggro_scale, kDefaults.combat.aggro_scale, 0.25f, 4.0f, 1);
  b.row("combat.projectile_speed_scale", "Projectile speed x", cfg::combat.projectile_speed_scale, kDefaults.combat.projectile_speed_scale, 0.25f, 4.0f, 1);
  // Bounds the factor, not the product: at 3.0 a base chance of 0.5 multiplies to 1.5, which is
  // above certainty.
  b.row("combat.hit_chance_scale", "Hit chance x", cfg::combat.hit_chance_scale, kDefaults.combat.hit_chance_scale, 0.1f, 3.0f, 0);
  // Unlike the hit chance factor this one may be 0, which turns any snipe chance it multiplies
  // into 0. The scatter factor can be zeroed the same way.
  b.row("combat.snipe_scale", "Snipe x", cfg::combat.snipe_scale, kDefaults.combat.snipe_scale, 0.0f, 3.0f, 0);
  b.row("combat.scatter_scale", "Scatter x", cfg::combat.scatter_scale, kDefaults.combat.scatter_scale, 0.0f, 3.0f, 0);
  // A distance in pixels, not a multiplier, although it sits in the group of scales; 1.0 here
  // means one pixel.
  b.row("combat.point_blank_px", "Point blank (px)", cfg::combat.point_blank_px, kDefaults.combat.point_blank_px, 0.0f, 128.0f, 0);
  b.group = "Explosions (AoE)";
  b.row("combat.aoe_w", "Blast box w (px)", cfg::combat.aoe_w, kDefaults.combat.aoe_w, 0.0f, 0.0f, 0);
  b.row("combat.aoe_h", "Blast box h (px)", cfg::combat.aoe_h, kDefaults.combat.aoe_h, 0.0f, 0.0f, 0);
  b.group = "Missile dodge";
  b.row("combat.dodge", "Squads dodge shells", cfg::combat.dodge, kDefaults.combat.dodge, 0.0f, 0.0f, 0);
  // Cannot go down to 0, so some pause remains between dodges at the lowest setting. To stop
  // dodging, use the switch above instead of a long cooldown.
  b.row("combat.dodge_cooldown_s", "Dodge cooldown (s)", cfg::combat.dodge_cooldown_s, kDefaults.combat.dodge_cooldown_s, 0.1f, 5.0f, 0);
  b.use_section({"global:economy", "Economy & production", "Rules", nullptr, nullptr, nullptr});
  b.group = "Production";
  b.row("gameplay.production_speed", "Production speed x", cfg::gameplay.production_speed, kDefaults.gameplay.production_speed, 0.1f, 10.0f, 1);
  // The lower bound of 1 keeps zero out of the divisor. Keep it above zero if the range is ever
  // widened.
  b.row("gameplay.rate_divisor", "Rate divisor", cfg::gameplay.rate_divisor, kDefaults.gameplay.rate_divisor, 1.0f, 20.0f, 0);
  // Starts at 1, so the cap cannot be set to a value that would hold the rate at nothing.
  b.row("gameplay.rate_cap", "Rate cap", cfg::gameplay.rate_cap, kDefaults.gameplay.rate_cap, 1.0f, 26.0f, 0);
  b.group = "Limits";
  // Zero is accepted here, unlike the rate rows above, whose ranges start at 1.
  b.row("gameplay.unit_cap", "Unit cap", cfg::gameplay.unit_cap, kDefaults.gameplay.unit_cap, 0.0f, 50.0f, 0);
  b.row("gameplay.exit_ticks", "Exit ticks", cfg::gameplay.exit_ticks, kDefaults.gameplay.exit_ticks, 0.0f, 280.0f, 0);
  b.group = "Grenades";
  // A box yields at least one grenade, while the damage, cooldown and lob speed rows below accept
  // 0.
  b.row("gameplay.grenades_per_box", "Per box", cfg::gameplay.grenades_per_box, kDefaults.gameplay.grenades_per_box, 1.0f, 50.0f, 4);
  b.row("gameplay.grenade_damage", "Damage", cfg::gameplay.grenade_damage, kDefaults.gameplay.grenade_damage, 0.0f, 200.0f, 0);
  b.row("gameplay.grenade_cooldown", "Throw cooldown (s)", cfg::gameplay.grenade_cooldown, kDefaults.gameplay.grenade_cooldown, 0.0f, 5.0f, 0);
  b.row("gameplay.grenade_speed_pps", "Lob speed (px/s)", cfg::gameplay.grenade_speed_pps, kDefaults.gameplay.grenade_speed_pps, 0.0f, 400.0f, 0);
  b.group = "Destructibles";
  b.row("gameplay.rock_health", "Rock column HP", cfg::gameplay.rock_health, kDefaults.gameplay.rock_health, 0.0f, 128.0f, 0);
  b.group = "Behaviour";
  // Seconds between ticks, so smaller is faster: 0.05 is twenty ticks a second, 2.0 is one tick
  // every two seconds.
  b.row("gameplay.repair_tick_s", "Repair tick (s)", cfg::gameplay.repair_tick_s, kDefaults.gameplay.repair_tick_s, 0.05f, 2.0f, 0);
  // Measured in tiles, whereas the auto-grab range further down is in pixels; the two numbers
  // cannot be compared directly.
  b.row("gameplay.repair_range_tiles", "Repair range (tiles)", cfg::gameplay.repair_range_tiles, kDefaults.gameplay.repair_range_tiles, 1.0f, 20.0f, 0);
  // As with the rate divisor, the range stays clear of zero; here it starts at 20.
  b.row("gameplay.repair_divisor", "Repair divisor", cfg::gameplay.repair_divisor, kDefaults.gameplay.repair_divisor, 20.0f, 1000.0f, 0);
  b.use_section({"global:ai", "AI (Blue)", "Rules", nullptr, nullptr, nullptr});
  b.group = "Behaviour";
  b.row("ai.enabled", "AI enabled", cfg::ai.enabled, kDefaults.ai.enabled, 0.0f, 0.0f, 16);
  b.group = "Factory build bias";
  // Zero-based: 0 to 5 numbers six robot kinds and 0 to 6 in the next row seven vehicle kinds. The
  // upper bounds must grow if a kind is added to either class.
  b.row("ai.max_robot_idx", "Max robot idx", cfg::ai.max_robot_idx, kDefaults.ai.max_robot_idx, 0.0f, 5.0f, 128);
  b.row("ai.max_vehicle_idx", "Max vehicle idx", cfg::ai.max_vehicle_idx, kDefaults.ai.max_vehicle_idx, 0.0f, 6.0f, 128);
  // This section mixes two records. The key prefix follows the record that holds the value, not
  // the section it is shown in, so "gameplay.path_delay" and "path.max_bumps" stand side by side.
  b.use_section({"global:path", "Pathfinding & movement", "Rules", nullptr, nullptr, "movement + routing feel; defaults = the DOS-derived values"});
  b.group = "Pathfinder latency";
  b.row("gameplay.path_delay", "Path delay (s)", cfg::gameplay.path_delay, kDefaults.gameplay.path_delay, 0.0f, 2.0f, 0);
  // Its ceiling is a quarter of the delay's: 0.5 s against 2.0 s. Both can be 0, which leaves no
  // added wait from either.
  b.row("gameplay.path_stagger", "Path stagger (s)", cfg::gameplay.path_stagger, kDefaults.gameplay.path_stagger, 0.0f, 0.5f, 0);
  b.group = "Bump & give-up";
  // At least one bump has to be allowed; a limit of 0 is outside the range.
  b.row("path.max_bumps", "Max bumps", cfg::path.max_bumps, kDefaults.path.max_bumps, 1.0f, 250.0f, 1);
  b.row("path.goal_ring", "Goal ring (tiles)", cfg::path.goal_ring, kDefaults.path.goal_ring, 1.0f, 12.0f, 0);
  // Both block times accept 0, which gives a block of no duration. They are separate values, one
  // for chases and one for paths.
  b.row("path.chase_block_s", "Chase block (s)", cfg::path.chase_block_s, kDefaults.path.chase_block_s, 0.0f, 10.0f, 0);
  b.row("path.path_block_s", "Path block (s)", cfg::path.path_block_s, kDefaults.path.path_block_s, 0.0f, 10.0f, 0);
  // Fractions of a tile are accepted, down to half a tile.
  b.row("path.chase_stale_tiles", "Chase stale (tiles)", cfg::path.chase_stale_tiles, kDefaults.path.chase_stale_tiles, 0.5f, 8.0f, 0);
  // The range stops at half a pixel. A radius of 0 would demand an exact hit on the target point,
  // which a unit moving in fractional steps can miss.
  b.row("path.arrival_radius", "Arrival radius (px)", cfg::path.arrival_radius, kDefaults.path.arrival_radius, 0.5f, 8.0f, 0);
  b.row("path.side_step", "Side-step at destination", cfg::path.side_step, kDefaults.path.side_step, 0.0f, 0.0f, 0);
  b.group = "Sprite clearance (px)";
  // The planning and moving margins are independent rows. Nothing here keeps one at or below the
  // other, so check both when changing either.
  b.row("path.plan_margin_px", "Plan margin", cfg::path.plan_margin_px, kDefaults.path.plan_margin_px, 0.0f, 6.0f, 0);
  b.row("path.move_margin_px", "Move margin", cfg::path.move_margin_px, kDefaults.path.move_margin_px, 0.0f, 8.0f, 0);
  b.group = "Unit separation";
  // A radius applies to one unit, so two robots at the 16 px limit have radii adding up to 32 px,
  // and a robot beside a vehicle at its limit of 24 px up to 40 px.
  b.row("path.sep_robot_r", "Robot radius (px)", cfg::path.sep_robot_r, kDefaults.path.sep_robot_r, 0.0f, 16.0f, 0);
  b.row("path.sep_vehicle_r", "Vehicle radius (px)", cfg::path.sep_vehicle_r, kDefaults.path.sep_vehicle_r, 0.0f, 24.0f, 0);
  b.row("path.sep_rate", "Resolve rate (/s)", cfg::path.sep_rate, kDefaults.path.sep_rate, 0.0f, 30.0f, 0);
  // The rate above is per second but this cap is per frame, so its effect over time depends on the
  // frame rate: 8 px a frame is 480 px/s at 60 frames a second and 240 px/s at 30.
  b.row("path.sep_max_px", "Max shove (px/frame)", cfg::path.sep_max_px, kDefaults.path.sep_max_px, 0.5f, 8.0f, 0);
  b.group = "Roads (legacy maps)";
  // Starts at 1.0, so a road can speed a unit up or leave it alone but not slow it down.
  b.row("gameplay.road_speed", "Road speed x", cfg::gameplay.road_speed, kDefaults.gameplay.road_speed, 1.0f, 3.0f, 0);
  b.row("gameplay.road_route", "Route along roads", cfg::gameplay.road_route, kDefaults.gameplay.road_route, 0.0f, 0.0f, 0);
  b.row("gameplay.road_attract", "Road attract (tiles)", cfg::gameplay.road_attract, kDefaults.gameplay.road_attract, 0.0f, 20.0f, 0);
  // The ranges of these rows overlap: the cost can be as low as 10 while the centre bonus can
  // reach 20. The floor's range begins at 1, so the floor itself stays positive whatever the other
  // two are set to.
  b.row("path.road_cost", "Road cost", cfg::path.road_cost, kDefaults.path.road_cost, 10.0f, 100.0f, 0);
  b.row("path.road_center_bonus", "Centre bonus", cfg::path.road_center_bonus, kDefaults.path.road_center_bonus, 0.0f, 20.0f, 0);
  b.row("path.road_center_floor", "Centre floor", cfg::path.road_center_floor, kDefaults.path.road_center_floor, 1.0f, 46.0f, 0);
  b.row("path.road_diag_penalty", "Diag penalty", cfg::path.road_diag_penalty, kDefaults.path.road_diag_penalty, 0.0f, 60.0f, 0);
  b.group = "Idle behaviour";
  // The interval cannot reach 0, whereas the range in the next row can.
  b.row("gameplay.auto_grab_tick", "Auto-grab tick (s)", cfg::gameplay.auto_grab_tick, kDefaults.gameplay.auto_grab_tick, 0.1f, 3.0f, 0);
  b.row("gameplay.auto_grab_range", "Auto-grab range (px)", cfg::gameplay.auto_grab_range, kDefaults.gameplay.auto_grab_range, 0.0f, 640.0f, 0);
  b.use_section({"global:vfx", "Visual effects", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Death";
  // Seconds per frame, so a larger value plays slower: 0.02 is fifty frames a second, 0.3 a little
  // over three.
  b.row("vfx.explosion_frame", "Explosion (s/f)", cfg::vfx.explosion_frame, kDefaults.vfx.explosion_frame, 0.02f, 0.3f, 0);
  b.row("vfx.spark_spread_px", "Spark spread (px)", cfg::vfx.spark_spread_px, kDefaults.vfx.spark_spread_px, 0.0f, 40.0f, 0);
  // A multiplier on the debris lifetime, unlike the wreck linger below, which is a time in
  // seconds.
  b.row("vfx.debris_life_scale", "Debris lifetime x", cfg::vfx.debris_life_scale, kDefaults.vfx.debris_life_scale, 0.1f, 4.0f, 0);
  b.row("vfx.wreck_linger_s", "Wreck linger (s)", cfg::vfx.wreck_linger_s, kDefaults.vfx.wreck_linger_s, 0.5f, 10.0f, 0);
  b.group = "Dust";
  // Spaced by distance in pixels and not by time, with a minimum of 4 so that the spacing cannot
  // shrink to nothing.
  b.row("vfx.dust_interval_px", "Dust interval (px)", cfg::vfx.dust_interval_px, kDefaults.vfx.dust_interval_px, 4.0f, 64.0f, 0);
  b.row("vfx.dust_frame", "Dust (s/f)", cfg::vfx.dust_frame, kDefaults.vfx.dust_frame, 0.02f, 0.4f, 0);
  b.use_section({"global:camera", "Camera", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Behaviour";
  // A narrow band of ten percent either side of 1.0.
  b.row("camera.default_zoom", "Default zoom", cfg::camera.default_zoom, kDefaults.camera.default_zoom, 0.9f, 1.1f, 4);
  b.row("camera.pan_speed", "Pan speed", cfg::camera.pan_speed, kDefaults.camera.pan_speed, 100.0f, 2000.0f, 0);
  // The range starts just above 1 because a factor of exactly 1 would leave the zoom unchanged.
  // Ten steps of 1.05 multiply to about 1.63.
  b.row("camera.zoom_step", "Zoom step", cfg::camera.zoom_step, kDefaults.camera.zoom_step, 1.005f, 1.05f, 0);
  b.row("camera.glide", "Glide", cfg::camera.glide, kDefaults.camera.glide, 2.0f, 40.0f, 0);
  b.row("camera.edge_scroll", "Edge scroll", cfg::camera.edge_scroll, kDefaults.camera.edge_scroll, 0.0f, 0.0f, 0);
  b.row("camera.edge_margin", "Edge margin", cfg::camera.edge_margin, kDefaults.camera.edge_margin, 4.0f, 48.0f, 0);
  b.use_section({"global:menu", "Main menu", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Options panel";
  b.row("menu.gamma", "Gamma", cfg::menu.gamma, kDefaults.menu.gamma, 0.6f, 1.4f, 0);
  // May be negative, unlike the gamma row, and 0 lies inside its range.
  b.row("menu.dac_bias", "DOS gamma", cfg::menu.dac_bias, kDefaults.menu.dac_bias, -3.0f, 1.0f, 0);
  b.row("menu.scenes", "Intro scenes", cfg::menu.scenes, kDefaults.menu.scenes, 0.0f, 0.0f, 0);
  b.row("menu.svga", "SVGA", cfg::menu.svga, kDefaults.menu.svga, 0.0f, 0.0f, 0);
  b.group = "Intro timing";
  b.row("menu.splash_hold", "Splash hold", cfg::menu.splash_hold, kDefaults.menu.splash_hold, 0.0f, 6.0f, 0);
  // Neither fade can be shorter than 0.1 s, so their durations can be divided by. The splash hold
  // above may be 0.
  b.row("menu.fade_out", "Fade out", cfg::menu.fade_out, kDefaults.menu.fade_out, 0.1f, 3.0f, 0);
  b.row("menu.fade_in", "Fade in", cfg::menu.fade_in, kDefaults.menu.fade_in, 0.1f, 4.0f, 0);
  b.use_section({"global:facing", "Facing mapping", "Presentation", nullptr, nullptr, "fix a unit drawn facing the wrong way (live)"});
  b.group = "Facing";
  // Offsets 0 to 7 cover eight steps of a turn; a step of 8 would bring the sprite round to 0
  // again. The offset and the direction flag are separate corrections: one shifts the starting
  // facing, the other sets which way the facings run.
  b.row("facing.robot_offset", "Robots offset", cfg::facing.robot.offset, kDefaults.facing.robot.offset, 0.0f, 7.0f, 0);
  b.row("facing.robot_cw", "Robots CW", cfg::facing.robot.cw, kDefaults.facing.robot.cw, 0.0f, 0.0f, 0);
  b.row("facing.jeep_offset", "Jeep offset", cfg::facing.jeep.offset, kDefaults.facing.jeep.offset, 0.0f, 7.0f, 0);
  b.row("facing.jeep_cw", "Jeep CW", cfg::facing.jeep.cw, kDefaults.facing.jeep.cw, 0.0f, 0.0f, 0);
  b.row("facing.tank_offset", "Tanks offset", cfg::facing.tank.offset, kDefaults.facing.tank.offset, 0.0f, 7.0f, 0);
  b.row("facing.tank_cw", "Tanks CW", cfg::facing.tank.cw, kDefaults.facing.tank.cw, 0.0f, 0.0f, 0);
  b.row("facing.tank_flip", "Legacy tanks flip (unused)", cfg::facing.tank.flip, kDefaults.facing.tank.flip, 0.0f, 0.0f, 0);
  // The turret has its own pair, so correcting a tank hull leaves the turret as it was.
  b.row("facing.turret_offset", "Turret offset", cfg::facing.turret.offset, kDefaults.facing.turret.offset, 0.0f, 7.0f, 0);
  b.row("facing.turret_cw", "Turret CW", cfg::facing.turret.cw, kDefaults.facing.turret.cw, 0.0f, 0.0f, 0);
  b.row("facing.cannon_offset", "Cannon offset", cfg::facing.cannon.offset, kDefaults.facing.cannon.offset, 0.0f, 7.0f, 0);
  b.row("facing.cannon_cw", "Cannon CW", cfg::facing.cannon.cw, kDefaults.facing.cannon.cw, 0.0f, 0.0f, 0);
  b.row("facing.animal_offset", "Animals offset", cfg::facing.animal.offset, kDefaults.facing.animal.offset, 0.0f, 7.0f, 0);
  b.row("facing.animal_cw", "Animals CW", cfg::facing.animal.cw, kDefaults.facing.animal.cw, 0.0f, 0.0f, 0);
  b.use_section({"global:install", "Installation", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Paths";
  b.row("install.demo_url", "Legacy demo URL (unused)", cfg::install.demo_url, kDefaults.install.demo_url, 0.0f, 0.0f, 160);
  // A directory has no numeric range; the zeros fill the bound positions so that the last argument
  // can be given.
  b.row("install.dos_dir", "DOS install dir", cfg::install.dos_dir, kDefaults.install.dos_dir, 0.0f, 0.0f, 4);
  b.use_section({"global:net", "Multiplayer", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Lobby";
  b.row("net.type", "Network Type", cfg::net.type, kDefaults.net.type, 0.0f, 0.0f, 0);
  b.row("net.name", "Player name", cfg::net.name, kDefaults.net.name, 0.0f, 0.0f, 0);
  // Zero-based, giving sixteen groups from 0 to 15.
  b.row("net.group", "Battle group", cfg::net.group, kDefaults.net.group, 0.0f, 15.0f, 0);
}

}  // namespace vorn
