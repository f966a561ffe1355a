// The authenticator interface's key function.
#include "auth/AuthenticatorProtocol.h"

namespace zavro {

AuthenticatorProtocol::~AuthenticatorProtocol() = default;

}  // namespace zavro
