// Loopback gateways for the plug-in tests: answers scripted by path, and one log of requests and waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "auth/LoginClock.h"
#include "net/TransportDefaults.h"
#include "platform/ProxySettings.h"
#include "support/HttpTestServer.h"

namespace zavro::test {

// Answers each path with its responses in turn, the last one again and again; anything else is a 404.
// Every request is logged as "METHOD target" (and " body" when it had one), in arrival order, with the
// waits a FakeLoginClock notes in between. One script may answer for several servers.
class Script {
 public:
  void on(const std::string& path, std::vector<HttpTestResponse> responses) {
    std::lock_guard lock(mMutex);
    mResponses[path] = std::move(responses);
  }
  HttpTestResponse answer(const HttpTestRequest& request) {
    std::lock_guard lock(mMutex);
    mTimes.push_back(std::chrono::steady_clock::now());
    mEvents.push_back(request.method + " " + request.target + (request.body.empty() ? "" : " " + request.body));
    auto found = mResponses.find(request.path);
    if (found == mResponses.end() || found->second.empty()) {
      return HttpTestResponse(404, "not here");
    }
    size_t& n = mServed[request.path];
    const auto& list = found->second;
    return list[std::min(n++, list.size() - 1)];
  }
  void note(const std::string& event) {
    std::lock_guard lock(mMutex);
    mEvents.push_back(event);
  }
  void reset() {
    std::lock_guard lock(mMutex);
    mResponses.clear();
    mServed.clear();
    mTimes.clear();
    mEvents.clear();
  }
  std::vector<std::chrono::steady_clock::time_point> times() const {
    std::lock_guard lock(mMutex);
    return mTimes;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mMutex);
    return mEvents;
  }

 private:
  mutable std::mutex mMutex;
  std::map<std::string, std::vector<HttpTestResponse>> mResponses;
  std::map<std::string, size_t> mServed;
  std::vector<std::chrono::steady_clock::time_point> mTimes;
  std::vector<std::string> mEvents;
};

// Sends every later request of this process through `proxy`, which answers from `script`. A request's
// whole address then shows on its request line ("GET http://host:8080/a", "CONNECT host:443" for https),
// so a test can name any host and port without a server there.
inline void proxyThrough(HttpTestServer& proxy, Script& script) {
  proxy.setHandler([&script](const HttpTestRequest& request) { return script.answer(request); });
  TransportDefaults defaults = TransportDefaults::current();
  defaults.proxySettings = std::make_shared<FixedProxySettings>(proxy.url(""));
  TransportDefaults::setCurrent(defaults);
}

// A login clock that only moves when told to, or when the login waits: a wait moves it at once and is
// noted in the script's log as "wait <n>s".
class FakeLoginClock {
 public:
  explicit FakeLoginClock(Script* script = nullptr) : mScript(script) {}

  LoginClock clock() {
    return {[this] { return mNow; },
            [this](std::chrono::milliseconds duration) {
              mNow += duration;
              if (mScript != nullptr) {
                mScript->note("wait " + std::to_string(duration.count() / 1000) + "s");
              }
            }};
  }
  void advance(std::chrono::milliseconds duration) { mNow += duration; }
  // Time passed since the clock was made.
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(mNow - kStart);
  }

 private:
  static constexpr LoginClock::TimePoint kStart{std::chrono::hours(1000)};
  LoginClock::TimePoint mNow = kStart;
  Script* mScript;
};

// A page carrying values the way NX, IT and WY gateways do: one "key=value" comment each, and a meta
// refresh when `refresh` ("3; URL=http://...") is given.
inline std::string commentPage(const std::vector<std::pair<std::string, std::string>>& values,
                               const std::string& refresh = {}) {
  std::string page = "<html><head><title>Gateway</title>";
  if (!refresh.empty()) {
    page += "<meta http-equiv=\"refresh\" content=\"" + refresh + "\">";
  }
  page += "</head><body>Welcome.\n";
  for (const auto& [key, value] : values) {
    page += "<!-- " + key + "=" + value + " -->\n";
  }
  return page + "</body></html>\n";
}

}  // namespace zavro::test
