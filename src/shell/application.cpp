/*
 * Brings the program up, runs its frame loop and takes it down again. Start-up builds each part on
 * the one before it, and the release lets go of scenes, audio and textures before the renderer and
 * window. Each round of the loop pumps events, updates and draws the current scene, presents, and
 * only then swaps in a pending one, so a scene is not deleted inside its own update. Key presses
 * pass the program's shortcuts first, and the scene gets what is left.
 */
#include "shell/application.hpp"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/config/config.hpp"
#include "core/config/settings.hpp"
#include "core/log.hpp"
#include "shell/test_run_limit.hpp"
#include "dos/files/install.hpp"
#include "dos/graphics/dos_screen.hpp"
#include "dos/level/native_map.hpp"
#include "platform/color_scale.hpp"
#include "platform/event_coordinates.hpp"

namespace vorn {

namespace {

// Call this straight after the failing SDL call, since a later one may overwrite the error text.
std::runtime_error platform_error(const char* call) {
  return std::runtime_error(std::string(call) + " failed: " + SDL_GetError());
}

// A steady clock cannot run backwards when the system time is changed, so the unsigned differences
// taken from it do not wrap.
std::uint64_t clock_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

int frame_rate_for(SDL_Window* window) {
  SDL_DisplayMode mode{};
  // Some drivers (virtual machines, remote desktops, Xvfb) report no rate, or a nonsensical one.
  if (window != nullptr && SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate >= 24 &&
      mode.refresh_rate <= 1000) {
    return mode.refresh_rate;
  }
  return 60;
}

std::uint64_t frame_pacing_wait_ns(std::uint64_t frame_ns, int rate) {
  constexpr std::uint64_t kShortestWaitNs = 1'000'000;
  if (rate <= 0) rate = 60;
  const std::uint64_t period = 1'000'000'000ull / static_cast<std::uint64_t>(rate);
  // The first test also keeps the unsigned subtraction from wrapping. At 60 a second the period is
  // 16,666,666 ns: a 10 ms frame waits 6,666,666 ns, while a 16 ms frame has only 666,666 ns left
  // and does not wait.
  if (frame_ns >= period || period - frame_ns < kShortestWaitNs) return 0;
  return period - frame_ns;
}

LaunchConfig default_launch_config() { return LaunchConfig{"Vorn", 1280, 800, true, false}; }

Window create_window(const LaunchConfig& config) {
  Uint32 flags = 0;
  if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  SDL_Window* w = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   config.width, config.height, flags);
  if (!w) throw platform_error("SDL_CreateWindow");
  log(kLogInfo, "Window '{}' created ({}x{})", config.title, config.width, config.height);
  return Window(w);
}

Renderer create_renderer(Window& window, const std::string& driver) {
  // SDL reads the hint while creating the renderer, so it must be set before that. An empty name
  // leaves the choice to SDL.
  if (!driver.empty()) SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver.c_str());
  SDL_Renderer* r = SDL_CreateRenderer(window.get(), -1, 0);
  if (!r) throw platform_error("SDL_CreateRenderer");
  // Neither result is checked: a renderer without them still draws.
  SDL_RenderSetLogicalSize(r, kCanvasWidth, kCanvasHeight);
  SDL_RenderSetVSync(r, 1);
  return Renderer(r);
}

Application::Application(LaunchConfig config)
    : title(std::move(config.title)),
      width(config.width),
      height(config.height),
      resizable(config.resizable),
      fullscreen(config.fullscreen),
      first_scene(config.first_scene) {
  // The destructor does not run when the constructor throws, so the members are released here,
  // while SDL is still up. The current scene gets no on_exit on this path.
  try {
    start_up();
  } catch (...) {
    release_members();
    SDL_Quit();
    throw;
  }
}

void Application::start_up() {
  // Audio is opened by the audio manager itself: a machine without sound still runs, in silence.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) throw platform_error("SDL_Init");
  window = std::make_unique<Window>(create_window(LaunchConfig{title, width, height, resizable, fullscreen}));
  renderer = std::make_unique<Renderer>(create_renderer(*window, ""));
  SDL_StopTextInput();  // SDL2 starts with text input on; scenes turn it on when they take text
  assets = std::make_unique<AssetManager>(*renderer);
  audio = std::make_unique<AudioManager>();
  global_audio_manager = audio.get();
  log(kLogInfo, "Vorn starting up");
  // Loaded before the gain is applied, because apply_master_gain reads it from the configuration.
  load_config();
  apply_master_gain();
  if (!run_map_selftest()) log(kLogWarning, "Map self-test failed - map (de)serializer is broken");
  report_install();
  if (!first_scene) return;
  current = first_scene(dos_install_kind(dos_install_dir()) != kDosInstallNone);
  // This first on_enter runs inside the constructor, before the loop. A scene it stores as pending
  // takes over after the first frame.
  if (current) current->on_enter(*this);
}

void Application::report_install() {
  const std::filesystem::path dir = dos_install_dir();
  if (dir.empty()) {
    log(kLogWarning,
        "No DOS Kolt install found — Vorn needs the Kolt 1996 demo or full game (set VORN_DOS_DIR, place it at "
        "<exe>/DOSBOX_KOLT, or drop the exe into the Kolt install folder next to qop.exe).");
    return;
  }
  const int edition = dos_edition();
  if (edition == kDosInstallNone) {
    log(kLogWarning,
        "DOS install at {} is neither the Kolt 1996 demo nor the full game (missing banks); the setup screen will "
        "ask for another folder.",
        dir.string());
    return;
  }
  const char* name = edition == kDosInstallDemo ? "demo" : edition == kDosInstallFull ? "full" : "none";
  log(kLogInfo, "Kolt 1996 {} detected at {}", name, dir.string());
}

void Application::release_members() {
  // Scenes go first, while the audio manager and renderer they may use still exist. Their on_exit
  // is the caller's business.
  current.reset();
  pending.reset();
  // Cleared before the manager is deleted, so code that tests the global pointer does not find a
  // dangling one.
  global_audio_manager = nullptr;
  audio.reset();
  // Textures die with the renderer, so the caches go first.
  if (assets) assets->reset();
  assets.reset();
  release_dos_screen_textures();
  renderer.reset();
  window.reset();
}

Application::~Application() {
  // Called while all members are still alive, so the scene can use them as in any other call.
  if (current) current->on_exit(*this);
  release_members();
  SDL_Quit();
}

void Application::apply_master_gain() {
  if (audio) audio->apply_master_gain(cfg::audio.gain);
}

void Application::draw_frame() {
  SDL_Renderer* r = renderer->get();
  if (current) {
    current->render(*this, *renderer);
  } else {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
  }
  // Has to come after all drawing, because it multiplies the pixels already there.
  apply_render_color_scale(r, cfg::menu.gamma);
}

int Application::run() {
  running = true;
  TestRunLimit limit;
  // Read once, so moving the window to another display does not change the pacing.
  const int rate = frame_rate_for(window->get());
  std::uint64_t previous = clock_ns();
  while (running) {
    const std::uint64_t now = clock_ns();
    pump_events();
    // Not clamped: the frame after a long on_enter reports all of it, and fixed-step scenes
    // accumulate it themselves.
    if (current) current->update(*this, static_cast<double>(now - previous) / 1e9);
    draw_frame();
    SDL_RenderPresent(renderer->get());
    if (pending) {
      // An on_exit may replace the pending scene but must not clear it, as the next one is entered
      // without another null check.
      if (current) current->on_exit(*this);
      // Read after on_exit: a scene that on_exit stores as pending is the one that comes next.
      std::unique_ptr<Scene> old = std::move(current);
      current = std::move(pending);
      // The old scene is deleted before the new one is entered, so what its destructor releases is
      // gone by then. The pending slot is empty again, so on_enter may store yet another scene.
      old.reset();
      current->on_enter(*this);
    }
    // This is the frame's start, not its end: drawing, the scene switch and the wait all count
    // towards the next update.
    previous = now;
    limit.tick();
    // The scenes' fixed steps are counted from the clock, so waiting here changes only how often
    // a frame is drawn.
    if (const std::uint64_t wait = frame_pacing_wait_ns(clock_ns() - now, rate); wait > 0)
      std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
  return 0;
}

void Application::dispatch(const SDL_Event& event) {
  if (current) current->handle_event(*this, event);
}

void Application::pump_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    convert_event_to_render_coordinates(renderer->get(), event);
    if (event.type == SDL_QUIT) {
      // The scene is not told, and the current frame is still finished before the loop ends.
      running = false;
      continue;
    }
    // Key releases go to the scene as well, even for keys whose press is kept back below, so a
    // scene can see a release without a press.
    if (event.type != SDL_KEYDOWN) {
      dispatch(event);
      continue;
    }
    const SDL_Keycode key = event.key.keysym.sym;
    if (key == SDLK_F6) continue;  // dropped even while text is typed
    // While text is typed, the remaining shortcuts are off and the scene gets the keys, so an "m"
    // is a letter and not the mute key.
    if (SDL_IsTextInputActive()) {
      dispatch(event);
      continue;
    }
    if (key == SDLK_F2) {
      save_screenshot();
      continue;
    }
    // Covers a scene that takes text while SDL's text input is off: it still gets its "m".
    const bool wants_text = current && current->wants_text_input();
    // F5 without Shift falls through to the scene.
    if (key == SDLK_F5 && (event.key.keysym.mod & (KMOD_LSHIFT | KMOD_RSHIFT)) != 0) {
      load_config();
      apply_master_gain();
      log(kLogInfo, "config hot-reloaded (Shift+F5)");
      continue;
    }
    if (key == SDLK_m) {
      if (!audio || wants_text) {
        dispatch(event);
      } else {
        audio->toggle_mute();
      }
      continue;
    }
    dispatch(event);
  }
}

std::filesystem::path Application::screenshot_path() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // The error code overload does not throw; the empty path tells save_screenshot that there is no
  // folder.
  if (ec) return {};
  return dir / "vorn_screenshot.bmp";
}

void Application::save_screenshot() {
  SDL_Renderer* r = renderer->get();
  // Drawn again because the back buffer's contents are undefined after a present.
  draw_frame();
  // The whole target, letterbox bars included: the logical scaling is lifted while reading.
  int lw = 0, lh = 0;
  SDL_RenderGetLogicalSize(r, &lw, &lh);
  SDL_RenderSetLogicalSize(r, 0, 0);
  SDL_RenderSetViewport(r, nullptr);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r, &w, &h);
  // Four bytes a pixel, so 1280×800 takes 4,096,000. A negative size counts as 0 before the cast,
  // which would otherwise make it huge.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w > 0 ? w : 0) * static_cast<std::size_t>(h > 0 ? h : 0) * 4);
  const bool read = w > 0 && h > 0 &&
                    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
  // Restored before the failure return, so a failed read does not leave the scenes without their
  // canvas scaling.
  if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(r, lw, lh);
  if (!read) {
    log(kLogWarning, "screenshot: SDL_RenderReadPixels failed: {}", SDL_GetError());
    return;
  }
  // The surface borrows the pixel buffer instead of copying it, so the buffer must outlive it.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) {
    log(kLogWarning, "screenshot: SDL_RenderReadPixels failed: {}", SDL_GetError());
    return;
  }
  // Encoded in memory, then written through a temporary file and a rename, so a failed save never
  // leaves half a picture over the last one. 32-bit BMPs carry at most a 138-byte header.
  std::vector<std::uint8_t> encoded(pixels.size() + 1024);
  SDL_RWops* out = SDL_RWFromMem(encoded.data(), static_cast<int>(encoded.size()));
  // The 0 keeps the stream open, so its position can be read afterwards as the encoded length.
  bool saved = out && SDL_SaveBMP_RW(surface, out, 0) == 0;
  std::size_t size = 0;
  if (out) {
    const Sint64 told = SDL_RWtell(out);
    size = told > 0 ? static_cast<std::size_t>(told) : 0;
    SDL_RWclose(out);
  }
  SDL_FreeSurface(surface);
  const std::filesystem::path path = screenshot_path();
  if (saved && path.empty()) {
    saved = false;
    // Failures from here on are stored as SDL's error text, so the one log call at the end can
    // report any of them.
    SDL_SetError("no temporary folder");
  }
  if (saved) {
    // Cut to the bytes really written; the spare room would otherwise end up in the file.
    encoded.resize(size);
    const Status written = write_file_atomic(path, std::span<const std::uint8_t>(encoded));
    if (!written.ok()) {
      saved = false;
      // The "%s" keeps a percent sign in the message from being read as a format.
      SDL_SetError("%s", written.error().c_str());
    }
  }
  if (saved) {
    log(kLogInfo, "screenshot saved: {}", path.string());
  } else {
    log(kLogWarning, "screenshot: save failed: {}", SDL_GetError());
  }
}

}  // namespace vorn
