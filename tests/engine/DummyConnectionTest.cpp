// The simulated connection's timing, through a real connection thread.
#include <gtest/gtest.h>

#include "ConnectionHarness.h"
#include "engine/DummyConnection.h"
#include "platform/LinuxReachability.h"
#include "runtime/EventRunLoop.h"

namespace zavro {
namespace {

using test::Attempt;
using test::Report;

// The values of the "status" reports, in the order they were recorded.
std::vector<long long> statuses(const test::RecordingController& controller) {
  std::vector<long long> out;
  for (const auto& r : controller.only("status")) {
    out.push_back(r.value);
  }
  return out;
}

// Gives the time of the first report matching both kind and value. If none matches, it records a
// non-fatal failure and returns 0.
double at(const test::RecordingController& controller, const char* what, long long value) {
  for (const auto& r : controller.reports) {
    if (r.what == what && r.value == value) {
      return r.at;
    }
  }
  ADD_FAILURE() << "no " << what << "=" << value;
  return 0;
}

// Bounds wide enough for a loaded machine; the lower ones show that the one-second steps are real.
constexpr double kStepMin = 0.8;
constexpr double kStepMax = 4.0;

// Disconnecting when second 1 is reported makes the run cover connecting, at least two time
// reports and a disconnect.
TEST(DummyConnectionTest, ConnectsAboutASecondLaterCountsFromZeroAndDisconnectsAboutASecondLater) {
  Attempt attempt;
  attempt.controller.onTime = [&](std::uint32_t seconds) {
    if (seconds == 1) {
      attempt.controller.connection->disconnect();
    }
  };
  attempt.start(ConnectionPOP{nullptr, "SIM", 0x0, "", ""}, ConnectionKinds{});
  ASSERT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);
  const auto& c = attempt.controller;

  EXPECT_EQ(statuses(c), (std::vector<long long>{kConnectionConnecting, kConnectionConnected, kConnectionDisconnecting,
                                                 kConnectionIdle}));
  auto times = c.only("time");
  ASSERT_GE(times.size(), 2u);
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(times[i].value, static_cast<long long>(i));  // 0, 1, ... (-1 would mean "not connected")
  }
  EXPECT_TRUE(c.only("error").empty());

  const double connecting = at(c, "status", kConnectionConnecting);
  const double connected = at(c, "status", kConnectionConnected);
  const double disconnecting = at(c, "status", kConnectionDisconnecting);
  const double idle = at(c, "status", kConnectionIdle);
  EXPECT_GE(connected - connecting, kStepMin);
  EXPECT_LE(connected - connecting, kStepMax);
  EXPECT_GE(times[0].at, connected);
  // Consecutive time reports must be at least half a second apart.
  EXPECT_GE(times[1].at - times[0].at, 0.5);
  EXPECT_LE(times[1].at - times[0].at, kStepMax);
  EXPECT_GE(idle - disconnecting, kStepMin);
  EXPECT_LE(idle - disconnecting, kStepMax);
}

// Disconnecting at the first connecting status must skip connected, so no time is ever reported.
TEST(DummyConnectionTest, ADisconnectWhileConnectingGoesStraightToDisconnectingThenIdle) {
  Attempt attempt;
  attempt.controller.onStatus = [&](std::int32_t status) {
    if (status == kConnectionConnecting) {
      attempt.controller.connection->disconnect();
    }
  };
  attempt.start(ConnectionPOP{nullptr, "SIM", 0x0, "", ""}, ConnectionKinds{});
  ASSERT_EQ(attempt.runToIdle(), RunLoop::RunResult::Stopped);
  EXPECT_EQ(statuses(attempt.controller),
            (std::vector<long long>{kConnectionConnecting, kConnectionDisconnecting, kConnectionIdle}));
  EXPECT_TRUE(attempt.controller.only("time").empty());
}

// The loop is current only while the connections are built and queried. Loopback is reachable, and
// the .invalid name never resolves.
TEST(DummyConnection, AsksTheSystemReachabilityAboutTheSystemBackendAboutItsConfiguredHost) {
  auto loop = EventRunLoop::create();
  RunLoop::setCurrent(loop);
  ConnectionSettings settings;
  settings.reachability = std::make_shared<LinuxReachability>();
  settings.reachabilityHost = "127.0.0.1";
  DummyConnection onLoopback(settings);
  EXPECT_TRUE(onLoopback.isNetworkConnected());
  settings.reachabilityHost = "no-such-host.invalid";
  DummyConnection nowhere(settings);
  EXPECT_FALSE(nowhere.isNetworkConnected());
  RunLoop::setCurrent(nullptr);
}

}  // namespace
}  // namespace zavro
