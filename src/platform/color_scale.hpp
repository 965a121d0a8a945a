#pragma once
// SDL2 has no render colour scale. The scene is drawn unscaled and then multiplied once over the
// whole canvas, which gives the same picture for scales up to 2.
#include "platform/sdl.hpp"

namespace vorn {

// Multiplies every pixel of the current viewport by `scale` (0..2; 1 and NaN do nothing).
// Draw colour and blend mode are restored afterwards.
void apply_render_color_scale(SDL_Renderer* renderer, float scale);

}  // namespace vorn
