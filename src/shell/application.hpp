#pragma once
// The spine of the program: the window, the renderer, the loose-asset cache, the audio manager and
// the scenes, and the frame loop that pumps events, updates, draws and switches scenes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/asset_manager.hpp"
#include "audio/audio_manager.hpp"
#include "shell/scene.hpp"
#include "core/window_handles.hpp"

namespace vorn {

// The scenes draw into this canvas; SDL scales it into the window with letterbox bars.
inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 400;

struct LaunchConfig {
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = false;
  bool fullscreen = false;
  // Null opens no scene: the frame is cleared to black until one is stored.
  FirstSceneFactory first_scene = nullptr;
};

// What `main` asks for: a resizable 1280×800 window titled "Vorn" (the program adds its first scene).
LaunchConfig default_launch_config();

Window create_window(const LaunchConfig& config);
Renderer create_renderer(Window& window, const std::string& driver);

// The frame rate the loop keeps to when presenting does not wait for the display: the window's
// display refresh, or 60 where it is unknown.
int frame_rate_for(SDL_Window* window);
// How long to wait after a frame that took `frame_ns` (from its start to the end of presenting) so
// that frames come no faster than `rate` a second. Without vertical sync an idle screen would
// otherwise draw as fast as it can and burn a core; with it the present has already waited and
// this is 0. Waits too short to sleep precisely are skipped.
std::uint64_t frame_pacing_wait_ns(std::uint64_t frame_ns, int rate);

class Application {
 public:
  // Starts SDL, the window and renderer, the caches and the audio, loads the configuration, runs
  // the map self-test, reports the install and enters the first scene. Throws on platform failure.
  explicit Application(LaunchConfig config);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The frame loop; returns 0 once `running` is cleared.
  int run();
  // Drains the event queue once (called by `run`).
  void pump_events();
  // Draws the frame again without presenting it and saves it as vorn_screenshot.bmp in the
  // temporary folder.
  void save_screenshot();
  // Where F2 writes the picture.
  static std::filesystem::path screenshot_path();

  // Open to the scenes: they read these, clear `running` to end the program, and store a new
  // scene in `pending` (which deletes the one pending before it).
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = false;
  bool fullscreen = false;
  FirstSceneFactory first_scene = nullptr;
  std::unique_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<AssetManager> assets;
  std::unique_ptr<AudioManager> audio;
  std::unique_ptr<Scene> current;
  std::unique_ptr<Scene> pending;
  bool running = false;

 private:
  void start_up();
  void release_members();
  void draw_frame();
  void apply_master_gain();
  void report_install();
  void dispatch(const SDL_Event& event);
};

}  // namespace vorn
