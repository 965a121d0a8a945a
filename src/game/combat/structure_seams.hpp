#pragma once
// The passes that blasts run after every hit on a bridge or a rock.
#include "game/terrain/bridge_collapse.hpp"
#include "game/terrain/rock_destruction.hpp"
