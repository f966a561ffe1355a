// Proxies on and off, seen by a loopback server that plays the proxy and records absolute request lines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/HTTPTransaction.h"
#include "net/Transaction.h"
#include "platform/ProxySettings.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

// Sets proxy variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // Records the prior value, or its absence, before overwriting, so each call adds one entry even
  // for a name already set.
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

// mOrigin answers "direct" and mProxy answers "proxied" on the same path, so the body alone shows
// which server handled a request.
class ProxyTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    mOrigin.route("/page", HttpTestResponse::ok("direct"));
    mProxy.route("/page", HttpTestResponse::ok("proxied"));
    // Whatever the variables say must not matter when proxies are off, nor reach libcurl directly.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"}) {
      // Every proxy variable points at mProxy, so any use of the environment would show up as a
      // proxied request.
      mVariables.set(name, "http://" + mProxy.authority());
    }
    // Cleared so that no exemption list lets a loopback request bypass the proxy.
    for (const char* name : {"no_proxy", "NO_PROXY"}) mVariables.set(name, "");
  }

  void expectProxied(const std::string& body) {
    EXPECT_EQ(body, "proxied");
    ASSERT_EQ(mProxy.requestCount(), 1u);
    // A proxied request reaches the proxy in absolute form, naming the full origin URL, and the
    // origin must see nothing.
    EXPECT_EQ(mProxy.requests().back().requestLine(), "GET " + mOrigin.url("/page") + " HTTP/1.0");
    EXPECT_TRUE(mProxy.requests().back().absoluteForm);
    EXPECT_EQ(mOrigin.requestCount(), 0u);
  }
  void expectDirect(const std::string& body) {
    EXPECT_EQ(body, "direct");
    // Counts connections, not requests, so even an opened but unused connection to the proxy fails
    // a direct case.
    EXPECT_EQ(mProxy.connectionCount(), 0u);
    ASSERT_EQ(mOrigin.requestCount(), 1u);
    EXPECT_EQ(mOrigin.requests().back().requestLine(), "GET /page HTTP/1.0");
  }

  ScopedEnvironment mVariables;
  HttpTestServer mOrigin;
  HttpTestServer mProxy;
};

TEST_F(ProxyTest, WithProxiesTheSettingsProxyCarriesTheRequest) {
  auto transaction = HTTPTransaction::transactionForURL(mOrigin.url("/page"), "GET");
  transaction->setProxySettings(std::make_shared<FixedProxySettings>("http://" + mProxy.authority()));
  // The argument turns proxies on or off, and the result is the HTTP status.
  ASSERT_EQ(transaction->performTransaction(true), 200);
  expectProxied(transaction->getResponseBody());
}

TEST_F(ProxyTest, WithProxiesOffNothingIsProxiedNotEvenFromTheEnvironment) {
  auto transaction = HTTPTransaction::transactionForURL(mOrigin.url("/page"), "GET");
  transaction->setProxySettings(std::make_shared<FixedProxySettings>("http://" + mProxy.authority()));
  ASSERT_EQ(transaction->performTransaction(false), 200);
  expectDirect(transaction->getResponseBody());
}

TEST_F(ProxyTest, SettingsAnsweringDirectMeanNoProxyDespiteTheEnvironment) {
  auto transaction = HTTPTransaction::transactionForURL(mOrigin.url("/page"), "GET");
  // Settings built without a URL answer direct, and the environment pointing at mProxy is still
  // ignored.
  transaction->setProxySettings(std::make_shared<FixedProxySettings>());
  ASSERT_EQ(transaction->performTransaction(true), 200);
  expectDirect(transaction->getResponseBody());
}

TEST_F(ProxyTest, LibproxyBackendGivesTheConfiguredProxy) {
  // Without desktop settings libproxy reads the variables set above.
  auto settings = std::make_shared<LibproxyProxySettings>();
  // With the variables from SetUp and no desktop settings, libproxy returns the mProxy URL.
  EXPECT_EQ(settings->proxyForURL(mOrigin.url("/page")), "http://" + mProxy.authority());
  auto transaction = HTTPTransaction::transactionForURL(mOrigin.url("/page"), "GET");
  transaction->setProxySettings(settings);
  ASSERT_EQ(transaction->performTransaction(true), 200);
  expectProxied(transaction->getResponseBody());
}

TEST_F(ProxyTest, LibproxyBackendHonoursNoProxy) {
  mVariables.set("no_proxy", "127.0.0.1");
  auto settings = std::make_shared<LibproxyProxySettings>();
  // An empty answer means go direct.
  EXPECT_EQ(settings->proxyForURL(mOrigin.url("/page")), "");
}

TEST_F(ProxyTest, TransactionUsesProxiesUnlessTheCallerTurnsThemOff) {
  auto proxied = Transaction::transactionWithMethod("GET", mOrigin.url("/page"));
  proxied->setProxySettings(std::make_shared<FixedProxySettings>("http://" + mProxy.authority()));
  ASSERT_TRUE(proxied->performTransactionWithBody());
  expectProxied(proxied->responseData());

  auto direct = Transaction::transactionWithMethod("GET", mOrigin.url("/page"));
  direct->setProxySettings(std::make_shared<FixedProxySettings>("http://" + mProxy.authority()));
  // Transactions use proxies unless told otherwise; here proxy settings are given but turned off.
  direct->setUseProxies(false);
  ASSERT_TRUE(direct->performTransactionWithBody());
  EXPECT_EQ(direct->responseData(), "direct");
  // These counts include the proxied request above, so there is exactly one on each server.
  EXPECT_EQ(mOrigin.requestCount(), 1u);
  EXPECT_EQ(mProxy.requestCount(), 1u);
}

TEST(ChooseProxyTest, TakesTheFirstEntryLibcurlCanUse) {
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"direct://"}, ""},
      {{}, ""},
      {{"http://p:3128", "direct://"}, "http://p:3128"},
      {{"direct://", "http://p:3128"}, ""},
      {{"socks://s:1080"}, "socks5://s:1080"},
      {{"wpad://x", "ftp://f:21", "https://p:443"}, "https://p:443"},
      {{"socks4://s:1080"}, "socks4://s:1080"},
      {{"http://"}, ""},
  };
  for (const auto& [candidates, expected] : rows) {
    EXPECT_EQ(chooseProxy(candidates), expected) << (candidates.empty() ? "(none)" : candidates.front());
  }
}

}  // namespace
}  // namespace zavro::test
