// Fuzzes the WY login's probe and operator post and its logout against a canned gateway.
#include <cstddef>
#include <cstdint>

#include "AuthenticatorWY.h"
#include "LoginFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavro::fuzz::fuzzLogin<zavro::AuthenticatorWY>(data, size, 2);
  return 0;
}
