/*
 * Draws a fixed notice and reacts to no input. The choice between this scene and the menu is made
 * once at start-up, so a new folder takes effect on the next start.
 */
#include "scenes/setup_scene.hpp"

#include <SDL_test_font.h>

#include "shell/application.hpp"

namespace vorn {

void SetupScene::on_enter(Application&) {}

void SetupScene::on_exit(Application&) {}

void SetupScene::handle_event(Application&, const SDL_Event&) {}

void SetupScene::update(Application&, double) {}

void SetupScene::render(Application&, Renderer& renderer) {
  SDL_Renderer* r = renderer.get();
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  // The clear reaches the letterbox bars too, while the fill below covers only the canvas, so the
  // bars stay black.
  SDL_RenderClear(r);
  SDL_SetRenderDrawColor(r, 16, 24, 48, 255);
  const SDL_Rect canvas{0, 0, kCanvasWidth, kCanvasHeight};
  SDL_RenderFillRect(r, &canvas);
  SDL_SetRenderDrawColor(r, 220, 220, 220, 255);
  SDLTest_DrawString(r, 24, 24, "Vorn needs the original DOS files.");
  SDLTest_DrawString(r, 24, 40, "Set VORN_DOS_DIR to the install folder and start again.");
}

}  // namespace vorn
