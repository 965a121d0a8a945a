/*
 * Destroys the owned SDL handles, emptying each member first so that a repeated reset does
 * nothing.
 */
#include "core/window_handles.hpp"

#include "platform/texture_properties.hpp"

namespace vorn {

void Window::reset() {
  if (window_) SDL_DestroyWindow(std::exchange(window_, nullptr));
}

void Renderer::reset() {
  if (!renderer_) return;
  release_all_texture_properties();
  SDL_DestroyRenderer(std::exchange(renderer_, nullptr));
}

}  // namespace vorn
