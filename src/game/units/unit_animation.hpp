#pragma once
// The robot animation pass: once per match update it picks every robot's sequence, frame and
// texture. Walk cycles follow the DOS movement cadence, standing robots turn and fidget now and
// then, fire, death and duck strips play out, and DOS infantry states show their fixed poses.
#include <cstdint>

namespace vorn {

struct World;
class DSprites;

// `bank` is handed to the robot frame look-up (null: the match's bank). Writes only Animation, the
// Sprite's texture, Fidget and, for idle robots, Heading; its only draws are the World's
// idle_animation_rng.
void run_unit_animation_pass(World& world, DSprites* bank, float dt);

// The bank frame of a robot firing at a point with the weapon of terrain fire `mode` (0 grenade,
// 1 rocket, 2 flamer, 3 laser; other modes throw grenades) at `phase`, facing octant code `d`.
std::int32_t robot_fire_pose_index(std::int32_t mode, std::uint8_t phase, std::uint8_t d);

}  // namespace vorn
