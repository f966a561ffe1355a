// The IT plug-in's exported API version and factory.
#include "AuthenticatorIT.h"
#include "auth/AuthenticatorPlugin.h"

ZAVRO_AUTHENTICATOR_PLUGIN(AuthenticatorIT)
