// The NX authenticator: web logins at gateways that name their login server in their pages' comments.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "auth/AuthenticatorBase2.h"

namespace zavro {

// Discovery follows the gateway's pages from the probe page (at most kMaxDiscoveryRequests requests) to
// the redirect whose comments name the login server ("protocol", "ndxhost", "ndxport"); the login is
// posted to "/usg/process" there, and the reply's refresh target is polled while the gateway answers
// "pending" (201), within kMaxPolls polls and kMaxPollingTime, each wait capped at
// kMaxPollDelaySeconds; beyond those bounds the login ends with 8. The whole login, polling included, is
// also bounded by the context's time limit (see AuthenticatorBase2). Logout asks the gateway's fixed
// logout address (NXLogoutURL of config.ini) and follows its one redirect; after a login that found the
// network open (5) it sends nothing and answers 0.
//
// Results are connection error codes; failures log their SQM codes here. abortTransaction() answers 0
// and aborts nothing. Threads: the login's thread only.
class AuthenticatorNX : public AuthenticatorBase2 {
 public:
  static constexpr int kMaxDiscoveryRequests = 10;
  static constexpr int kMaxPolls = 60;
  static constexpr std::int32_t kMaxPollDelaySeconds = 60;
  static constexpr std::chrono::minutes kMaxPollingTime{10};

  static constexpr std::int32_t kErrorNone = 0;
  static constexpr std::int32_t kErrorLoginRefused = 100;
  static constexpr std::int32_t kErrorLoggedOut = 150;
  static constexpr std::int32_t kErrorRetry = 200;
  static constexpr std::int32_t kErrorPending = 201;

  // The polling waits on the context's clock; the logout address is the context's.
  explicit AuthenticatorNX(AuthenticatorContext context);

  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override;
  std::int32_t disconnect() override;
  std::int32_t abortTransaction() override { return kConnectionNoErr; }

 private:
  std::int32_t login(const std::string& login, const std::string& password);

  std::string mFixedLogoutURL;
  bool mNetworkWasOpen = false;  // the last login answered 5
};

}  // namespace zavro
