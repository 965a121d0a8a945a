#pragma once
// Which sprite-bank frame each part of a vehicle uses (chassis, turret, hatch lid, gunner, wreck
// and the extra pieces of the APC and crane) and at what pixel offset it is drawn, for a kind, a
// team and the chassis and turret facings. Choices come from the configuration (sprite bases,
// strip rows, facing pairs), with fallbacks to frames of the original bank. Settings are read on
// every call, so a reload shows at once.
#include <array>
#include <cstdint>

#include "dos/graphics/sprite_choice.hpp"

struct SDL_Texture;

namespace vorn {

class DSprites;

struct VehiclePartOffsets {
  float chassis_x = 0, chassis_y = 0;
  float turret_x = 0, turret_y = 0;
  float barrel_x = 0, barrel_y = 0;
  float lid_x = 0, lid_y = 0;
  float crew_x = 0, crew_y = 0;
  std::uint8_t layered = 0;  // 1: jeep, light, medium
};

struct VehicleExtraPart {
  SDL_Texture* texture = nullptr;
  float x = 0, y = 0;
  std::uint8_t above = 0;  // 1: drawn above the other parts
};

// The same piece before it is turned into a texture.
struct VehicleExtraSprite {
  SpriteChoice sprite;
  float x = 0, y = 0;
  std::uint8_t above = 0;
};

std::int32_t resolve_vehicle_chassis_frame(int kind, int facing, int frame);
std::int32_t resolve_vehicle_turret_frame(int kind, int turret_facing, int frame);
// The object kind table's sprite for the heavy, APC, missile launcher and crane; -1 otherwise.
std::int32_t vehicle_dos_table_frame(int kind);

SpriteChoice vehicle_part_sprite(int kind, int team, int facing, int frame);
SpriteChoice vehicle_lid_sprite(int kind, int team, int turret_facing, int lid_frame);
SpriteChoice vehicle_crew_sprite(int kind, int team, int turret_facing, int crew_frame);
SpriteChoice vehicle_wreck_sprite(int kind, int team);
// The APC's turret piece or the crane's body and arm, full game only; returns how many were written.
int vehicle_extra_sprites(int kind, int team, int chassis_facing, int turret_facing,
                          std::array<VehicleExtraSprite, 2>& out, int body_facing = -1, int arm_frame = -1);

VehiclePartOffsets resolve_vehicle_frames(int kind, int chassis_facing, int turret_facing, int hatch_state);

// Texture forms of the choices above, from the native sprite bank of the running match (the bank
// arguments are not used); null without a bank or a frame.
SDL_Texture* resolve_vehicle_part_texture(DSprites* bank, int kind, int team, int facing, int frame,
                                          int* out_value = nullptr);
SDL_Texture* resolve_vehicle_lid_texture(DSprites* bank, int kind, int team, int turret_facing, int lid_frame);
SDL_Texture* resolve_vehicle_crew_texture(DSprites* bank, int kind, int team, int turret_facing, int crew_frame);
SDL_Texture* resolve_vehicle_wreck_texture(int kind, int team);
// Writes the pieces that have a texture into `out`; returns how many (0, 1 or 2).
int resolve_vehicle_draw(int kind, int team, int chassis_facing, int turret_facing,
                         std::array<VehicleExtraPart, 2>& out, int body_facing = -1, int arm_frame = -1);

}  // namespace vorn
