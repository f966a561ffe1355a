// NetworkManager's D-Bus API on the system bus, as netconfig needs it: a synchronous sd-bus client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/Result.h"

struct sd_bus;

namespace zavro::netconfig {

// NetworkManager's device states and types, as its D-Bus API numbers them.
enum : uint32_t {
  kDeviceTypeEthernet = 1,
  kDeviceTypeWifi = 2,
  kDeviceTypeVeth = 20,
};
enum : uint32_t {
  kDeviceStateUnknown = 0,
  kDeviceStateUnmanaged = 10,
  kDeviceStateUnavailable = 20,
  kDeviceStateDisconnected = 30,
  kDeviceStatePrepare = 40,
  kDeviceStateConfig = 50,
  kDeviceStateNeedAuth = 60,
  kDeviceStateIpConfig = 70,
  kDeviceStateIpCheck = 80,
  kDeviceStateSecondaries = 90,
  kDeviceStateActivated = 100,
  kDeviceStateDeactivating = 110,
  kDeviceStateFailed = 120,
};

// One value of a connection setting, in the D-Bus type NetworkManager expects for its key:
// s, b, u, i, ay, au, aay.
using SettingValue = std::variant<std::string, bool, uint32_t, int32_t, std::vector<uint8_t>, std::vector<uint32_t>,
                                  std::vector<std::vector<uint8_t>>>;
using Setting = std::vector<std::pair<std::string, SettingValue>>;
// A connection profile as NetworkManager takes it (a{sa{sv}}), settings in the order given.
using ConnectionSettings = std::vector<std::pair<std::string, Setting>>;

struct NmDevice {
  std::string path;
  std::string interface;
  uint32_t type = 0;
  uint32_t state = kDeviceStateUnknown;
};

// A profile, saved or in memory (path under Settings), or an active connection (path under ActiveConnection).
struct NmConnection {
  std::string path;
  std::string id;
  std::string uuid;
};

// How an activation ended. `deviceReason` is the reason of the device's failure when the device reported
// one (the more precise of the two), else 0; `connectionReason` that of the active connection's end.
struct Activation {
  enum class Outcome { Activated, Failed, TimedOut };
  Outcome outcome = Outcome::Failed;
  uint32_t deviceReason = 0;
  uint32_t connectionReason = 0;
};

// A connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) that talks to NetworkManager.
// Every call waits for its answer, at most 15 seconds. Failures carry D-Bus's message and a kind:
// NotFound when NetworkManager is not on the bus (or the object asked for is gone), Unavailable when the
// bus cannot be reached or the answer did not come in time, Permission when NetworkManager refused.
// Not for the main thread of a program with a window: netconfig is a short-lived tool run as a child.
class NetworkManagerBus {
 public:
  static Result<std::unique_ptr<NetworkManagerBus>> connect();
  ~NetworkManagerBus();
  NetworkManagerBus(const NetworkManagerBus&) = delete;
  NetworkManagerBus& operator=(const NetworkManagerBus&) = delete;

  Result<bool> isRunning();
  Result<bool> isStarting();
  Result<std::vector<NmDevice>> devices();
  // The device's current state and the reason NetworkManager gives for it.
  Result<std::pair<uint32_t, uint32_t>> deviceStateReason(const std::string& devicePath);
  // The device's active connection, nullopt when it has none.
  Result<std::optional<NmConnection>> activeConnectionOf(const std::string& devicePath);
  Result<std::vector<NmConnection>> activeConnections();
  Result<std::vector<NmConnection>> profiles();
  Result<std::string> profileByUuid(const std::string& uuid);
  Result<std::string> deviceByInterface(const std::string& interface);

  // Adds a profile that lives only in NetworkManager's memory; answers its path.
  Result<std::string> addUnsavedProfile(const ConnectionSettings& settings);
  Result<void> deleteProfile(const std::string& profilePath);
  Result<void> deactivate(const std::string& activePath);
  // Activates the profile on the device and follows it until it is up, has failed, or `timeoutSeconds`
  // have passed. A refusal of the request itself is the error.
  Result<Activation> activate(const std::string& profilePath, const std::string& devicePath, int timeoutSeconds);

 private:
  explicit NetworkManagerBus(sd_bus* bus) : mBus(bus) {}

  sd_bus* mBus;
};

// A fresh random (version 4) UUID for a new profile.
std::string randomUuid();

}  // namespace zavro::netconfig
