// What a POP needs to connect: the network tool's arguments, the login name and the connection's name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/PropertyList.h"

namespace zavro {

class AdminPrefs;
class DialRules;
class ModemScripts;
class POP;
class PortDiscovery;
class UserPrefs;

// Reads the administrator configuration and the user preferences at the moment each operation runs.
// The default sources are the process-wide ones; tests and tools pass their own.
class POPConnection {
 public:
  using Settings = PropertyList::Dictionary;

  struct Sources {
    std::shared_ptr<UserPrefs> user;
    std::shared_ptr<const AdminPrefs> admin;
    std::shared_ptr<const DialRules> rules;
    std::shared_ptr<const PortDiscovery> ports;
    std::shared_ptr<const ModemScripts> scripts;
  };

  // The process-wide user preferences, administrator configuration, dialing rules, port discovery
  // and modem script folders.
  POPConnection();
  // Null members are taken from the process-wide objects.
  explicit POPConnection(Sources sources);

  // The administrator's login format (the customer format for customer POPs) with "%p", "%a", "%u",
  // "%d", "%s" and "%t" replaced in that order, each over the text produced so far.
  std::string loginString(const POP& pop) const;

  // The modem script a dial uses: the user's choice, else the default of the installed scripts. A
  // chosen script that is no longer installed gives way to the default, with a line in the connection
  // log. `path` is empty when no script results.
  struct ModemScript {
    std::string name;
    std::optional<std::string> path;
  };
  ModemScript modemScript() const;

  // The netconfig argument vector: DHCP, proxy, DNS, the wireless or wired interface and, for a
  // dial-up POP, the PPP configuration. `settings` is a bookmark's map; null means the "Prefix"
  // section of the user preferences. The modem script is passed as the full path of its file
  // (modemScript()); without one the argument is left out.
  std::vector<std::string> configArguments(const POP& pop, const Settings* settings = nullptr) const;
  // The same with the modem script already chosen (a dial chooses it once).
  std::vector<std::string> configArguments(const POP& pop, const Settings* settings, const ModemScript& script) const;

  // The user preferences, administrator configuration, dialing rules, ports and script folders in use.
  const Sources& sources() const { return mSources; }

  // "<city>, <dial string>" when `access` has a dial-up bit, else "<city>, <site name>".
  std::string connectName(const POP& pop, uint32_t access, const Settings* settings = nullptr) const;

 private:
  Settings prefixSettings() const;
  Sources mSources;
};

}  // namespace zavro
