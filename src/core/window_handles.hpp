#pragma once
// Unique owners of the one SDL window and its renderer.
#include <utility>

#include "platform/sdl.hpp"

namespace vorn {

class Window {
 public:
  Window() = default;
  explicit Window(SDL_Window* w) : window_(w) {}
  Window(Window&& o) noexcept : window_(std::exchange(o.window_, nullptr)) {}
  Window& operator=(Window&& o) noexcept {
    if (this != &o) {
      reset();
      window_ = std::exchange(o.window_, nullptr);
    }
    return *this;
  }
  ~Window() { reset(); }
  void reset();
  SDL_Window* get() const { return window_; }
  explicit operator bool() const { return window_ != nullptr; }

 private:
  SDL_Window* window_ = nullptr;
};

class Renderer {
 public:
  Renderer() = default;
  explicit Renderer(SDL_Renderer* r) : renderer_(r) {}
  Renderer(Renderer&& o) noexcept : renderer_(std::exchange(o.renderer_, nullptr)) {}
  Renderer& operator=(Renderer&& o) noexcept {
    if (this != &o) {
      reset();
      renderer_ = std::exchange(o.renderer_, nullptr);
    }
    return *this;
  }
  ~Renderer() { reset(); }
  // Textures die with the renderer: the records kept on them are cleaned up first.
  void reset();
  SDL_Renderer* get() const { return renderer_; }
  explicit operator bool() const { return renderer_ != nullptr; }

 private:
  SDL_Renderer* renderer_ = nullptr;
};

}  // namespace vorn
