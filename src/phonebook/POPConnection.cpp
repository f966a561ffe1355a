// POPConnection: login names, netconfig arguments and connection names.
#include "phonebook/POPConnection.h"

#include <arpa/inet.h>

#include "common/AccessType.h"
#include "common/StringReplacement.h"
#include "net/ModemScriptList.h"
#include "net/NetworkPorts.h"
#include "phonebook/DialRules.h"
#include "phonebook/POP.h"
#include "platform/ModemScripts.h"
#include "platform/PortDiscovery.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "settings/AdminPrefs.h"
#include "settings/Preferences.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// A fixed DNS server is passed unless it is empty or the all-zero address; text that is no address
// at all goes through as it stands, for the network tool to judge.
bool usableDNSServer(const std::string& server) {
  return !server.empty() && inet_addr(server.c_str()) != 0;
}

}  // namespace

// Every source is left null, so the delegated constructor fills each one from its process-wide
// object.
POPConnection::POPConnection() : POPConnection(Sources{}) {}

POPConnection::POPConnection(Sources sources) : mSources(std::move(sources)) {
  // The admin source is settled before the user source is defaulted. A user passed in supplies its
  // own admin(), held through an aliasing pointer that shares the user's ownership so the admin
  // cannot outlive it. No user at all gives AdminPrefs::adminPrefs().
  if (!mSources.admin) {
    mSources.admin = mSources.user ? std::shared_ptr<const AdminPrefs>(mSources.user, &mSources.user->admin())
                                   : AdminPrefs::adminPrefs();
  }
  if (!mSources.user) {
    mSources.user = UserPrefs::userPrefs();
  }
  if (!mSources.rules) {
    mSources.rules = DialRules::dialRules();
  }
  if (!mSources.ports) {
    mSources.ports = PortDiscovery::shared();
  }
  if (!mSources.scripts) {
    mSources.scripts = ModemScripts::shared();
  }
}

// Read from the user preferences on every call, so each operation sees the "Prefix" section as it
// is at that moment.
POPConnection::Settings POPConnection::prefixSettings() const {
  return DialRules::prefixSettings(*mSources.user);
}

std::string POPConnection::loginString(const POP& pop) const {
  const AdminPrefs& admin = *mSources.admin;
  const bool customer = pop.isCustomerPOP();
  std::string login = customer ? admin.getCustomerLoginFormat() : admin.getLoginFormat();
  // For a non-customer POP, or with the customer NT domain switched off, "%t" is replaced by ""
  // and so simply disappears from the login.
  const std::string ntDomain = customer && admin.getCustomerUseNTDomain() ? admin.getCustomerNTDomain() : "";
  const std::pair<const char*, std::string> steps[] = {{"%p", pop.prefix()},
                                                       {"%a", admin.getAuthPrefix()},
                                                       {"%u", mSources.user->userName()},
                                                       {"%d", mSources.user->domain()},
                                                       {"%s", pop.suffix()},
                                                       {"%t", ntDomain}};
  // Each step works on the text the previous ones produced. If the user name were "bob%s" and the
  // suffix "@isp", the "%u" step gives "bob%s" and the later "%s" step turns it into "bob@isp".
  for (const auto& [placeholder, value] : steps) {
    login = strings::replaceAll(login, placeholder, value);
  }
  return login;
}

POPConnection::ModemScript POPConnection::modemScript() const {
  const std::string chosen = mSources.user->dialDeviceScript();
  const auto script = resolveModemScript(chosen, *mSources.scripts);
  // An empty stored name means no script was chosen, so falling back to the default is expected
  // and nothing is logged.
  if (!chosen.empty() && (!script || script->name != chosen)) {
    // The stored name is no longer installed: dial with the default script rather than none, and say so.
    ConnectionLog::connectionLog()->log(
        "The modem script \"" + chosen + "\" is not installed; " +
        (script ? "the default script \"" + script->name + "\" is used." : std::string("no modem script is used.")));
  }
  // Without any script both name and path stay empty, and configArguments then leaves out the
  // modem script argument.
  if (!script) {
    return {};
  }
  return {script->name, script->path};
}

std::vector<std::string> POPConnection::configArguments(const POP& pop, const Settings* settings) const {
  // The modem script is looked up only for dial-up access, so other POPs never trigger a lookup or
  // a log line.
  return configArguments(pop, settings, isDialupAccess(pop.accessType()) ? modemScript() : ModemScript{});
}

std::vector<std::string> POPConnection::configArguments(const POP& pop, const Settings* settings,
                                                        const ModemScript& script) const {
  const AdminPrefs& admin = *mSources.admin;
  UserPrefs& user = *mSources.user;
  const bool customer = pop.isCustomerPOP();
  std::vector<std::string> args = {"-dhcp", "yes"};

  const bool proxy = customer ? admin.getProxyCustomerPop() : admin.getProxyZavroPop();
  if (proxy && !admin.getProxyServer().empty()) {
    args.insert(args.end(), {"-proxy", "http://" + admin.getProxyServer()});
  }

  // The POP's own DNS setting overrides the administrator's servers. When field 20 is "1" and
  // gives no address, no DNS argument is passed at all.
  if (pop.requiresDNS()) {
    if (auto address = pop.DNSAddress(); !address.empty()) {
      args.insert(args.end(), {"-dns-address", address});
    }
  } else {
    std::string primary = "0.0.0.0", alternate = "0.0.0.0";
    if (customer && admin.getCustomerUseSpecificDNS()) {
      primary = admin.getCustomerDNSIPAddr();
      alternate = admin.getCustomerAltDNSIPAddr();
    } else if (!customer && admin.getUseSpecificDNS()) {
      primary = admin.getDNSIPAddr();
      alternate = admin.getAltDNSIPAddr();
    }
    if (usableDNSServer(primary)) {
      args.insert(args.end(), {"-dns-address", primary});
    }
    if (usableDNSServer(alternate)) {
      args.insert(args.end(), {"-alt-dns", alternate});
    }
  }

  const uint32_t access = pop.accessType();
  // Wireless is tested first, so an access type with both the wireless and wired bits is
  // configured as airport.
  if (access & kAccessWireless) {
    args.insert(args.end(), {"-connection", "airport"});
    // The WEP key is passed, prefixed with "$", only when a non-empty SSID is passed too.
    if (auto ssid = pop.ssidString(); ssid && !ssid->empty()) {
      args.insert(args.end(), {"-airport-ssid", *ssid});
      if (auto key = pop.wepKey(); key && !key->empty()) {
        args.insert(args.end(), {"-airport-wep-key", "$" + *key});
      }
    }
  } else if (access & kAccessWired) {
    args.insert(args.end(), {"-connection", "ethernet"});
  }

  // Non-dial-up POPs stop here, so the PPP device, login and password never reach their arguments.
  if (!isDialupAccess(access)) {
    return args;
  }
  // With caller settings the local map stays empty and unread; otherwise the "Prefix" section is
  // read once and used through s.
  const Settings prefix = settings != nullptr ? Settings() : prefixSettings();
  const Settings& s = settings != nullptr ? *settings : prefix;

  args.insert(args.end(), {"-connection", "ppp"});
  std::string device = user.dialDevice();
  // With no device chosen, the first port discovery names for "Modem" is used. If there is none,
  // "-ppp-device" is still passed with "".
  if (device.empty()) {
    auto modems = SCF::getPortUserNameArray("Modem", *mSources.ports);
    if (!modems.empty()) {
      device = modems.front();
    }
  }
  args.insert(args.end(), {"-ppp-device", device});
  args.insert(args.end(), {"-ppp-account", loginString(pop)});
  args.insert(args.end(), {"-ppp-password", user.password()});

  if (script.path) {
    args.insert(args.end(), {"-ppp-modem-script", *script.path});
  }
  if (auto termScript = pop.scriptFile(); !termScript.empty()) {
    // Field 6 names a file in the configuration folder with "Mac_" put in front: "login.scr"
    // becomes "<configDir>/Mac_login.scr".
    args.insert(args.end(), {"-ppp-term-script", Environment::current()->configDir() + "/Mac_" + termScript});
  }
  // An idle timeout of 0 leaves the "-ppp-idle" argument out entirely.
  if (uint32_t idle = admin.getIdleTimeout(); idle != 0) {
    args.insert(args.end(), {"-ppp-idle", std::to_string(static_cast<unsigned long>(idle))});
  }
  auto tonePulse = s.find(ZavroKeyTonePulse);
  // A missing key or a value of 0 passes no "-ppp-pulse" argument.
  if (tonePulse != s.end() && Preferences::integerFromObject(tonePulse->second) != 0) {
    args.insert(args.end(), {"-ppp-pulse", "1"});
  }
  args.insert(args.end(), {"-ppp-wait-to-dial", user.waitToDial() ? "yes" : "no"});
  return args;
}

std::string POPConnection::connectName(const POP& pop, uint32_t access, const Settings* settings) const {
  std::string detail;
  // The `access` argument decides the form, not the POP's own access type, so a caller can name a
  // connection for another access type.
  if (isDialupAccess(access)) {
    detail = settings != nullptr ? mSources.rules->dialStringWithPOP(&pop, *settings, access)
                                 : mSources.rules->dialStringWithPOP(&pop, prefixSettings(), access);
  } else {
    detail = pop.siteName();
  }
  // For example, city "Lyon" with site name "Gare" gives "Lyon, Gare".
  return pop.city() + ", " + detail;
}

}  // namespace zavro
