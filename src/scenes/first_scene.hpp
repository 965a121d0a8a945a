#pragma once
// The scene the program opens with: the main menu when an original install was found, otherwise
// the setup screen that asks for one.
#include <memory>

#include "shell/scene.hpp"

namespace vorn {

std::unique_ptr<Scene> make_first_scene(bool install_found);

}  // namespace vorn
