// Fuzzes the GI login's discovery, post, polling and logoff against a canned gateway.
#include <cstddef>
#include <cstdint>

#include "AuthenticatorGI.h"
#include "LoginFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavro::fuzz::fuzzLogin<zavro::AuthenticatorGI>(data, size, 72);
  return 0;
}
