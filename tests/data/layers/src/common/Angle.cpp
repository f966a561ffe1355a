// Angle brackets name a project folder too; a system header of the same folder name is no use of it.
#include <engine/Engine.h>
#include <net/if.h>
