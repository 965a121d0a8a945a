#pragma once
// Drives the application in-process, headless: a temporary folder stands in for the system's
// temporary folder and the user data folder, no install is found, and recording scenes note every
// call the application makes on them.
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scenes/first_scene.hpp"
#include "shell/application.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace vorn::test {

// What the recording scenes saw, shared because scenes are deleted by the application.
struct Journal {
  std::vector<std::string> calls;
  std::vector<SDL_Event> events;
};

class RecordingScene : public Scene {
 public:
  RecordingScene(std::string name, Journal& journal, bool wants_text = false)
      : name_(std::move(name)), journal_(journal), wants_text_(wants_text) {}
  ~RecordingScene() override { journal_.calls.push_back(name_ + ".deleted"); }

  void on_enter(Application&) override { journal_.calls.push_back(name_ + ".on_enter"); }
  void on_exit(Application& app) override {
    journal_.calls.push_back(name_ + ".on_exit");
    if (exit_hook) exit_hook(app);
  }
  bool wants_text_input() const override { return wants_text_; }
  void handle_event(Application& app, const SDL_Event& event) override {
    journal_.events.push_back(event);
    if (event_hook) event_hook(app, event);
  }
  void update(Application& app, double) override {
    ++frame_;
    journal_.calls.push_back(name_ + ".update");
    if (update_hook) update_hook(app, frame_);
  }
  void render(Application& app, Renderer& renderer) override {
    if (render_hook) {
      render_hook(renderer.get());
      return;
    }
    SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer.get());
  }

  std::function<void(Application&, int frame)> update_hook;
  std::function<void(Application&, const SDL_Event&)> event_hook;
  std::function<void(Application&)> exit_hook;
  std::function<void(SDL_Renderer*)> render_hook;

 private:
  std::string name_;
  Journal& journal_;
  bool wants_text_;
  int frame_ = 0;
};

// The environment of one headless start: a fresh temporary folder, no install, sound on the dummy
// driver.
struct HeadlessEnvironment {
  TempDir dir;
  EnvVar tmpdir{"TMPDIR", dir.path().c_str()};
  EnvVar user{"VORN_USER_DATA_DIR", (dir.path() / "user").c_str()};
  EnvVar dos{"VORN_DOS_DIR", nullptr};
  EnvVar assets{"VORN_ASSETS_DIR", (dir.path() / "assets").c_str()};
  EnvVar video{"SDL_VIDEODRIVER", "dummy"};
  EnvVar audio{"SDL_AUDIODRIVER", "dummy"};
};

inline LaunchConfig test_launch(int width = 640, int height = 400) {
  return LaunchConfig{"Vorn test", width, height, true, false, make_first_scene};
}

// Makes `scene` current the way a switch would (the first scene exits and is deleted).
inline RecordingScene& make_current(Application& app, std::unique_ptr<RecordingScene> scene) {
  RecordingScene& ref = *scene;
  if (app.current) app.current->on_exit(app);
  app.current = std::move(scene);
  app.current->on_enter(app);
  return ref;
}

inline SDL_Event key_event(Uint32 type, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

inline void push(SDL_Event e) { SDL_PushEvent(&e); }

// Stops the loop at the end of the given frame.
inline std::function<void(Application&, int)> stop_after(int frames) {
  return [frames](Application& app, int frame) {
    if (frame >= frames) app.running = false;
  };
}

}  // namespace vorn::test
