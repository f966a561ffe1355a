// The NX plug-in's exported API version and factory.
#include "AuthenticatorNX.h"
#include "auth/AuthenticatorPlugin.h"

ZAVRO_AUTHENTICATOR_PLUGIN(AuthenticatorNX)
