// What an authenticator plug-in exports, and the API version it is built against.
#pragma once

#include <cstdint>
#include <new>

#include "auth/AuthenticatorContext.h"
#include "auth/AuthenticatorProtocol.h"

namespace zavro {

// Raised whenever AuthenticatorProtocol, AuthenticatorContext or the base classes change their layout or
// meaning. The loader reads it from the file and refuses a plug-in built against another version before
// any of its code runs. Version 2: the factory takes the host's context. Version 3: the context carries the
// login's overall time limit and a log.
inline constexpr std::uint32_t kAuthenticatorAPIVersion = 3;

// The exported data symbol holding the plug-in's API version.
inline constexpr const char kAuthenticatorAPIVersionSymbol[] = "ZavroAuthenticatorAPIVersion";

// The same version as an ELF note in the section ".note.zavro" (placed in a PT_NOTE segment by the linker),
// so that it can be read from the file without loading it: owner "Zavro", type 1, a 4-byte version.
inline constexpr const char kAuthenticatorNoteSection[] = ".note.zavro";
inline constexpr const char kAuthenticatorNoteOwner[] = "Zavro";
inline constexpr std::uint32_t kAuthenticatorNoteType = 1;

// The note as it lies in the file: the standard header, the owner padded to 4 bytes, the version.
struct AuthenticatorAPINote {
  std::uint32_t nameSize;
  std::uint32_t descSize;
  std::uint32_t type;
  char name[8];
  std::uint32_t version;
};
static_assert(sizeof(AuthenticatorAPINote) == 24);

// The factory a plug-in exports under its class name ("AuthenticatorGI"): a new authenticator made with the
// host's context, which the caller owns (deleted with delete, through the same libZavroCommon), or null
// when it cannot make one.
using AuthenticatorFactory = AuthenticatorProtocol* (*)(const AuthenticatorContext& context);

}  // namespace zavro

// The API version note of a plug-in. Plug-ins use ZAVRO_AUTHENTICATOR_PLUGIN; this alone is for modules that
// must claim another version (the loader's tests).
#define ZAVRO_AUTHENTICATOR_API_NOTE(apiVersion)                                                     \
  __attribute__((section(".note.zavro"), used,                                                       \
                 aligned(4))) static const zavro::AuthenticatorAPINote zavroAuthenticatorAPINote = { \
      sizeof(zavro::kAuthenticatorNoteOwner),                                                        \
      sizeof(std::uint32_t),                                                                         \
      zavro::kAuthenticatorNoteType,                                                                 \
      {'Z', 'a', 'v', 'r', 'o', 0, 0, 0},                                                            \
      (apiVersion)};

// In one source file of a plug-in: ZAVRO_AUTHENTICATOR_PLUGIN(AuthenticatorGI) writes the version note,
// exports the version and a factory named after the class that makes a zavro::AuthenticatorGI from the
// host's context.
#define ZAVRO_AUTHENTICATOR_PLUGIN(ClassName)                                                     \
  ZAVRO_AUTHENTICATOR_API_NOTE(zavro::kAuthenticatorAPIVersion)                                   \
  extern "C" {                                                                                    \
  __attribute__((visibility("default"))) extern const std::uint32_t ZavroAuthenticatorAPIVersion; \
  const std::uint32_t ZavroAuthenticatorAPIVersion = zavro::kAuthenticatorAPIVersion;             \
  __attribute__((visibility("default"))) zavro::AuthenticatorProtocol* ClassName(                 \
      const zavro::AuthenticatorContext& context);                                                \
  zavro::AuthenticatorProtocol* ClassName(const zavro::AuthenticatorContext& context) {           \
    try {                                                                                         \
      return new zavro::ClassName(context);                                                       \
    } catch (...) {                                                                               \
      return nullptr;                                                                             \
    }                                                                                             \
  }                                                                                               \
  }
