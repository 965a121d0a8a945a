#pragma once
// Placeholder for the setup screen (asks for the original install), shown when none is found. It
// only says so; the real screen replaces it.
#include "shell/scene.hpp"

namespace vorn {

class SetupScene : public Scene {
 public:
  SetupScene() = default;
  void on_enter(Application& app) override;
  void on_exit(Application& app) override;
  bool wants_text_input() const override { return true; }  // the real screen takes a typed path
  void handle_event(Application& app, const SDL_Event& event) override;
  void update(Application& app, double seconds) override;
  void render(Application& app, Renderer& renderer) override;
};

}  // namespace vorn
