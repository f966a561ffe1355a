// Fuzzes the NX login's discovery, post, refresh polling and logout against a canned gateway.
#include <cstddef>
#include <cstdint>

#include "AuthenticatorNX.h"
#include "LoginFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavro::fuzz::fuzzLogin<zavro::AuthenticatorNX>(data, size, 71);
  return 0;
}
