#pragma once
// Puts an event's window coordinates into the renderer's logical canvas. SDL2 already converts
// mouse motion and buttons of events that carry the renderer's window id; the wheel's pointer
// position is left in window pixels, so it is converted here.
#include "platform/sdl.hpp"

namespace vorn {

void convert_event_to_render_coordinates(SDL_Renderer* renderer, SDL_Event& event);

}  // namespace vorn
