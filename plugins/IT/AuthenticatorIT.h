// The IT authenticator: web logins at gateways with a login, a logoff and a keep-alive script.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "auth/AuthenticatorBase2.h"
#include "auth/LoginClock.h"

namespace zavro {

// The probe page's redirect names the gateway: its scheme, host and port (the scheme's default when it
// names none) give the addresses of "/cgi-bin/login.sh", "/cgi-bin/logoff.sh" and
// "/cgi-bin/keepalive.sh", and its page's comments the access procedure and location. The login posts
// the user's name and password; while connected, tickTock() asks the keep-alive address once more than
// kKeepaliveSeconds have passed since the last keep-alive (the first one that long after the login).
//
// When the network was already open (login answered 5) there is no gateway session: ticks and logout
// answer 0 and send nothing.
//
// Results are connection error codes; failures log their SQM codes here. abortTransaction() answers 0
// and aborts nothing. Threads: the login's thread only.
class AuthenticatorIT : public AuthenticatorBase2 {
 public:
  static constexpr std::chrono::seconds kKeepaliveSeconds{20};

  // The keep-alive is timed by the context's clock.
  explicit AuthenticatorIT(AuthenticatorContext context);

  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override;
  std::int32_t disconnect() override;
  std::int32_t abortTransaction() override { return kConnectionNoErr; }
  std::int32_t tickTock(std::uint32_t secondsConnected) override;

  const std::optional<std::string>& keepalive() const { return keepaliveURL; }

 private:
  std::int32_t login(const std::string& login, const std::string& password);

  std::optional<std::string> keepaliveURL;
  std::optional<LoginClock::TimePoint> lastKeepaliveTime;
  bool mNetworkWasOpen = false;
};

}  // namespace zavro
