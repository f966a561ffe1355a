// A test folder may use the shared helpers, and no sibling test folder.
#include "../alpha/AlphaHelper.h"
#include "alpha/AlphaHelper.h"
#include "engine/Engine.h"
#include "support/Shared.h"
