#pragma once
// The one place that includes SDL, so moving to another SDL major version touches one file.
#include <SDL.h>
