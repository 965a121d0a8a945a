/*
 * Shows the title and an optional message on black, with music from entry to exit. Input and time
 * are ignored, so the scene does not end by itself.
 */
#include "scenes/main_menu_scene.hpp"

#include <SDL_test_font.h>

#include <memory>

#include "audio/audio_manager.hpp"
#include "shell/application.hpp"

namespace vorn {

// Until the real menu arrives, this placeholder at least plays the menu music while it is shown.
void MainMenuScene::on_enter(Application&) {
  if (global_audio_manager) global_audio_manager->play_music("AOPTIONS.MID", 0.0f);
}

void MainMenuScene::on_exit(Application&) {
  if (global_audio_manager) global_audio_manager->stop_music();
}

void MainMenuScene::handle_event(Application&, const SDL_Event&) {}

void MainMenuScene::update(Application&, double) {}

// Only stores the scene: the frame loop makes the switch after presenting, so a scene that calls
// this from its update is still alive when it returns.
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
