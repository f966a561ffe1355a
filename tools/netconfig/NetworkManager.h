// The NetworkManager side of netconfig: a temporary "Zavro" profile over D-Bus, and the way back.
#pragma once

#include <string>
#include <vector>

#include "NetconfigRequest.h"
#include "NetworkManagerBus.h"

namespace zavro::netconfig {

// Exit statuses of netconfig.
inline constexpr int kStatusOK = 0;
inline constexpr int kStatusFailed = 1;
inline constexpr int kStatusBusy = 2;

// Drives NetworkManager through its D-Bus API on the system bus. Every step answers one of the statuses above
// and explains a failure on standard error.
//
// Busy (2) means NetworkManager cannot take the request now and nothing has been changed:
//   - NetworkManager is still starting;
//   - the chosen device is connecting or deactivating (an activation is in progress on it);
//   - NetworkManager does not answer a question within 15 seconds.
// Everything else that goes wrong is a failure (1): no system bus, NetworkManager not running, no usable
// device of the kind asked for, NetworkManager refusing a change (permissions, bad values), an activation
// that fails (with NetworkManager's reason: a wrong key, no such network in range, no address, the device
// unavailable) or times out. A failed activation puts the previous connection back before answering.
class NetworkManager {
 public:
  // `stateFile` remembers the connection that was active before the profile was brought up.
  explicit NetworkManager(std::string stateFile);

  int configure(const NetconfigRequest& request);
  int restorePrevious();
  int deleteProfile();

 private:
  int deleteProfile(NetworkManagerBus& bus);
  int restorePrevious(NetworkManagerBus& bus);

  std::string mStateFile;
};

// The in-memory profile for the request on the device `interface`: DHCP, the name servers, the proxy script
// and, for a wireless network, its name and WEP key (the key goes to NetworkManager with the profile).
ConnectionSettings profileSettings(const NetconfigRequest& request, const std::string& interface,
                                   const std::string& uuid);

// What NetworkManager's reasons for a failed activation mean, in words for standard error.
std::string activationFailure(const Activation& activation, const NetconfigRequest& request);
// Why a device is unavailable, from the reason of its state.
std::string unavailableReason(uint32_t reason);

}  // namespace zavro::netconfig
