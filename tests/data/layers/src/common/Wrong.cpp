// Points up: common may not use the engine.
#include "engine/Engine.h"
