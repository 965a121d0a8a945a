#pragma once
// Robot frames of the native sprite bank: the strip of each animation clip by kind, facing and
// frame, in the team's colours. Settings are read on every call, so a reload re-skins robots at once.
#include <cstdint>

struct SDL_Texture;

namespace vorn {

class DSprites;

// Robot animation clips.
enum RobotAnimClip : int { kRobotStand, kRobotWalk, kRobotFire, kRobotDie, kRobotIdle, kRobotDuck };

// The first frame of a DOS infantry action's strip plus `step`; -1 for an action without one.
std::int32_t infantry_action_frame(int action, int slot, int step);

// The bank frame in team colour set team - 1; null for a team outside 1..4, a negative index or
// without the match's bank.
SDL_Texture* team_sprite_texture(int team, std::int32_t index);

// Frames of an idle strip: the kind's setting when above 0, else 11, 10, 12, 11 by variant & 3.
std::uint8_t robot_idle_frame_count(int variant, int kind);

// The sprite index of a robot frame, or -1 when the clip has no strip. `style` is the death style
// for the die clip and the idle variant for the idle clip.
std::int32_t robot_sprite_index(int kind, int clip, int heading, int frame, int style);

// The texture of that frame in the team's colours from `bank` (the match's bank when null); null
// for a team outside 1..4, without a bank or without a strip.
SDL_Texture* robot_sprite_texture(DSprites* bank, int kind, int team, int clip, int heading, int frame, int style);

}  // namespace vorn
