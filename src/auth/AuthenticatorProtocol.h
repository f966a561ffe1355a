// The interface every web-login authenticator offers to the broadband connection and to zavroctl.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "auth/ConnectionErrors.h"

namespace zavro {

// An authenticator logs in at the web-login gateway of one broadband location and logs out again.
// Results are connection error codes (ConnectionErrors.h). Implementations live in plug-ins and derive
// from AuthenticatorBase or AuthenticatorBase2.
//
// Threads: everything runs on the thread that drives the login (the connection thread), except
// abortTransaction(), which an implementation may allow from another thread (AuthenticatorBase does).
// No operation throws.
class AuthenticatorProtocol {
 public:
  // Out of line, so that the interface's type information lives once, in libZavroCommon, for the program
  // and every plug-in alike.
  virtual ~AuthenticatorProtocol();

  // Logs in; 0 on success, 5 when the network is already open.
  virtual std::int32_t connectWithLogin(const std::string& login, const std::string& password) = 0;
  // Logs out; 0 on success.
  virtual std::int32_t disconnect() = 0;
  // The access procedure actually used ("WY.1": method, ".", version); empty when unknown.
  virtual std::optional<std::string> accessProcedure() const = 0;
  // The gateway's location identifier; empty when unknown.
  virtual std::optional<std::string> locationID() const = 0;
  // The gateway's session identifier; empty when unknown.
  virtual std::optional<std::string> sessionID() const = 0;
  // Whether the location is wireless; set before connectWithLogin().
  virtual void setWireless(bool wireless) = 0;
  // Aborts a login in progress.
  virtual std::int32_t abortTransaction() = 0;
  // Called about once a second while connected; non-zero ends the connection with that error.
  virtual std::int32_t tickTock(std::uint32_t secondsConnected) = 0;

  // Where this system differs from a fixed public page: the probe page ("http://host/path") whose answer
  // tells an open network from a gateway that intercepts it. Taken from the configuration at creation;
  // zavroctl and tests point it elsewhere before connectWithLogin().
  virtual void setProbeURL(const std::string& url) = 0;
  virtual const std::string& probeURL() const = 0;
  // The bound on each single request of the login (the request's own watchdog). 60 seconds at creation.
  virtual void setRequestTimeLimit(std::chrono::milliseconds limit) = 0;
};

}  // namespace zavro
