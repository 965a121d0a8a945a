#include "platform/color_scale.hpp"

#include <algorithm>
#include <cmath>

namespace vorn {

void apply_render_color_scale(SDL_Renderer* renderer, float scale) {
  if (!renderer || std::isnan(scale) || scale == 1.0f) return;
  scale = std::clamp(scale, 0.0f, 2.0f);
  Uint8 r = 0, g = 0, b = 0, a = 0;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
  SDL_GetRenderDrawBlendMode(renderer, &mode);
  // MUL gives dst * src + dst * (1 - srcA): below 1 an opaque fill of f multiplies by f, above 1 a
  // transparent fill of f - 1 adds dst * (f - 1).
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_MUL);
  if (scale <= 1.0f) {
    const auto c = static_cast<Uint8>(std::lround(scale * 255.0f));
    SDL_SetRenderDrawColor(renderer, c, c, c, 255);
  } else {
    const auto c = static_cast<Uint8>(std::lround((scale - 1.0f) * 255.0f));
    SDL_SetRenderDrawColor(renderer, c, c, c, 0);
  }
  SDL_RenderFillRect(renderer, nullptr);
  SDL_SetRenderDrawBlendMode(renderer, mode);
  SDL_SetRenderDrawColor(renderer, r, g, b, a);
}

}  // namespace vorn
