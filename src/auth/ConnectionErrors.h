// The connection error codes that connections and authenticators answer with.
#pragma once

#include <cstdint>

namespace zavro {

// The numbers cross between threads and plug-ins. 7 has no name; receivers treat it as unknown.
constexpr std::int32_t kConnectionNoErr = 0;
constexpr std::int32_t kConnectionMiscErr = 1;            // dial-up stack failure while connected or connecting
constexpr std::int32_t kConnectionModemErr = 2;           // dial-up stack could not be opened
constexpr std::int32_t kConnectionHTTPErr = 3;            // unexpected HTTP status or reply content
constexpr std::int32_t kConnectionAuthenticationErr = 4;  // login refused
constexpr std::int32_t kConnectionAuthenticatedErr = 5;   // already logged in (still counts as connected)
constexpr std::int32_t kConnectionTerminationErr = 6;     // logout failed
constexpr std::int32_t kConnectionProtocolErr = 8;        // no connection kind or authenticator for the POP
constexpr std::int32_t kConnectionNetworkErr = 9;         // the network did not come up
constexpr std::int32_t kConnectionAbortedErr = 10;        // a login in progress was aborted by a disconnect

}  // namespace zavro
