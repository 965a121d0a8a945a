#pragma once
// Pictures of guns (howitzer, gatling, light gun, missile launcher) and of their wrecks: the frame
// follows the gun's facing, its crew and whether it fires, from the configured sprite bases and
// strips, with raw records of the full game's bank or the object kind table standing in.
#include <cstdint>

#include "dos/graphics/sprite_choice.hpp"

struct SDL_Texture;

namespace vorn {

// Poses of a gun picture.
inline constexpr int kGunPoseStand = 0;  // 0 and 1 both stand crewed
inline constexpr int kGunPoseFire = 2;
inline constexpr int kGunPoseNone = 3;

// The direction slot 0..7 of a gun facing under `facing.cannon_offset` / `facing.cannon_cw`.
int cannon_direction_slot(int facing);
// Colour set of a gun's team: teams 2, 3 and 4 draw in sets 1 to 3, every other team in set 0.
int cannon_colour_set(int team);

// The frame the configuration and the install choose, before any fallback; invalid when there is none.
SpriteChoice cannon_sprite_choice(int kind, int team, int pose, int facing, int frame);
// The object kind table's picture that stands in for the howitzer and the missile launcher.
SpriteChoice cannon_fallback_choice(int kind, int team, int pose);
SpriteChoice wasted_cannon_choice(int kind, int team);

// Textures from the native sprite bank of the running match; null when there is nothing to draw.
SDL_Texture* cannon_sprite_texture(int kind, int team, int pose, int facing, int frame);
SDL_Texture* wasted_cannon_texture(int kind, int team);

}  // namespace vorn
