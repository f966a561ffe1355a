// The web-login fuzz targets' stand-in gateway: the input is split into answers served to the login in turn.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "auth/AuthenticatorContext.h"
#include "auth/ConnectionErrors.h"
#include "net/TransportDefaults.h"

namespace zavro::fuzz {

// Answers are separated by a line "--"; each is head lines (the status line first) up to an empty line,
// then the body. An answer without a usable status line, and every request after the last answer, is a
// transport failure.
class CannedGateway {
 public:
  static constexpr size_t kMaxAnswers = 100;

  CannedGateway(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (mAnswers.size() < kMaxAnswers) {
      const size_t split = input.find("\n--\n");
      mAnswers.push_back(parse(input.substr(0, split)));
      if (split == std::string_view::npos) {
        break;
      }
      input.remove_prefix(split + 4);
    }
  }

  // Installs this gateway as every new request's transport for as long as it lives.
  void install() {
    TransportDefaults defaults;
    defaults.cannedTransport = [this](const CannedRequest& request) -> std::optional<CannedResponse> {
      ++mRequests;
      check(!request.url.empty() && !request.method.empty());
      if (mNext >= mAnswers.size()) {
        return std::nullopt;
      }
      return mAnswers[mNext++];
    };
    TransportDefaults::setCurrent(defaults);
  }
  ~CannedGateway() { TransportDefaults::setCurrent(TransportDefaults{}); }
  CannedGateway(const CannedGateway&) = delete;
  CannedGateway& operator=(const CannedGateway&) = delete;

  size_t requests() const { return mRequests; }

  // A context whose clock moves only when the login waits, so that polling delays take no time.
  AuthenticatorContext context() {
    AuthenticatorContext context;
    context.appName = "ZavroConnect";
    context.probeURL = "http://probe.example/";
    context.nxLogoutURL = "http://logout.example/usg/logout";
    context.wyLoginServer = "operator.example";
    context.clock = {[this] { return mNow; }, [this](std::chrono::milliseconds wait) { mNow += wait; }};
    return context;
  }

 private:
  static CannedResponse parse(std::string_view text) {
    CannedResponse answer;
    while (!text.empty()) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      if (line.empty()) {
        break;
      }
      answer.head.emplace_back(line);
    }
    answer.body = std::string(text);
    return answer;
  }

  std::vector<CannedResponse> mAnswers;
  size_t mNext = 0;
  size_t mRequests = 0;
  LoginClock::TimePoint mNow{std::chrono::hours(1)};
};

// Whether `code` is one a login, logout or tick may answer.
inline bool isConnectionCode(std::int32_t code) {
  switch (code) {
    case kConnectionNoErr:
    case kConnectionHTTPErr:
    case kConnectionAuthenticationErr:
    case kConnectionAuthenticatedErr:
    case kConnectionTerminationErr:
    case kConnectionProtocolErr:
    case kConnectionNetworkErr:
    case kConnectionAbortedErr:
      return true;
    default:
      return false;
  }
}

// A whole attempt against the canned gateway: login, a few ticks, logout. The login may send at most
// `maxLoginRequests` requests (its discovery, post, polls and abort).
template <typename Authenticator>
void fuzzLogin(const uint8_t* data, size_t size, size_t maxLoginRequests) {
  CannedGateway gateway(data, size);
  gateway.install();
  Authenticator authenticator(gateway.context());
  authenticator.setWireless(true);
  check(isConnectionCode(authenticator.connectWithLogin("jo@corp", "pw")));
  check(gateway.requests() <= maxLoginRequests);
  (void)authenticator.accessProcedure();
  (void)authenticator.locationID();
  (void)authenticator.sessionID();
  for (std::uint32_t second = 1; second <= 3; ++second) {
    check(isConnectionCode(authenticator.tickTock(second)));
  }
  const size_t before = gateway.requests();
  check(isConnectionCode(authenticator.disconnect()));
  check(gateway.requests() - before <= 3);
}

}  // namespace zavro::fuzz
