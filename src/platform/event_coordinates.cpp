/*
 * Rewrites the pointer position of a mouse wheel event in place, cutting fractions of a canvas
 * unit, and leaves other events alone.
 */
#include "platform/event_coordinates.hpp"

namespace vorn {

void convert_event_to_render_coordinates(SDL_Renderer* renderer, SDL_Event& event) {
  if (!renderer || event.type != SDL_MOUSEWHEEL) return;
  float x = 0.0f, y = 0.0f;
  SDL_RenderWindowToLogical(renderer, event.wheel.mouseX, event.wheel.mouseY, &x, &y);
  event.wheel.mouseX = static_cast<Sint32>(x);
  event.wheel.mouseY = static_cast<Sint32>(y);
}

}  // namespace vorn
