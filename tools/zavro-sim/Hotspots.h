// The hotspot gateways of zavro-sim: each plays its login protocol's happy path for one traveller and keeps
// whether that traveller is logged in.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "SimWorld.h"

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace zavro::sim {

// Every gateway accepts the configured user and password and refuses anything else the way its protocol
// refuses. A logged-in traveller gets the ordinary probe page (the network is open to them) until they log
// out, or, at the IT gateway, until the session times out for want of keep-alives.
//
// Threads: the handlers run on the servers' threads; one mutex guards the state.
class Hotspots {
 public:
  // The gateways' own addresses: "http://127.0.0.1:<port>" (the WY operator's "https://...").
  struct Addresses {
    std::string probe, gi, wy, wyLogin, nx, it;
  };

  Hotspots(const SimOptions& options, Addresses addresses);

  void installGI(httplib::Server& server);
  void installWY(httplib::Server& gateway, httplib::Server* operatorLogin);
  void installNX(httplib::Server& server);
  void installIT(httplib::Server& server);

  // The probe page's answer where the traveller is: true (and `response` filled) when the gateway of the
  // current network intercepts it, false when the traveller may pass.
  bool intercept(httplib::Response& response);

  bool join(const std::string& network);
  std::string state();

  // The fixed address at which the NX gateway logs its client out.
  std::string nxLogoutURL() const { return mAddresses.nx + "/usg/logout"; }

 private:
  bool credentialsMatch(const std::string& login, const std::string& password) const;
  bool loggedIn(const std::string& code);         // with mMutex held
  std::string nextId(const std::string& prefix);  // with mMutex held

  const SimOptions mOptions;
  const Addresses mAddresses;

  std::mutex mMutex;
  std::string mNetwork;
  std::map<std::string, bool> mLoggedIn;
  std::string mWYSession;
  struct NXTicket {
    bool accepted = false;
    int polls = 0;
  };
  std::map<std::string, NXTicket> mNXTickets;
  std::string mITSession;
  std::chrono::steady_clock::time_point mITLastSeen;
  int mCounter = 0;
};

}  // namespace zavro::sim
