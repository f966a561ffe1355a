// Follows the desktop's network as NetworkManager sees it: connectivity, devices and the joined Wi-Fi network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Result.h"
#include "runtime/RunLoop.h"

namespace zavro {

// NetworkManager's connectivity values.
enum : std::uint32_t {
  kConnectivityUnknown = 0,
  kConnectivityNone = 1,
  kConnectivityPortal = 2,
  kConnectivityLimited = 3,
  kConnectivityFull = 4,
};

// NetworkManager's device types and the one device state that matters here.
enum : std::uint32_t {
  kWatchedDeviceEthernet = 1,
  kWatchedDeviceWifi = 2,
  kWatchedDeviceActivated = 100,
};

struct WatchedDevice {
  std::string path;
  std::string interface;
  std::uint32_t type = 0;
  std::uint32_t state = 0;
  // Wi-Fi: the access point the device is associated with ("" when none), its SSID (bytes as broadcast)
  // and its hardware address.
  std::string accessPoint;
  std::string ssid;
  std::string bssid;
  // The name of the profile active on the device ("" when none): how a wired network is known.
  std::string connectionId;

  bool activated() const { return state == kWatchedDeviceActivated; }
  bool operator==(const WatchedDevice&) const = default;
};

struct NetworkState {
  // False while NetworkManager is not on the bus; everything else is then empty.
  bool running = false;
  std::uint32_t connectivity = kConnectivityUnknown;
  // NetworkManager's own portal check: switched on, and possible (it has a URI to probe). Either false
  // means "portal" never comes.
  bool checkEnabled = true;
  bool checkAvailable = true;
  std::vector<WatchedDevice> devices;

  bool connectivityChecked() const { return checkEnabled && checkAvailable; }
  bool operator==(const NetworkState&) const = default;
};

// Threads: made, used and destroyed on the thread of the run loop it was given; the listener runs there.
class NetworkWatcher {
 public:
  using Listener = std::function<void(const NetworkState&)>;

  virtual ~NetworkWatcher() = default;

  // Called with the first complete state and then with every state that differs from the previous one.
  virtual void setListener(Listener listener) = 0;
  // The last complete state (empty, not running, before the first one has arrived).
  virtual const NetworkState& state() const = 0;

  // NetworkManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set), followed through its signals
  // with the bus's descriptor watched by `loop`: no call waits for an answer. Fails only when the bus
  // cannot be reached; NetworkManager may start and stop later.
  static Result<std::unique_ptr<NetworkWatcher>> networkManager(std::shared_ptr<RunLoop> loop);
};

}  // namespace zavro
