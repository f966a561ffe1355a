// Reachability: the Linux route lookup on loopback, its interface rule, the scripted backend, the choice.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>

#include "platform/LinuxReachability.h"
#include "platform/ScriptedReachability.h"
#include "runtime/EventRunLoop.h"

namespace zavro {
namespace {

// Loopback must come back, by number and by name, with exactly the reachable flag and no other bit
// set, and so count as connected without dialing.
TEST(ReachabilityTest, LoopbackIsReachableWithoutAConnection) {
  LinuxReachability reachability;
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto flags = reachability.checkReachabilityByName(host);
    ASSERT_TRUE(flags.has_value()) << host;
    EXPECT_EQ(*flags, kReachabilityReachable) << host;
    EXPECT_TRUE(isReachableWithoutConnection(flags)) << host;
  }
}

// A name under the .invalid domain does not resolve; the lookup may answer with no value at all or
// with a zero flag word, and either one reads as not connected.
TEST(ReachabilityTest, ANameThatDoesNotResolveIsNotReachable) {
  LinuxReachability reachability;
  auto flags = reachability.checkReachabilityByName("no-such-host.invalid");
  EXPECT_FALSE(isReachableWithoutConnection(flags));
  // The zero check runs only when a value came back; an empty optional passes as it is.
  if (flags) {
    EXPECT_EQ(*flags, 0u);
  }
}

// Every row stays reachable. A connection is required unless both IFF_UP and IFF_RUNNING are set,
// and IFF_POINTOPOINT changes nothing. For example, IFF_UP alone gives reachable plus
// connection-required.
TEST(ReachabilityTest, ARouteOverALinkThatIsNotUpAndRunningNeedsAConnection) {
  struct Row {
    const char* name;
    unsigned int interfaceFlags;
    bool connectionRequired;
  };
  const Row rows[] = {
      {"up and running", IFF_UP | IFF_RUNNING, false},
      {"ppp link with its peer up", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT, false},
      {"up without carrier", IFF_UP, true},
      {"ppp link still negotiating", IFF_UP | IFF_POINTOPOINT, true},
      {"down", 0, true},
  };
  for (const auto& row : rows) {
    auto flags = LinuxReachability::flagsForInterface(row.interfaceFlags);
    EXPECT_TRUE(flags & kReachabilityReachable) << row.name;
    EXPECT_EQ((flags & kReachabilityConnectionRequired) != 0, row.connectionRequired) << row.name;
  }
}

// Connected means the reachable bit is set and the connection-required bit is clear. An empty
// optional and zero are both not connected, and an unrelated bit such as 0x20000 next to the
// reachable bit is ignored.
TEST(ReachabilityTest, OnlyReachableWithoutConnectionRequiredCountsAsConnected) {
  struct Row {
    std::optional<std::uint32_t> flags;
    bool connected;
  };
  const Row rows[] = {
      {std::nullopt, false},
      {0u, false},
      {kReachabilityReachable, true},
      {kReachabilityReachable | kReachabilityConnectionRequired, false},
      {kReachabilityConnectionRequired, false},
      {kReachabilityReachable | 0x20000u, true},
  };
  for (const auto& row : rows) {
    // The empty row has no flag value to print, so the failure message shows 0xFFFFFFFF for it.
    EXPECT_EQ(isReachableWithoutConnection(row.flags), row.connected) << (row.flags ? *row.flags : 0xFFFFFFFFu);
  }
}

// Queued answers are used in the order they were queued; after that, the standing answer from the
// constructor (here 0) applies until setAnswer replaces it. hosts() records every name asked, in
// order, whichever answer served it.
TEST(ReachabilityTest, ScriptedAnswersComeFirstThenTheStandingOne) {
  ScriptedReachability reachability(0u);
  reachability.queueAnswer(std::nullopt);
  reachability.queueAnswer(kReachabilityReachable);
  EXPECT_EQ(reachability.checkReachabilityByName("a"), std::nullopt);
  EXPECT_EQ(reachability.checkReachabilityByName("b"), kReachabilityReachable);
  EXPECT_EQ(reachability.checkReachabilityByName("c"), 0u);
  reachability.setAnswer(kReachabilityReachable);
  EXPECT_EQ(reachability.checkReachabilityByName("d"), kReachabilityReachable);
  EXPECT_EQ(reachability.hosts(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// systemReachability picks its backend from ZAVRO_PLATFORM: unset gives the Linux route lookup,
// and "sim" gives the scripted one.
TEST(ReachabilityTest, TheSimulatedPlatformIsChosenOnlyWhenAskedFor) {
  const char* saved = std::getenv("ZAVRO_PLATFORM");
  // The value is copied now because setenv and unsetenv may invalidate the pointer getenv
  // returned.
  std::string before = saved ? saved : "";
  ::unsetenv("ZAVRO_PLATFORM");
  EXPECT_NE(std::dynamic_pointer_cast<LinuxReachability>(Reachability::systemReachability()), nullptr);
  ::setenv("ZAVRO_PLATFORM", "sim", 1);
  EXPECT_NE(std::dynamic_pointer_cast<ScriptedReachability>(Reachability::systemReachability()), nullptr);
  // The variable is put back as it was, or left unset, so later tests in this process see the same
  // environment.
  if (saved) {
    ::setenv("ZAVRO_PLATFORM", before.c_str(), 1);
  } else {
    ::unsetenv("ZAVRO_PLATFORM");
  }
}

}  // namespace
}  // namespace zavro
