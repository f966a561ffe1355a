// netconfig arguments, login names and connection names of POPs.
#include <gtest/gtest.h>

#include <filesystem>

#include "net/ModemScriptList.h"
#include "phonebook/DialRules.h"
#include "phonebook/POP.h"
#include "phonebook/POPConnection.h"
#include "platform/CredentialStoreBackends.h"
#include "platform/ModemScripts.h"
#include "platform/PortDiscovery.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "support/DialingFixtures.h"
#include "support/FakeSystemTree.h"

namespace zavro {
namespace {

using Args = std::vector<std::string>;
using test::popLine;

// The fake sysfs tree holds one UART of tty type 4, which gives the single port "Modem Port". The
// POP fields used are: 6 a terminal script, 20 a DNS flag or address, 7 and 8 a login prefix and
// suffix, and 31 a location name. C1 comes from the second, customer book.
class POPConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One UART (so one modem port, "Modem Port") and a wired interface.
    ports.device("pnp0/00:05", "pnp", {}, "serial");
    ports.classDevice("pnp0/00:05", "tty", "ttyS0", {{"type", "4"}});
    env.writeConfig("pop_ssid.txt", "WL2,HotelNet\nWL3,CafeNet\n");
    env.writeConfig("pop_wep.txt", "WL3,0123456789\n");
    book = test::loadDialingBook(
        env,
        popLine("US", "Albany", "518", "5550101", "M1", "0x4") +
            popLine("US", "Albany", "518", "5550102", "M2", "0x4", {{6, "login.scr"}, {20, "192.0.2.53"}}) +
            popLine("US", "Albany", "518", "5550103", "M3", "0x4", {{20, "1"}, {7, "ZZ/"}, {8, "-x"}}) +
            popLine("US", "Fresno", "", "", "WL1", "0x10", {{31, "Fresno Inn Lobby"}}) +
            popLine("US", "Fresno", "", "", "WL2", "0x10") + popLine("US", "Fresno", "", "", "WL3", "0x10") +
            popLine("US", "Boston", "", "", "ET1", "0x8", {{31, "Conference Centre"}}),
        popLine("US", "Albany", "518", "5550199", "C1", "0x4", {{7, "cp/"}}));
  }

  // The administrator files as they stand now, and a user with a saved login.
  POPConnection connection(const std::string& config = "", const std::string& raspref = "") {
    // Both ini files are written before AdminPrefs::load, so each call sees the files it is given.
    env.writeConfig("config.ini", config);
    env.writeConfig("raspref.ini", raspref);
    auto admin = std::make_shared<AdminPrefs>();
    admin->load();
    // A fresh UserPrefs with an in-memory credential store is made on every call. It is kept in
    // user so tests can change it after the connection exists.
    user = std::make_shared<UserPrefs>(std::make_shared<PersistentDomain>(env.env().preferencesFile()), admin,
                                       std::make_shared<MemoryCredentialStore>());
    user->setUserName("ann", "s3cret");
    user->setDomain("corp");
    user->setFromCountry("US");
    user->setFromAreaCode("212");
    // ModemScripts searches the user folder before the system folder.
    return POPConnection(
        {user, admin, std::make_shared<DialRules>(env.configDir()), PortDiscovery::makeSysfs(ports.root()),
         std::make_shared<ModemScripts>(ModemScripts({scriptDir.mkdir("user"), scriptDir.mkdir("system")}))});
  }
  const POP& pop(const std::string& id) const {
    auto p = book->popForID(id);
    EXPECT_TRUE(p) << id;
    return *p;
  }

  test::TestEnvironment env;
  test::FakeSystemTree ports;
  test::TempDir scriptDir;
  std::shared_ptr<PhoneBook> book;
  std::shared_ptr<UserPrefs> user;
};

// The smallest argument list: the LoginFormat %u:%d gives "ann:corp". There is no proxy, DNS,
// modem script, idle time or pulse dialing, and wait-to-dial is "no".
TEST_F(POPConnectionTest, ModemPopWithNothingOptional) {
  auto c = connection("", "[Zavro]\nLoginFormat=%u:%d\n");
  user->setWaitToDial(false);
  EXPECT_EQ(c.configArguments(pop("M1")),
            (Args{"-dhcp", "yes", "-connection", "ppp", "-ppp-device", "Modem Port", "-ppp-account", "ann:corp",
                  "-ppp-password", "s3cret", "-ppp-wait-to-dial", "no"}));
}

TEST_F(POPConnectionTest, ModemPopWithEverything) {
  // The default script exists only in the system folder, which is where the fallback below finds
  // it.
  scriptDir.write("system/" + std::string(kDefaultModemScriptName), "ABORT BUSY\n");
  auto c = connection("[Profile]\nProxyZavroPop=1\nProxyServer=proxy.example:8080\nIdleTimeout=600,30,0\n",
                      "[Zavro]\nLoginFormat=%u\nFlagSpecificNameServers=1\nIpAddrDns=10.0.0.1\nIpAddrDnsAlt=0.0.0.0\n");
  user->setDialDevice("USB Modem");
  user->setWaitToDial(true);
  // A settings map passed in overrides the user's tone/pulse choice.
  auto pulse = test::settingsMap({{"TonePulse", "1"}});
  EXPECT_EQ(c.configArguments(pop("M1"), &pulse),
            (Args{"-dhcp",
                  "yes",
                  "-proxy",
                  "http://proxy.example:8080",
                  "-dns-address",
                  "10.0.0.1",
                  "-connection",
                  "ppp",
                  "-ppp-device",
                  "USB Modem",
                  "-ppp-account",
                  "ann",
                  "-ppp-password",
                  "s3cret",
                  "-ppp-modem-script",
                  scriptDir.file("system/" + std::string(kDefaultModemScriptName)),
                  "-ppp-idle",
                  "600",
                  "-ppp-pulse",
                  "1",
                  "-ppp-wait-to-dial",
                  "yes"}));

  // The POP's own DNS server replaces the administrator's; its terminal script lives in the
  // configuration folder. The user's chosen script is found in the first folder that has it.
  scriptDir.write("user/Hayes", "x");
  // Hayes exists in both folders, and the user folder's copy is taken.
  scriptDir.write("system/Hayes", "x");
  user->setDialDeviceScript("Hayes");
  user->setTonePulse(0);
  // Argument order stays fixed whichever options appear: dhcp, proxy, DNS, connection, device,
  // account, password, modem script, terminal script, idle, pulse, wait.
  EXPECT_EQ(c.configArguments(pop("M2")), (Args{"-dhcp",
                                                "yes",
                                                "-proxy",
                                                "http://proxy.example:8080",
                                                "-dns-address",
                                                "192.0.2.53",
                                                "-connection",
                                                "ppp",
                                                "-ppp-device",
                                                "USB Modem",
                                                "-ppp-account",
                                                "ann",
                                                "-ppp-password",
                                                "s3cret",
                                                "-ppp-modem-script",
                                                scriptDir.file("user/Hayes"),
                                                "-ppp-term-script",
                                                env.configDir() + "/Mac_login.scr",
                                                "-ppp-idle",
                                                "600",
                                                "-ppp-wait-to-dial",
                                                "yes"}));

  // A chosen script that is no longer installed gives way to the default script, with a connection-log
  // line naming it; the "Prefix" section gives pulse dialing.
  user->setDialDeviceScript("Gone");
  user->setTonePulse(1);
  // M1 has no terminal script, so only the modem script fallback and pulse dialing are checked.
  Args args = c.configArguments(pop("M1"));
  auto script = std::find(args.begin(), args.end(), "-ppp-modem-script");
  ASSERT_NE(script, args.end());
  EXPECT_EQ(*(script + 1), scriptDir.file("system/" + std::string(kDefaultModemScriptName)));
  EXPECT_NE(std::find(args.begin(), args.end(), "-ppp-pulse"), args.end());
  // The log is read whole, so a match only shows the line was written at some point.
  EXPECT_NE(test::readFile(env.logDir() + "/connection.log")
                .find("The modem script \"Gone\" is not installed; the default script \"" +
                      std::string(kDefaultModemScriptName) + "\" is used."),
            std::string::npos);

  // Without any installed script the dial goes on without one, and the log says that too.
  std::filesystem::remove(scriptDir.file("system/" + std::string(kDefaultModemScriptName)));
  std::filesystem::remove(scriptDir.file("system/Hayes"));
  std::filesystem::remove(scriptDir.file("user/Hayes"));
  // With no script left anywhere, the option is dropped rather than sent with an empty path.
  args = c.configArguments(pop("M1"));
  EXPECT_EQ(std::count(args.begin(), args.end(), "-ppp-modem-script"), 0);
  EXPECT_NE(test::readFile(env.logDir() + "/connection.log")
                .find("The modem script \"Gone\" is not installed; no modem script is used."),
            std::string::npos);
}

// Only the leading arguments up to "-connection ppp" are compared, since the DNS options sit
// between -dhcp and -connection.
TEST_F(POPConnectionTest, DnsServers) {
  struct Row {
    const char* name;
    std::string raspref;
    const char* pop;
    Args dns;
  };
  // A zero or empty address is dropped. A value that is not an address is still passed on. M3's
  // DNS field of "1" asks for DNS without an address, which also suppresses the administrator's
  // servers. A customer POP reads only the [customer] section.
  const Row rows[] = {
      {"off", "[Zavro]\nFlagSpecificNameServers=0\nIpAddrDns=10.0.0.1\n", "M1", {}},
      {"zero_and_empty_left_out", "[Zavro]\nFlagSpecificNameServers=1\nIpAddrDns=0.0.0.0\nIpAddrDnsAlt=\n", "M1", {}},
      {"alternate_alone",
       "[Zavro]\nFlagSpecificNameServers=1\nIpAddrDns=\nIpAddrDnsAlt=10.0.0.2\n",
       "M1",
       {"-alt-dns", "10.0.0.2"}},
      {"both",
       "[Zavro]\nFlagSpecificNameServers=1\nIpAddrDns=10.0.0.1\nIpAddrDnsAlt=10.0.0.2\n",
       "M1",
       {"-dns-address", "10.0.0.1", "-alt-dns", "10.0.0.2"}},
      {"not_an_address_goes_through",
       "[Zavro]\nFlagSpecificNameServers=1\nIpAddrDns=dns.example\n",
       "M1",
       {"-dns-address", "dns.example"}},
      {"pop_needs_dns_without_address", "[Zavro]\nFlagSpecificNameServers=1\nIpAddrDns=10.0.0.1\n", "M3", {}},
      {"customer_pop_reads_its_own_section",
       "[Zavro]\nFlagSpecificNameServers=1\nIpAddrDns=10.0.0.1\n[customer]\nFlagSpecificNameServers=1\nIpAddrDns=10.9."
       "9.9\n",
       "C1",
       {"-dns-address", "10.9.9.9"}},
      {"customer_pop_without_its_own", "[Zavro]\nFlagSpecificNameServers=1\nIpAddrDns=10.0.0.1\n", "C1", {}},
  };
  for (const Row& row : rows) {
    auto c = connection("", row.raspref);
    Args args = c.configArguments(pop(row.pop));
    Args expected = {"-dhcp", "yes"};
    expected.insert(expected.end(), row.dns.begin(), row.dns.end());
    expected.insert(expected.end(), {"-connection", "ppp"});
    // The assert guards the prefix comparison below when the list is shorter than expected.
    ASSERT_GE(args.size(), expected.size()) << row.name;
    EXPECT_EQ(Args(args.begin(), args.begin() + static_cast<long>(expected.size())), expected) << row.name;
  }
}

// WL1 has no SSID row, so no SSID is sent. WL3's WEP key from pop_wep.txt is sent with a leading
// $. ProxyCustomerPop proxies only the customer POP C1.
TEST_F(POPConnectionTest, BroadbandInterfacesAndProxyChoice) {
  auto c = connection("[Profile]\nProxyCustomerPop=1\nProxyServer=proxy.example\n");
  EXPECT_EQ(c.configArguments(pop("WL1")), (Args{"-dhcp", "yes", "-connection", "airport"}));
  EXPECT_EQ(c.configArguments(pop("WL2")),
            (Args{"-dhcp", "yes", "-connection", "airport", "-airport-ssid", "HotelNet"}));
  EXPECT_EQ(c.configArguments(pop("WL3")), (Args{"-dhcp", "yes", "-connection", "airport", "-airport-ssid", "CafeNet",
                                                 "-airport-wep-key", "$0123456789"}));
  EXPECT_EQ(c.configArguments(pop("ET1")), (Args{"-dhcp", "yes", "-connection", "ethernet"}));
  // Only customer POPs go through the proxy here.
  Args customer = c.configArguments(pop("C1"));
  // Only the first four arguments matter here: the proxy follows -dhcp yes.
  EXPECT_EQ(Args(customer.begin(), customer.begin() + 4), (Args{"-dhcp", "yes", "-proxy", "http://proxy.example"}));
}

TEST_F(POPConnectionTest, LoginNames) {
  struct Row {
    const char* name;
    std::string config, raspref;
    const char* pop;
    std::string user, domain;
    const char* expected;
  };
  // Without a format, a service POP uses the administrator's AuthPrefix with user@domain and a
  // customer POP uses its prefix with the user. %t gives the NT domain only for customer POPs with
  // UseNTDomain set, and an empty one otherwise. Placeholders are replaced in turn, so text
  // inserted by %u may hold a %d that is then replaced, but not the reverse. Placeholders are
  // case-sensitive.
  const Row rows[] = {
      {"default_format", "[Domain]\nAuthPrefix=AP!\n", "", "M1", "ann", "corp", "AP!ann@corp"},
      {"prefix_user_suffix", "", "[Zavro]\nLoginFormat=%p%u%s\n", "M3", "ann", "corp", "ZZ/ann-x"},
      {"customer_default_format", "", "", "C1", "ann", "corp", "cp/ann"},
      {"customer_nt_domain_off", "", "[customer]\nLoginFormat=%t\\%u\nNTDomain=CORP\n", "C1", "ann", "corp", "\\ann"},
      {"customer_nt_domain_on", "", "[customer]\nLoginFormat=%t\\%u\nNTDomain=CORP\nUseNTDomain=1\n", "C1", "ann",
       "corp", "CORP\\ann"},
      {"nt_domain_only_for_customers", "", "[Zavro]\nLoginFormat=%t%u\n[customer]\nNTDomain=CORP\nUseNTDomain=1\n",
       "M1", "ann", "corp", "ann"},
      {"user_holding_a_later_placeholder", "", "[Zavro]\nLoginFormat=%u\n", "M1", "a%db", "corp", "acorpb"},
      {"domain_holding_an_earlier_placeholder", "", "[Zavro]\nLoginFormat=%d\n", "M1", "ann", "x%u", "x%u"},
      {"case_sensitive", "", "[Zavro]\nLoginFormat=%U%u\n", "M1", "ann", "corp", "%Uann"},
  };
  for (const Row& row : rows) {
    auto c = connection(row.config, row.raspref);
    user->setUserName(row.user);
    user->setDomain(row.domain);
    EXPECT_EQ(c.loginString(pop(row.pop)), row.expected) << row.name;
  }
}

TEST_F(POPConnectionTest, ConnectNames) {
  auto c = connection();
  user->setFollow(false);
  user->setLineAccess("9");
  // Wireless and wired POPs are named by their city and field 31.
  EXPECT_EQ(c.connectName(pop("WL1"), kAccessWireless), "Fresno, Fresno Inn Lobby");
  EXPECT_EQ(c.connectName(pop("ET1"), kAccessBroadband), "Boston, Conference Centre");
  // Modem POPs are named by their city and dial string, with access 9 and long distance from the
  // user's 212.
  EXPECT_EQ(c.connectName(pop("M1"), kAccessModem), "Albany, 9, 1 518 5550101");
  auto bookmark = test::settingsMap({{"FromCountryCode", "US"}, {"FromAreaCode", "518"}});
  // A bookmark settings map from area 518 makes the call local and has no access prefix.
  EXPECT_EQ(c.connectName(pop("M1"), kAccessModem, &bookmark), "Albany, 5550101");
  // The list's mask is the access type the rules see.
  EXPECT_EQ(c.connectName(pop("M1"), kAccessISDN, &bookmark), "Albany, 1 518 5550101");
}

TEST_F(POPConnectionTest, NoModemPortLeavesTheDeviceEmpty) {
  auto c = connection("", "[Zavro]\nLoginFormat=%u\n");
  // A null AdminPrefs, port discovery over a tree with no serial devices, and an empty script
  // list. The connection() call above still sets up user.
  POPConnection bare({user, nullptr, std::make_shared<DialRules>(env.configDir()),
                      PortDiscovery::makeSysfs(scriptDir.path()), std::make_shared<ModemScripts>(ModemScripts({}))});
  Args args = bare.configArguments(pop("M1"));
  auto device = std::find(args.begin(), args.end(), "-ppp-device");
  ASSERT_NE(device, args.end());
  // With no modem port found, -ppp-device is still sent, with an empty value.
  EXPECT_EQ(*(device + 1), "");
}

}  // namespace
}  // namespace zavro
