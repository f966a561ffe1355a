// What an authenticator plug-in exports, and the API version it is built against.
#pragma once

#include <cstdint>
#include <new>

#include "auth/AuthenticatorProtocol.h"

namespace zavro {

// Raised whenever AuthenticatorProtocol or the base classes change their layout or meaning. The loader
// refuses a plug-in built against another version before it calls anything in it.
inline constexpr std::uint32_t kAuthenticatorAPIVersion = 1;

// The exported data symbol holding the plug-in's API version.
inline constexpr const char kAuthenticatorAPIVersionSymbol[] = "ZavroAuthenticatorAPIVersion";

// The factory a plug-in exports under its class name ("AuthenticatorGI"): a new authenticator that the
// caller owns (deleted with delete, through the same libZavroCommon), or null when it cannot make one.
using AuthenticatorFactory = AuthenticatorProtocol* (*)();

}  // namespace zavro

// In one source file of a plug-in: ZAVRO_AUTHENTICATOR_PLUGIN(AuthenticatorGI) exports the version and a
// factory named after the class that makes a zavro::AuthenticatorGI.
#define ZAVRO_AUTHENTICATOR_PLUGIN(ClassName)                                                     \
  extern "C" {                                                                                    \
  __attribute__((visibility("default"))) extern const std::uint32_t ZavroAuthenticatorAPIVersion; \
  const std::uint32_t ZavroAuthenticatorAPIVersion = zavro::kAuthenticatorAPIVersion;             \
  __attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ClassName();               \
  zavro::AuthenticatorProtocol* ClassName() {                                                     \
    try {                                                                                         \
      return new zavro::ClassName();                                                              \
    } catch (...) {                                                                               \
      return nullptr;                                                                             \
    }                                                                                             \
  }                                                                                               \
  }
