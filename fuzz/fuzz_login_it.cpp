// Fuzzes the IT login's probe and post, its keep-alive and logout against a canned gateway.
#include <cstddef>
#include <cstdint>

#include "AuthenticatorIT.h"
#include "LoginFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavro::fuzz::fuzzLogin<zavro::AuthenticatorIT>(data, size, 2);
  return 0;
}
