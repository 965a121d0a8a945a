/*
 * Picks the opening scene from a single flag and hands its ownership to the caller.
 */
#include "scenes/first_scene.hpp"

#include <string>

#include "scenes/main_menu_scene.hpp"
#include "scenes/setup_scene.hpp"

namespace vorn {

std::unique_ptr<Scene> make_first_scene(bool install_found) {
  if (install_found) return std::make_unique<MainMenuScene>(0, std::string());
  return std::make_unique<SetupScene>();
}

}  // namespace vorn
