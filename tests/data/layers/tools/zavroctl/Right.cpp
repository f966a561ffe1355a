// A tool may use the engine it declares.
#include "engine/Engine.h"
