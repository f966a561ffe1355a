// zavro-sim's loopback world: hotspot gateways, the probe page they intercept, an update tree and an SQM
// collector, each on its own 127.0.0.1 port, served with cpp-httplib.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Result.h"

namespace zavro::sim {

// The codes of the hotspots the world has; "open" stands for a network without a gateway.
inline const std::vector<std::string> kHotspotCodes = {"GI", "WY", "NX", "IT"};
inline constexpr const char* kOpenNetwork = "open";

struct SimOptions {
  // The one traveller the gateways accept. A login name also matches when it carries a routing prefix
  // ending in "/" ("ZVR/traveller@example.net" for "traveller@example.net").
  std::string user = "traveller@example.net";
  std::string password = "demo-password";
  // 0: free ports chosen by the system. Otherwise the first of kPortCount consecutive ports.
  int basePort = 0;
  // The network the traveller is on at the start: a hotspot code or kOpenNetwork.
  std::string network = "GI";
  // The update server's folder ("" serves nothing: every file is missing), and the Authorization value
  // it requires ("" requires none).
  std::string updatesDir;
  std::string updateAuthorization;
  // Where the SQM collector appends what it receives ("" keeps nothing).
  std::string sqmFile;
  // PEM certificate and key of the WY operator's https login server; without them it does not run.
  std::string tlsCertificate;
  std::string tlsKey;
  // An IT session without a keep-alive (or the login) for this long is over.
  std::chrono::seconds itSessionTimeout{60};
  // One line per request is appended here; "-" is standard error, "" logs nothing.
  std::string logFile;
};

// The ports, in this order from basePort.
enum SimPort { kProbePort, kGIPort, kWYPort, kWYLoginPort, kNXPort, kITPort, kUpdatePort, kSqmPort, kPortCount };

class SimWorld {
 public:
  explicit SimWorld(SimOptions options);
  ~SimWorld();
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  // Binds every port and starts serving. An error saying why when a port cannot be bound or the TLS
  // files cannot be used; nothing runs then.
  Result<void> start();
  // Stops serving and waits for the servers' threads. Also done by the destructor.
  void stop();

  int port(SimPort which) const;
  // Where things are, as "name value" pairs: ProbeURL, WYLoginServer, NXLogoutURL, SqmServer (the form
  // thruput -h takes), UpdateServer, Control, and "Gateway-<code>" for each hotspot.
  std::vector<std::pair<std::string, std::string>> addresses() const;

  // The traveller moves to another network (a hotspot code or kOpenNetwork); false for an unknown one.
  bool join(const std::string& network);
  // One line each: "network <code>", then "<code> logged-in|logged-out" per hotspot.
  std::string state() const;

 private:
  // Every bound server listens on its own thread.
  void serve();

  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace zavro::sim
