#pragma once
// Records of walking units that the DOS pass's movement steps keep between passes.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct DosVehicleGroupWalk {};  // a vehicle walking on its own line, outside a group
struct DosTempNodeWalk {};      // walking to the current node of a detour

// The idle look-around state of a vehicle: the stand direction (the start of a walk writes 1 down the
// screen or 255 up), the look countdown, the look threshold (an intelligence compared with draws)
// and the turn step (1 or 255).
struct DosVehicleStand {
  std::uint8_t vertical_step = 0;
  std::uint8_t look_countdown = 0;
  std::uint8_t look_threshold = 0;
  std::uint8_t turn_step = 0;
};

// The facing a sliding vehicle turns back to once the slide is over (255 none), and the turns
// left until then.
struct DosVehicleSlideFacing {
  std::uint8_t facing = 255;
  std::uint8_t countdown = 0;
};

// The shield of a unit fresh from a factory.
struct DosExitShield {
  std::uint8_t countdown = 0;
  std::uint8_t shielded = 1;
  std::uint8_t started = 0;  // bit 0: the shield has been started
};

// The hull item a robot stands ready to mount after its walk; the pass suffix consumes it.
struct DosMountReady {
  Entity item = kNullEntity;
};

// A chase given up: the target not to chase again for a while.
struct ChaseBlock {
  Entity target = kNullEntity;
  float seconds = 0.0f;
};

// A route given up: no new route for a while.
struct PathBlock {
  float seconds = 0.0f;
};

// Distance a vehicle has driven since its last dust puff (maps without DOS data). Kept on the
// vehicle so it goes with it.
struct DustDistance {
  float distance = 0.0f;
};

// A short sprite effect on the battlefield (dust puffs and the like).
struct Vfx {
  std::uint8_t kind = 0;
  std::uint8_t variant = 0;
  std::uint8_t frame = 0;
  std::uint8_t frame_count = 3;
  float elapsed = 0.0f;
  float frame_time = 0.07f;
};

}  // namespace vorn
