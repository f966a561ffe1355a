// Declared only in its CMakeLists.txt, as a folder the build leaves out is.
#include "engine/Engine.h"
