// NetworkManager over D-Bus: device choice, busy detection, the in-memory profile, restore and delete.
#include "NetworkManager.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "runtime/SafeFiles.h"

namespace zavro::netconfig {

namespace {

const char* const kProfileName = "Zavro";
constexpr int kActivationWait = 45;
constexpr int kRestoreWait = 20;

void say(const std::string& message) {
  std::fprintf(stderr, "netconfig: %s\n", message.c_str());
}

bool makeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) {
      return true;
    }
  }
}

bool writePrivateFile(const std::string& path, const std::string& bytes) {
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) {
    return false;
  }
  std::string tmpl = path + ".XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    return false;
  }
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
    ::unlink(tmpl.c_str());
    return false;
  }
  return true;
}

std::string readText(const std::string& path) {
  // The saved state lives in the support folder: never read through a link or from a pipe there.
  return readRegularFile(path).valueOr("");
}

// The connection that was active on the device before the profile replaced it.
struct Previous {
  std::string device;
  std::string uuid;  // empty: the device had no connection
  std::string name;
};

std::optional<Previous> readPrevious(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) {
    return std::nullopt;
  }
  Previous previous;
  std::string text = readText(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    auto tab = line.find('\t');
    if (tab == std::string::npos) {
      continue;
    }
    std::string key = line.substr(0, tab);
    std::string value = line.substr(tab + 1);
    if (key == "device") {
      previous.device = value;
    } else if (key == "uuid") {
      previous.uuid = value;
    } else if (key == "name") {
      previous.name = value;
    }
  }
  return previous;
}

bool writePrevious(const std::string& path, const Previous& previous) {
  auto clean = [](std::string value) {
    for (char& c : value) {
      if (c == '\n' || c == '\t') {
        c = ' ';
      }
    }
    return value;
  };
  return writePrivateFile(path,
                          "# The connection to bring back when the dial-up profile is no longer needed.\n"
                          "device\t" +
                              clean(previous.device) + "\nuuid\t" + clean(previous.uuid) + "\nname\t" +
                              clean(previous.name) + "\n");
}

bool isHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// 5 or 13 characters, or 10 or 26 hex digits, are WEP keys as they stand (NetworkManager's type 1); anything
// else is a passphrase from which the key is derived (type 2).
uint32_t wepKeyType(const std::string& key) {
  size_t n = key.size();
  if (n == 5 || n == 13 || ((n == 10 || n == 26) && isHex(key))) {
    return 1;
  }
  return 2;
}

// How a device's state reads in messages; the in-progress states say which step they are at.
std::string stateText(uint32_t state) {
  switch (state) {
    case kDeviceStateUnmanaged:
      return "unmanaged";
    case kDeviceStateUnavailable:
      return "unavailable";
    case kDeviceStateDisconnected:
      return "disconnected";
    case kDeviceStatePrepare:
      return "connecting (prepare)";
    case kDeviceStateConfig:
      return "connecting (configuring)";
    case kDeviceStateNeedAuth:
      return "connecting (need authentication)";
    case kDeviceStateIpConfig:
      return "connecting (getting IP configuration)";
    case kDeviceStateIpCheck:
      return "connecting (checking IP connectivity)";
    case kDeviceStateSecondaries:
      return "connecting (starting secondary connections)";
    case kDeviceStateActivated:
      return "connected";
    case kDeviceStateDeactivating:
      return "deactivating";
    case kDeviceStateFailed:
      return "failed";
    default:
      return "unknown";
  }
}

bool isBusy(uint32_t state) {
  return (state >= kDeviceStatePrepare && state <= kDeviceStateSecondaries) || state == kDeviceStateDeactivating;
}

// The status of a question NetworkManager did not answer, with the reason said.
int unanswered(const std::string& what, const Error& error) {
  if (error.kind == ErrorKind::Unavailable && error.message == "NetworkManager did not answer in time") {
    say(what + ": " + error.message);
    return kStatusBusy;
  }
  say(what + " failed: " + error.message);
  return kStatusFailed;
}

// The bus, with NetworkManager on it; nullptr after saying why not (status in `status`).
std::unique_ptr<NetworkManagerBus> reach(int& status) {
  auto bus = NetworkManagerBus::connect();
  if (!bus) {
    say(bus.error().message);
    status = kStatusFailed;
    return nullptr;
  }
  auto running = (*bus)->isRunning();
  if (!running) {
    status = unanswered("asking the system bus for NetworkManager", running.error());
    return nullptr;
  }
  if (!*running) {
    say("NetworkManager is not running");
    status = kStatusFailed;
    return nullptr;
  }
  return std::move(*bus);
}

std::vector<uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

}  // namespace

std::string unavailableReason(uint32_t reason) {
  switch (reason) {
    case 40:  // carrier
      return "no cable is plugged in";
    case 35:  // firmware missing
      return "its firmware is missing";
    case 37:  // sleeping
      return "networking is asleep";
    case 42:  // supplicant available
    case 10:  // supplicant failed
      return "the wireless supplicant is not running";
    default:
      return "NetworkManager's reason " + std::to_string(reason);
  }
}

std::string activationFailure(const Activation& activation, const NetconfigRequest& request) {
  std::string network = request.ssid ? "'" + *request.ssid + "'" : "the network";
  switch (activation.deviceReason) {
    case 0:
      break;
    case 7:   // no secrets: the key given was refused and no other came
    case 8:   // supplicant disconnect
    case 9:   // supplicant config failed
    case 10:  // supplicant failed
    case 11:  // supplicant timeout
      return request.wepKey ? "the network key for " + network + " was refused (wrong WEP/WPA key)"
                            : network + " needs a network key (WEP/WPA), and none was given";
    case 53:  // SSID not found
      return "no network named " + network + " is in range";
    case 5:   // IP configuration unavailable
    case 15:  // DHCP start failed
    case 16:  // DHCP error
    case 17:  // DHCP failed
      return "no address came from DHCP";
    case 36:  // removed
      return "the device was removed";
    case 40:  // carrier
      return "the device is unavailable: " + unavailableReason(40);
    case 4:  // config failed
      return "the device could not be readied";
    default:
      return "NetworkManager's device reason " + std::to_string(activation.deviceReason);
  }
  switch (activation.connectionReason) {
    case 3:  // device disconnected
      return "the device disconnected";
    case 5:  // IP configuration invalid
      return "no address came from DHCP";
    case 6:  // connect timeout
      return "the network did not answer in time";
    case 9:   // no secrets
    case 10:  // login failed
      return "the network key for " + network + " was refused (wrong WEP/WPA key)";
    case 11:  // connection removed
      return "the profile was removed";
    case 13:  // device realize failed
    case 14:  // device removed
      return "the device is unavailable";
    default:
      return "NetworkManager's reason " + std::to_string(activation.connectionReason);
  }
}

ConnectionSettings profileSettings(const NetconfigRequest& request, const std::string& interface,
                                   const std::string& uuid) {
  bool wireless = request.interface == Interface::Wireless;
  ConnectionSettings settings;
  settings.push_back({"connection",
                      {{"id", std::string(kProfileName)},
                       {"uuid", uuid},
                       {"type", std::string(wireless ? "802-11-wireless" : "802-3-ethernet")},
                       {"interface-name", interface},
                       {"autoconnect", false}}});
  if (wireless) {
    Setting wifi = {{"ssid", bytesOf(request.ssid.value_or(""))}, {"mode", std::string("infrastructure")}};
    settings.push_back({"802-11-wireless", wifi});
    if (request.wepKey) {
      settings.push_back({"802-11-wireless-security",
                          {{"key-mgmt", std::string("none")},
                           {"wep-key-type", wepKeyType(*request.wepKey)},
                           {"wep-key0", *request.wepKey}}});
    }
  } else {
    settings.push_back({"802-3-ethernet", {}});
  }

  std::vector<uint32_t> dns4;
  std::vector<std::vector<uint8_t>> dns6;
  for (const auto& server : request.dnsServers) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, server.c_str(), &v4) == 1) {
      dns4.push_back(v4.s_addr);  // network byte order, as NetworkManager keeps it
    } else if (inet_pton(AF_INET6, server.c_str(), &v6) == 1) {
      dns6.emplace_back(v6.s6_addr, v6.s6_addr + sizeof v6.s6_addr);
    }
  }
  Setting ipv4 = {{"method", std::string("auto")}};
  if (!dns4.empty()) {
    ipv4.push_back({"dns", dns4});
    ipv4.push_back({"ignore-auto-dns", true});
  }
  settings.push_back({"ipv4", ipv4});
  Setting ipv6 = {{"method", std::string("auto")}};
  if (!dns6.empty()) {
    ipv6.push_back({"dns", dns6});
    ipv6.push_back({"ignore-auto-dns", true});
  }
  settings.push_back({"ipv6", ipv6});
  if (!request.proxy.empty()) {
    // NetworkManager knows no fixed proxy, only proxy scripts: one that sends everything to the server.
    settings.push_back(
        {"proxy",
         {{"method", int32_t{1}},
          {"browser-only", false},
          {"pac-script", "function FindProxyForURL(url, host) { return \"PROXY " + request.proxy + "\"; }"}}});
  }
  return settings;
}

NetworkManager::NetworkManager(std::string stateFile) : mStateFile(std::move(stateFile)) {}

int NetworkManager::configure(const NetconfigRequest& request) {
  if (!request.dhcp) {
    say("-dhcp no: manual addressing needs an address, which these arguments do not give");
    return kStatusFailed;
  }
  bool wireless = request.interface == Interface::Wireless;
  int status = kStatusOK;
  auto bus = reach(status);
  if (!bus) {
    return status;
  }
  auto starting = bus->isStarting();
  if (!starting) {
    return unanswered("asking NetworkManager for its state", starting.error());
  }
  if (*starting) {
    say("NetworkManager is still starting");
    return kStatusBusy;
  }

  auto devices = bus->devices();
  if (!devices) {
    return unanswered("listing the network devices", devices.error());
  }
  // The first device of the kind asked for that NetworkManager manages, in NetworkManager's order. A wire
  // of a virtual pair (NetworkManager drives it like an Ethernet card) only when there is no card.
  std::optional<NmDevice> device;
  for (uint32_t type : wireless ? std::vector<uint32_t>{kDeviceTypeWifi}
                                : std::vector<uint32_t>{kDeviceTypeEthernet, kDeviceTypeVeth}) {
    for (const auto& candidate : *devices) {
      if (!device && candidate.type == type && candidate.state > kDeviceStateUnmanaged) {
        device = candidate;
      }
    }
  }
  if (!device) {
    say(std::string("no ") + (wireless ? "wireless" : "wired") + " network device is managed by NetworkManager");
    return kStatusFailed;
  }
  if (isBusy(device->state)) {
    say("NetworkManager is busy: " + device->interface + " is " + stateText(device->state));
    return kStatusBusy;
  }
  // A wireless location without a network name keeps whatever network the device is on.
  if (wireless && !request.ssid) {
    return kStatusOK;
  }
  if (device->state == kDeviceStateUnavailable) {
    auto reason = bus->deviceStateReason(device->path);
    say(device->interface + " is unavailable: " + unavailableReason(reason ? reason->second : 0));
    return kStatusFailed;
  }
  if (wireless && request.wepKey && request.wepKey->find_first_of("\n\r") != std::string::npos) {
    say("the WEP key contains a line break");
    return kStatusFailed;
  }

  // Remember what to come back to, unless our own profile is what is active (a redial without a restore in
  // between): then the connection remembered earlier is still the one to restore.
  auto active = bus->activeConnectionOf(device->path);
  if (!active) {
    return unanswered("asking for the connection on " + device->interface, active.error());
  }
  Previous previous{device->interface, "", ""};
  bool ourProfileActive = false;
  if (*active) {
    if ((*active)->id == kProfileName) {
      ourProfileActive = true;
    } else {
      previous.uuid = (*active)->uuid;
      previous.name = (*active)->id;
    }
  }
  if (!(ourProfileActive && readPrevious(mStateFile)) && !writePrevious(mStateFile, previous)) {
    say("cannot write " + mStateFile + ": " + std::strerror(errno));
    return kStatusFailed;
  }

  if (int deleted = deleteProfile(*bus); deleted != kStatusOK) {
    return deleted;
  }

  // The profile, with the key, lives in NetworkManager's memory only: nothing of it is written to a file.
  auto added = bus->addUnsavedProfile(profileSettings(request, device->interface, randomUuid()));
  if (!added) {
    say("creating the " + std::string(kProfileName) + " profile failed: " + added.error().message);
    restorePrevious(*bus);
    return kStatusFailed;
  }

  auto activation = bus->activate(*added, device->path, kActivationWait);
  if (activation && activation->outcome == Activation::Outcome::Activated) {
    return kStatusOK;
  }
  if (!activation) {
    say("activating the profile on " + device->interface + " failed: " + activation.error().message);
  } else if (activation->outcome == Activation::Outcome::TimedOut) {
    say("activating the profile on " + device->interface + " timed out");
  } else {
    say("activating the profile on " + device->interface + " failed: " + activationFailure(*activation, request));
  }
  // Do not leave the user without the network they had.
  deleteProfile(*bus);
  restorePrevious(*bus);
  return kStatusFailed;
}

int NetworkManager::restorePrevious() {
  if (::access(mStateFile.c_str(), F_OK) != 0) {
    return kStatusOK;
  }
  int status = kStatusOK;
  auto bus = reach(status);
  if (!bus) {
    // Kept, so that a later restore can still bring the connection back.
    return kStatusFailed;
  }
  return restorePrevious(*bus);
}

int NetworkManager::restorePrevious(NetworkManagerBus& bus) {
  auto previous = readPrevious(mStateFile);
  if (!previous) {
    return kStatusOK;
  }
  auto actives = bus.activeConnections();
  if (!actives) {
    unanswered("listing the active connections", actives.error());
    return kStatusFailed;
  }
  int result = kStatusOK;
  if (!previous->uuid.empty()) {
    // The device as it was named; NetworkManager picks one itself when it is gone.
    auto device = bus.deviceByInterface(previous->device);
    bool alreadyActive = false;
    if (device) {
      auto active = bus.activeConnectionOf(*device);
      alreadyActive = active && *active && (*active)->uuid == previous->uuid;
    } else {
      for (const auto& active : *actives) {
        alreadyActive = alreadyActive || active.uuid == previous->uuid;
      }
    }
    if (!alreadyActive) {
      std::string what = "bringing back the connection '" + previous->name + "'";
      auto profile = bus.profileByUuid(previous->uuid);
      if (!profile) {
        say(what + " failed: " + profile.error().message);
        result = kStatusFailed;
      } else if (auto up = bus.activate(*profile, device ? *device : "/", kRestoreWait); !up) {
        say(what + " failed: " + up.error().message);
        result = kStatusFailed;
      } else if (up->outcome == Activation::Outcome::TimedOut) {
        say(what + " timed out");
        result = kStatusFailed;
      } else if (up->outcome == Activation::Outcome::Failed) {
        say(what + " failed: " + activationFailure(*up, NetconfigRequest{}));
        result = kStatusFailed;
      }
    }
  } else {
    // The device had no connection: take ours down so it is as it was.
    for (const auto& active : *actives) {
      if (active.id == kProfileName) {
        if (auto down = bus.deactivate(active.path); !down && down.error().kind != ErrorKind::NotFound) {
          say("taking the " + std::string(kProfileName) + " profile down failed: " + down.error().message);
          result = kStatusFailed;
        }
      }
    }
  }
  ::unlink(mStateFile.c_str());
  return result;
}

int NetworkManager::deleteProfile() {
  auto bus = NetworkManagerBus::connect();
  if (!bus) {
    // The profile lives only in NetworkManager's memory: without NetworkManager there is none to delete.
    return kStatusOK;
  }
  auto running = (*bus)->isRunning();
  if (running && !*running) {
    return kStatusOK;
  }
  return deleteProfile(**bus);
}

int NetworkManager::deleteProfile(NetworkManagerBus& bus) {
  auto profiles = bus.profiles();
  if (!profiles) {
    return unanswered("listing the connection profiles", profiles.error());
  }
  int result = kStatusOK;
  for (const auto& profile : *profiles) {
    if (profile.id != kProfileName) {
      continue;
    }
    if (auto deleted = bus.deleteProfile(profile.path); !deleted && deleted.error().kind != ErrorKind::NotFound) {
      say("deleting the " + std::string(kProfileName) + " profile failed: " + deleted.error().message);
      result = kStatusFailed;
    }
  }
  return result;
}

}  // namespace zavro::netconfig
