#include "scenes/main_menu_scene.hpp"

#include <SDL_test_font.h>

#include <memory>

#include "shell/application.hpp"

namespace vorn {

void MainMenuScene::on_enter(Application&) {}

void MainMenuScene::on_exit(Application&) {}

void MainMenuScene::handle_event(Application&, const SDL_Event&) {}

void MainMenuScene::update(Application&, double) {}

void return_to_main_menu(Application& app) { app.pending = std::make_unique<MainMenuScene>(1, std::string()); }

void MainMenuScene::render(Application&, Renderer& renderer) {
  SDL_Renderer* r = renderer.get();
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_SetRenderDrawColor(r, 220, 220, 220, 255);
  SDLTest_DrawString(r, 24, 24, "Vorn");
  if (!message_.empty()) SDLTest_DrawString(r, 24, 40, message_.c_str());
}

}  // namespace vorn
