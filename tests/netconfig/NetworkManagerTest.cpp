// The profile netconfig hands NetworkManager, built without a bus: addresses in NetworkManager's encodings and
// the WEP key's type.
#include <gtest/gtest.h>

#include "NetworkManager.h"

namespace zavro::netconfig {
namespace {

// Scans every setting and key in turn. It returns a pointer into settings, valid only while that
// object lives, or nullptr when the pair is absent.
const SettingValue* find(const ConnectionSettings& settings, const std::string& setting, const std::string& key) {
  for (const auto& [name, keys] : settings) {
    for (const auto& [k, value] : keys) {
      if (name == setting && k == key) {
        return &value;
      }
    }
  }
  return nullptr;
}

// Three servers of two families: the IPv4 ones go to the ipv4 setting and the IPv6 one to the ipv6
// setting, each in its own encoding.
TEST(NetconfigProfile, NameServersInNetworkManagersEncodingsAndNoProxyUnlessAsked) {
  NetconfigRequest request;
  request.interface = Interface::Wired;
  request.dnsServers = {"10.0.0.53", "2001:db8::53", "192.0.2.1"};
  auto settings = profileSettings(request, "eth0", "uuid-1");

  // IPv4 servers as 32-bit numbers in network byte order; IPv6 ones as their 16 bytes.
  const auto* dns4 = find(settings, "ipv4", "dns");
  ASSERT_NE(dns4, nullptr);
  EXPECT_EQ(std::get<std::vector<uint32_t>>(*dns4), (std::vector<uint32_t>{0x3500000a, 0x010200c0}));
  const auto* dns6 = find(settings, "ipv6", "dns");
  ASSERT_NE(dns6, nullptr);
  // 2001:db8::53 expands to 20 01 0d b8, eleven zero bytes, then 53 in the last byte. Only those
  // bytes are set.
  std::vector<uint8_t> expected(16, 0);
  expected[0] = 0x20;
  expected[1] = 0x01;
  expected[2] = 0x0d;
  expected[3] = 0xb8;
  expected[15] = 0x53;
  EXPECT_EQ(std::get<std::vector<std::vector<uint8_t>>>(*dns6), std::vector<std::vector<uint8_t>>{expected});
  // With explicit servers, automatic IPv6 DNS is ignored. A wired request gives an ethernet
  // connection that does not connect by itself, with no proxy method unless one is asked and no
  // WEP key.
  EXPECT_EQ(std::get<bool>(*find(settings, "ipv6", "ignore-auto-dns")), true);
  EXPECT_EQ(std::get<std::string>(*find(settings, "connection", "type")), "802-3-ethernet");
  EXPECT_EQ(std::get<bool>(*find(settings, "connection", "autoconnect")), false);
  EXPECT_EQ(find(settings, "proxy", "method"), nullptr);
  EXPECT_EQ(find(settings, "802-11-wireless-security", "wep-key0"), nullptr);
}

// Type 1 covers 5 or 13 character keys and 10 or 26 hex digits. Anything else is type 2: a
// 10-character key with a non-hex 'g', an 8-character key and an empty key.
TEST(NetconfigProfile, WepKeysAsTheyStandOrAsPassphrases) {
  struct Case {
    std::string key;
    uint32_t type;  // 1: the key itself, 2: a passphrase
  } cases[] = {{"abcde", 1},
               {"0123456789abc", 1},
               {"0123456789", 1},
               {std::string(26, 'f'), 1},
               {"012345678g", 2},
               {"wrongkey", 2},
               {"", 2}};
  for (const auto& c : cases) {
    NetconfigRequest request;
    request.interface = Interface::Wireless;
    request.ssid = "Hotspot";
    request.wepKey = c.key;
    auto settings = profileSettings(request, "wlan0", "uuid-1");
    // The assert stops this case before the dereference below, so a missing key type never reads
    // through a null pointer.
    ASSERT_NE(find(settings, "802-11-wireless-security", "wep-key-type"), nullptr);
    EXPECT_EQ(std::get<uint32_t>(*find(settings, "802-11-wireless-security", "wep-key-type")), c.type) << c.key;
    // Whatever its type, the key goes into wep-key0 exactly as given.
    EXPECT_EQ(std::get<std::string>(*find(settings, "802-11-wireless-security", "wep-key0")), c.key);
  }
}

}  // namespace
}  // namespace zavro::netconfig
