#pragma once
// One screen of the program. Exactly one scene is current; only the application calls these.
#include <memory>

#include "platform/sdl.hpp"

namespace vorn {

class Application;
class Renderer;

class Scene {
 public:
  virtual ~Scene() = default;
  virtual void on_enter(Application& app) = 0;
  virtual void on_exit(Application& app) = 0;
  // True while the scene takes typed text: the M key then reaches it instead of muting.
  virtual bool wants_text_input() const { return false; }
  virtual void handle_event(Application& app, const SDL_Event& event) = 0;
  virtual void update(Application& app, double seconds) = 0;
  virtual void render(Application& app, Renderer& renderer) = 0;
};

// Makes the scene the program opens with, told whether an original install was found. The front
// end supplies it: the application knows no particular scene.
using FirstSceneFactory = std::unique_ptr<Scene> (*)(bool install_found);

}  // namespace vorn
