// The older authenticator base: a request engine that follows redirects, collects page values and probes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/AuthenticatorContext.h"
#include "auth/AuthenticatorProtocol.h"
#include "auth/LoginDeadline.h"
#include "auth/XMLTree.h"

namespace zavro {

class HTTPTransaction;

// The protocol operations do nothing by themselves (0, or no value); subclasses override what they need
// and drive the exchange with setupRequestForURL() and performTransaction(), which follow the gateway's
// redirects (in XML mode), save redirect query values and page values in mKeyValues and log the SQM
// codes of their failures.
//
// A subclass's login holds a LoginDeadline::Scope of mLoginDeadline (armLoginTimeLimit()): while it is
// armed each request gets at most the login's time left, a request made after the limit fails at once
// (as a timed-out request does, with 3) and delay() ends at the limit.
//
// Threads: one thread drives the login; abortTransaction() may come from any other thread and ends a
// running request at once and a delay() within a quarter of a second. The context's cancellation, set from
// any thread, ends a running request and a delay() at once and refuses new requests while it is set.
class AuthenticatorBase : public AuthenticatorProtocol {
 public:
  // The longest chain of redirects performTransaction() follows in XML mode before it answers 8.
  static constexpr int kMaxRedirects = 20;
  // A gateway's refresh interval is waited for at most this long.
  static constexpr std::int32_t kMaxRefreshSeconds = 60;
  // Login pages are small; a body past this ends the request (it then fails with 3).
  static constexpr std::uint64_t kMaxBodyBytes = 2ULL * 1024 * 1024;

  // The probe page, the user agent and the SQM recorder come from `context`.
  explicit AuthenticatorBase(AuthenticatorContext context);
  ~AuthenticatorBase() override;
  AuthenticatorBase(const AuthenticatorBase&) = delete;
  AuthenticatorBase& operator=(const AuthenticatorBase&) = delete;

  std::int32_t connectWithLogin(const std::string& login, const std::string& password) override;
  std::int32_t disconnect() override;
  std::optional<std::string> accessProcedure() const override;
  std::optional<std::string> locationID() const override;
  std::optional<std::string> sessionID() const override;
  void setWireless(bool wireless) override { mWireless = wireless; }
  // Clears mReady, sets mAborted, records SQM -103, aborts the running request; answers 10. Any thread.
  std::int32_t abortTransaction() override;
  std::int32_t tickTock(std::uint32_t secondsConnected) override;
  void setProbeURL(const std::string& url) override { mProbeURL = url; }
  const std::string& probeURL() const override { return mProbeURL; }
  // The silence watchdog of each request.
  void setRequestTimeLimit(std::chrono::milliseconds limit) override;

  // The probe: 0 when a login is needed (the probe page was intercepted), 5 when the network is open
  // (SQM 404 or 407), 4 when the page reported a non-zero "error" (that SQM code), or the request's error
  // (SQM 401).
  std::int32_t activate();
  // 8 without a URL; 3 when the request cannot be made (not an http(s) URL); else 0. Double quotes at the
  // ends of the URL are removed first.
  std::int32_t setupRequestForURL(const std::string& url, const std::string& method);
  // Performs the request set up last. 10 when aborted; 8 (SQM 507) when nothing was set up; 3 for a
  // transport failure (SQM 410 for an untrusted certificate) or a status of 400 and above (SQM 413 for
  // 404, 416 for 408, 19 for 500); else 0. In XML mode a redirect without an XML block is followed (after
  // the refresh interval) until a page brings one or has no redirect; a chain longer than kMaxRedirects
  // answers 8.
  std::int32_t performTransaction();
  // Waits `seconds` in quarter-second sleeps; 10 as soon as an abort is seen, else 0 (at once for <= 0).
  std::int32_t delay(std::int32_t seconds);

  // "WY" of "WY.1"; "" without an access procedure.
  std::string accessProcedureMethod() const;
  // 1 of "WY.1"; 0 when there is no version.
  std::int32_t accessProcedureVersion() const;
  std::string queryString() const;
  std::string queryStringWithKeys(const std::vector<std::string>& keys) const;
  std::string queryStringWithoutKeys(const std::vector<std::string>& keys) const;

  // For subclasses of XML gateways: the values of the page's XML block; the base has none.
  virtual std::optional<std::map<std::string, std::string>> parseXMLInfoFromResponse(const std::string& page);
  static std::shared_ptr<XMLTreeNode> firstChildElementOfXMLTree(const std::shared_ptr<XMLTreeNode>& node) {
    return zavro::firstChildElementOfXMLTree(node);
  }
  static std::shared_ptr<XMLTreeNode> nextSiblingElementOfXMLTree(const std::shared_ptr<XMLTreeNode>& node) {
    return zavro::nextSiblingElementOfXMLTree(node);
  }

  // Reads the last response's page: its XML block (XML mode) or its key=value comments into mKeyValues,
  // and its meta refresh when allowed. True when an XML block was found.
  bool parseEmbeddedInfo();
  // The same for a given page text (the request's response body).
  bool parseEmbeddedInfoText(const std::string& page);

  // Read access for callers that drive the engine from outside (tests, tools).
  const std::map<std::string, std::string>& keyValues() const { return mKeyValues; }
  const std::optional<std::string>& location() const { return mLocation; }
  const std::optional<std::string>& lastRequestURL() const { return mLastRequestURL; }
  std::int32_t refreshInterval() const { return mRefreshInterval; }
  HTTPTransaction& transaction() { return *mTransaction; }
  const AuthenticatorContext& context() const { return mContext; }

 protected:
  // The recorder of the attempt this login belongs to.
  SqmRecorder& sqm() const { return *mContext.sqm; }
  // The context's overall time limit, armed until the returned scope ends.
  [[nodiscard]] std::unique_ptr<LoginDeadline::Scope> armLoginTimeLimit() {
    return std::make_unique<LoginDeadline::Scope>(mLoginDeadline, mContext.loginTimeLimit, mContext.log);
  }

  AuthenticatorContext mContext;
  LoginDeadline mLoginDeadline{mContext.clock};
  std::atomic<bool> mReady{false};
  std::atomic<bool> mAborted{false};
  bool mWireless = false;
  bool mSaveRedirectQuery = true;
  bool mCheckForActivationError = true;
  bool mServerXMLFormat = false;
  bool mAllowMetaRefresh = false;
  std::int32_t mRefreshInterval = 0;
  std::optional<std::string> mLocation;
  std::optional<std::string> mLastRequestURL;
  std::map<std::string, std::string> mKeyValues;
  std::shared_ptr<HTTPTransaction> mTransaction;
  std::string mProbeURL;

 private:
  std::int32_t performTransactionChain(int hops);
  bool cancelled() const { return mContext.cancellation->isCancelled(); }
  std::chrono::milliseconds mRequestTimeLimit{std::chrono::seconds(60)};
  // Last: unregistered before anything its handler uses goes away.
  Cancellation::Registration mCancelRegistration;
};

}  // namespace zavro
