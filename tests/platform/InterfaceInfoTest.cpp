// The default route read from a routing table text, lowest metric first, and the address lookup.
#include <gtest/gtest.h>

#include "platform/InterfaceInfo.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

// ppp0 has the lowest metric (50) but an all-zero gateway, so the expected eth0 (100, ahead of
// wlan0's 600) shows that only rows with a gateway compete.
const char* kTable =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "ppp0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n";

TEST(InterfaceInfo, DefaultRouteIsLowestMetricGatewayRoute) {
  auto route = LinuxInterfaceInfo::parseDefaultRoute(kTable);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->name, "eth0");
  // Only the first and last bytes in memory are checked, which pins the byte order the parser
  // stores the gateway in.
  const auto* b = reinterpret_cast<const unsigned char*>(&route->gateway);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[3], 1);
  // A header with no rows and an empty text both give no route.
  EXPECT_FALSE(LinuxInterfaceInfo::parseDefaultRoute("Iface\tDestination\n").has_value());
  EXPECT_FALSE(LinuxInterfaceInfo::parseDefaultRoute("").has_value());
}

// Overrides only the address lookup, so eth0 need not exist on the host.
class FakeAddresses : public LinuxInterfaceInfo {
 public:
  using LinuxInterfaceInfo::LinuxInterfaceInfo;

 protected:
  std::optional<uint32_t> addressOf(const std::string& name) override {
    if (name == "eth0") {
      return 0x0700000Au;  // 10.0.0.7 in network order on a little-endian host
    }
    return std::nullopt;
  }
};

TEST(InterfaceInfo, AddressOfTheRouteInterface) {
  test::TempDir dir;
  // defaultInterface reads this route file, picks eth0, then takes its address from addressOf.
  FakeAddresses info(dir.write("route", kTable));
  auto answer = info.defaultInterface();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->name, "eth0");
  EXPECT_EQ(answer->address, 0x0700000Au);
  // A route file that was never written gives no answer.
  FakeAddresses missing(dir.file("none"));
  EXPECT_FALSE(missing.defaultInterface().has_value());
}

}  // namespace
}  // namespace zavro
