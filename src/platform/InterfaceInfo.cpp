// InterfaceInfo backends.
#include "platform/InterfaceInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "runtime/SafeFiles.h"

namespace zavro {

namespace {
// gInfo is the one process-wide InterfaceInfo. system() makes it on first use and install()
// replaces it; both do so under gInfoMutex.
std::mutex gInfoMutex;
std::shared_ptr<InterfaceInfo> gInfo;
constexpr unsigned long kRouteUp = 0x1;       // RTF_UP
constexpr unsigned long kRouteGateway = 0x2;  // RTF_GATEWAY
}  // namespace

std::shared_ptr<InterfaceInfo> InterfaceInfo::system() {
  std::lock_guard lock(gInfoMutex);
  // After install(nullptr), the next call here builds a new LinuxInterfaceInfo.
  if (!gInfo) {
    gInfo = std::make_shared<LinuxInterfaceInfo>();
  }
  return gInfo;
}

void InterfaceInfo::install(std::shared_ptr<InterfaceInfo> info) {
  std::lock_guard lock(gInfoMutex);
  gInfo = std::move(info);
}

LinuxInterfaceInfo::LinuxInterfaceInfo(std::string routeTable) : mRouteTable(std::move(routeTable)) {}

// Picks the default IPv4 route from a table in the kernel's text format. The first line is skipped
// as a header, and rows with fewer than eight fields are skipped. Only rows with destination and
// mask zero and both the up and gateway flags are kept. Among these the lowest metric wins, and on
// equal metrics the first row stays because the comparison is strict. For example, rows with
// metrics 600 and 100 give the 100 one.
std::optional<LinuxInterfaceInfo::Route> LinuxInterfaceInfo::parseDefaultRoute(const std::string& table) {
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);  // header
  std::optional<Route> best;
  long bestMetric = LONG_MAX;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) {
      continue;
    }
    // The kernel prints addresses as the hexadecimal value of the network-order word.
    unsigned long dest = std::strtoul(destination.c_str(), nullptr, 16);
    unsigned long gw = std::strtoul(gateway.c_str(), nullptr, 16);
    unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    unsigned long msk = std::strtoul(mask.c_str(), nullptr, 16);
    long m = std::strtol(metric.c_str(), nullptr, 10);
    if (dest != 0 || msk != 0 || (fl & kRouteUp) == 0 || (fl & kRouteGateway) == 0) {
      continue;
    }
    if (!best || m < bestMetric) {
      // The gateway stays in the network-order value the table printed.
      best = Route{iface, static_cast<uint32_t>(gw)};
      bestMetric = m;
    }
  }
  return best;
}

// Returns the first IPv4 address getifaddrs lists for that interface name, in network byte order.
// It gives nullopt when getifaddrs fails or the interface has no IPv4 address. The list is freed
// whether or not a match was found.
std::optional<uint32_t> LinuxInterfaceInfo::addressOf(const std::string& name) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return std::nullopt;
  }
  std::optional<uint32_t> out;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && name == a->ifa_name) {
      out = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeifaddrs(list);
  return out;
}

// Route table, then default route, then the interface's address: any step that fails gives
// nullopt.
std::optional<DefaultInterface> LinuxInterfaceInfo::defaultInterface() {
  auto table = readFileFollowingLinks(mRouteTable);
  if (!table) {
    return std::nullopt;
  }
  auto route = parseDefaultRoute(*table);
  if (!route) {
    return std::nullopt;
  }
  auto address = addressOf(route->name);
  if (!address) {
    return std::nullopt;
  }
  return DefaultInterface{route->name, *address, route->gateway};
}

}  // namespace zavro
