// A cancel from another thread ends each plug-in's login at once, whatever request or wait it is in, and the
// IT keep-alive while connected.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "AuthenticatorIT.h"
#include "ScriptedGateway.h"
#include "auth/PluginLoader.h"
#include "runtime/Cancellation.h"
#include "sqm/SqmRecorder.h"
#include "support/HttpTestServer.h"
#include "support/NetTestFixture.h"

namespace zavro::test {
namespace {

using namespace std::chrono_literals;

// Far more than a cancel takes, far less than a held request's own limits (a minute of silence).
constexpr auto kGenerousBound = 10s;

class AuthenticatorCancelTest : public NetTest {
 protected:
  std::string probe() const { return "http://localhost:" + std::to_string(mGateway.port()) + "/probe"; }

  // Runs `work` on a thread of its own, cancels after `after`, and answers how long the work took to return
  // after the cancel (or nothing when it did not return within the bound).
  // `reached` (when given) tells that the work is in the phase to cancel; the cancel comes `after` that.
  template <typename Work>
  std::optional<std::chrono::milliseconds> cancelDuring(Work work, Cancellation& cancel,
                                                        const std::function<bool()>& reached = nullptr,
                                                        std::chrono::milliseconds after = 300ms) {
    auto running = std::async(std::launch::async, std::move(work));
    for (int i = 0; reached && !reached() && i < 2000; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(after);
    const auto cancelled = std::chrono::steady_clock::now();
    cancel.cancel();
    if (running.wait_for(kGenerousBound) != std::future_status::ready) {
      mGateway.stop();  // frees the login so that the thread can end
      running.wait();
      return std::nullopt;
    }
    running.get();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelled);
  }

  HttpTestServer mGateway;
  std::shared_ptr<SqmRecorder> mSqm = std::make_shared<SqmRecorder>();
};

// Each plug-in, against a gateway that never answers: its first request ends at the cancel.
TEST_F(AuthenticatorCancelTest, EachPluginsLoginEndsAtACancel) {
  mGateway.setHandler(
      [](const HttpTestRequest&) { return HttpTestResponse(200, "").firstByteDelay(HttpTestResponse::kForever); });
  for (const char* code : {"GI", "WY", "NX", "IT"}) {
    SCOPED_TRACE(code);
    auto cancel = Cancellation::create();
    PluginLoadResult loaded = loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", code,
                                                AuthenticatorContext::configured(mSqm, cancel));
    ASSERT_TRUE(loaded.loaded()) << loaded.reason;
    loaded.authenticator->setProbeURL(probe());
    const size_t before = mGateway.requests().size();
    std::int32_t result = 0;
    auto took = cancelDuring([&] { result = loaded.authenticator->connectWithLogin("jo@corp", "pw"); }, *cancel,
                             [&] { return mGateway.requests().size() > before; });
    ASSERT_TRUE(took) << "the login did not end";
    EXPECT_GT(mGateway.requests().size(), before) << "the login never got to its request";
    EXPECT_NE(result, kConnectionNoErr);
  }
}

// NX waiting out a gateway's refresh of a minute between two polls: the wait ends at the cancel, and no
// further poll is sent.
TEST_F(AuthenticatorCancelTest, TheNXWaitBetweenPollsEndsAtACancel) {
  Script script;
  mGateway.setHandler([&](const HttpTestRequest& r) { return script.answer(r); });
  const std::string gw = "http://" + mGateway.authority();
  const std::vector<std::pair<std::string, std::string>> server = {{"access_procedure", "NX.1"},
                                                                   {"ndxid", "nx-loc-3"},
                                                                   {"protocol", "http"},
                                                                   {"ndxhost", "127.0.0.1"},
                                                                   {"ndxport", std::to_string(mGateway.port())}};
  script.on("/probe", {HttpTestResponse::redirect(302, gw + "/portal").body(commentPage(server))});
  script.on("/usg/process", {HttpTestResponse::redirect(302, gw + "/status").body(commentPage({{"error", "0"}}))});
  script.on("/status", {HttpTestResponse::ok(commentPage({{"error", "201"}}, "60; URL=" + gw + "/status"))});
  auto cancel = Cancellation::create();
  PluginLoadResult loaded = loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", "NX",
                                              AuthenticatorContext::configured(mSqm, cancel));
  ASSERT_TRUE(loaded.loaded()) << loaded.reason;
  loaded.authenticator->setProbeURL(probe());
  std::int32_t result = 0;
  auto polled = [&] {
    const auto events = script.events();
    return std::count(events.begin(), events.end(), "GET /status") > 0;
  };
  auto took = cancelDuring([&] { result = loaded.authenticator->connectWithLogin("jo@corp", "pw"); }, *cancel, polled);
  ASSERT_TRUE(took) << "the wait did not end";
  EXPECT_NE(result, kConnectionNoErr);
  const auto events = script.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back(), "GET /status");  // the first poll, and none after the cancelled wait
  EXPECT_EQ(std::count(events.begin(), events.end(), "GET /status"), 1);
}

// IT while connected: a keep-alive the gateway holds ends at the cancel, and after a reset the logout goes out.
TEST_F(AuthenticatorCancelTest, TheITKeepAliveEndsAtACancel) {
  Script script;
  mGateway.setHandler([&](const HttpTestRequest& r) { return script.answer(r); });
  const std::string gw = "http://" + mGateway.authority();
  script.on("/probe", {HttpTestResponse::redirect(302, gw + "/welcome")
                           .body(commentPage({{"access procedure", "IT.1"}, {"access location", "it-loc-9"}}))});
  script.on("/cgi-bin/login.sh", {HttpTestResponse::ok(commentPage({{"session", "s"}, {"error", "0"}}))});
  script.on("/cgi-bin/keepalive.sh", {HttpTestResponse(200, "").firstByteDelay(HttpTestResponse::kForever)});
  script.on("/cgi-bin/logoff.sh", {HttpTestResponse::ok("<html>bye</html>")});
  FakeLoginClock clock;
  auto cancel = Cancellation::create();
  AuthenticatorContext context = AuthenticatorContext::configured(mSqm, cancel);
  context.clock = clock.clock();
  AuthenticatorIT it(std::move(context));
  it.setProbeURL(probe());
  ASSERT_EQ(it.connectWithLogin("jo@corp", "pw"), kConnectionNoErr);
  clock.advance(21s);
  auto took = cancelDuring([&] { it.tickTock(21); }, *cancel,
                           [&] { return script.events().back() == "GET /cgi-bin/keepalive.sh"; });
  ASSERT_TRUE(took) << "the keep-alive did not end";
  EXPECT_EQ(script.events().back(), "GET /cgi-bin/keepalive.sh");
  cancel->reset();
  EXPECT_EQ(it.disconnect(), kConnectionNoErr);
  EXPECT_EQ(script.events().back(), "GET /cgi-bin/logoff.sh");
}

}  // namespace
}  // namespace zavro::test
