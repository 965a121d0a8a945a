#pragma once
// The level's decorations: the animation definition of a decoration's DOS object kind, read from
// the decoration settings at each use so a reloaded configuration applies at once, and the pass
// that applies it and lets the volcano vents rest between eruptions. Purely cosmetic: the rest
// delays come from the C library generator, never from a simulation stream.
#include <cstdint>

namespace vorn {

struct World;

struct DecorAnimDef {
  std::int32_t sprite_base = -1;  // -1: nothing to draw
  std::int32_t frames = 1;
  float frame_time = 0.0f;  // seconds per frame
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  float dwell = 0.0f;  // the longest rest on frame 0, seconds
  float dim = 1.0f;    // brightness of a resting vent
};

DecorAnimDef decor_anim_def(int kind);

// Places and animates every decoration; nothing without a sprite bank.
void run_decor_anim_pass(World& world, float elapsed);

}  // namespace vorn
