#pragma once
#include "ModeHooks.h"

// The hooks of this build: where each area plugs its part of start-up in.
ModeHooks buildModeHooks();
