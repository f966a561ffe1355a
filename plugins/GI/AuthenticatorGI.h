// The GI authenticator: web logins at hotspot gateways that speak the GIS smart-client protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "auth/AuthenticatorBase2.h"

namespace zavro {

// Discovery (the probe page, proxy and redirect answers, at most kMaxDiscoveryRequests requests), the
// login post, polling while the gateway answers "pending", logoff and abort. Results are connection error
// codes; failures log their SQM codes here.
//
// Polling is bounded: at most kMaxPolls polls and kMaxPollingTime in all, each delay capped at
// kMaxPollDelaySeconds; a gateway that stays pending beyond that ends the login with 8 (SQM 255). The
// whole login, polling included, is also bounded by the context's time limit (see AuthenticatorBase2).
class AuthenticatorGI : public AuthenticatorBase2 {
 public:
  static constexpr int kMaxDiscoveryRequests = 10;
  static constexpr int kMaxPolls = 60;
  static constexpr std::int32_t kMaxPollDelaySeconds = 60;
  static constexpr std::chrono::minutes kMaxPollingTime{10};

  static constexpr std::uint32_t kMessageTypeRedirect = 100;
  static constexpr std::uint32_t kMessageTypeProxy = 110;
  static constexpr std::uint32_t kResponseNoError = 0;
  static constexpr std::uint32_t kResponseLoginSucceeded = 50;
  static constexpr std::uint32_t kResponseLoginFailed = 100;
  static constexpr std::uint32_t kResponseServerError = 102;
  static constexpr std::uint32_t kResponseLogoffSucceeded = 150;
  static constexpr std::uint32_t kResponsePending = 201;

  explicit AuthenticatorGI(AuthenticatorContext context) : AuthenticatorBase2(std::move(context)) {}

  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override;
  std::int32_t disconnect() override;
  std::int32_t abortTransaction() override;

  // Reads a response: status, and the message's values when it carries one.
  void transactionResults(const Transaction& transaction);

 private:
  // GET `url` and read the response; false when the request failed.
  bool get(const std::string& url);
  // The value of a message key; "" when there is no message or no such key.
  std::string value(const std::string& key) const;
  // The same for an address: without the white space around it.
  std::string urlValue(const std::string& key) const;
  std::int32_t login(const std::string& login, const std::string& password);

  std::uint32_t messageType = 0;
  std::uint32_t responseCode = 0;
  std::optional<std::map<std::string, std::string>> xml;
  std::optional<std::string> mRedirectURL;  // of the last response
  bool mNetworkWasOpen = false;             // the last login answered 5
};

}  // namespace zavro
