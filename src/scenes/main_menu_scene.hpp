#pragma once
// Placeholder for the main menu, shown when an install is found. The real menu replaces it.
#include <string>

#include "shell/scene.hpp"

namespace vorn {

class MainMenuScene : public Scene {
 public:
  // A non-zero start flag skips the opening; a non-empty message is shown for a while.
  MainMenuScene(int start_flag, std::string message) : start_flag_(start_flag), message_(std::move(message)) {}
  void on_enter(Application& app) override;
  void on_exit(Application& app) override;
  void handle_event(Application& app, const SDL_Event& event) override;
  void update(Application& app, double seconds) override;
  void render(Application& app, Renderer& renderer) override;

 private:
  int start_flag_ = 0;
  std::string message_;
};

// Stores a fresh main menu (entered past its opening) as the pending scene.
void return_to_main_menu(Application& app);

}  // namespace vorn
