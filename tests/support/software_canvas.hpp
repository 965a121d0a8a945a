#pragma once
// A software renderer drawing into an RGBA surface, for tests that draw and read the pixels back.
#include <array>
#include <cstdint>
#include <stdexcept>

#include "platform/sdl.hpp"

namespace vorn::test {

class SoftwareCanvas {
 public:
  SoftwareCanvas(int width, int height) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (surface_ != nullptr) renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (renderer_ == nullptr) throw std::runtime_error(SDL_GetError());
    clear(0, 0, 0, 255);
  }
  ~SoftwareCanvas() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
  }
  SoftwareCanvas(const SoftwareCanvas&) = delete;
  SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

  SDL_Renderer* renderer() const { return renderer_; }
  void clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
    SDL_RenderClear(renderer_);
  }
  // R, G, B, A of the pixel at (x, y) as drawn so far.
  std::array<std::uint8_t, 4> pixel(int x, int y) const { return read_pixel(renderer_, x, y); }

  // Reads one pixel of whatever the renderer draws into now (its target texture or the surface).
  static std::array<std::uint8_t, 4> read_pixel(SDL_Renderer* renderer, int x, int y) {
    std::array<std::uint8_t, 4> out{};
    const SDL_Rect rect{x, y, 1, 1};
    if (SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ABGR8888, out.data(), 4) != 0) {
      throw std::runtime_error(SDL_GetError());
    }
    return out;
  }

 private:
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

}  // namespace vorn::test
