#pragma once
// The built-in clip table (every clip keeps its built-in strip; the shared death styles and the
// flag strip filled in), as the settings hold it before any configuration is loaded.
#include "core/config/settings_anim.hpp"

namespace vorn {

const UnitAnimSettings& builtin_unit_anim_settings();

}  // namespace vorn
