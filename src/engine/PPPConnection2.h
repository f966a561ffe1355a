// The dial-up connection over the system's PPP service: start options from netconfig's arguments, link states.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Connection.h"
#include "platform/PppService.h"

namespace zavro {

// Brings up the modem link that netconfig has just set up, through PppService (pppd). The link's states
// become the connection's status: connecting, connected ("PPP: Modem connected"), disconnecting ("PPP:
// Disconnecting...") and idle when the link is gone, which ends the attempt. The modem's CONNECT speed goes
// into the info dictionary as "ConnectionSpeed" as soon as it is known. When a call fails, the cause as
// pppd and the modem put it ("BUSY", "NO CARRIER", an authentication failure ...) goes to the connection
// log and to the SQM record's "LastError".
//
// When no link can be started (no service set up, pppd missing), or pppd gives up before the call (no kernel
// PPP support, the modem device cannot be opened, pppd not allowed to run), the attempt fails at once: the
// reason is logged and sent with kConnectionModemErr for the controller's alert, and the connection ends; the
// controller's redial rules apply as after any failed dial.
//
// Threads: the connection thread only; the service delivers its events on the connection's run loop.
class PPPConnection2 : public Connection {
 public:
  explicit PPPConnection2(const ConnectionSettings& settings);
  ~PPPConnection2() override;

  // Keeps the arguments and reads "-ppp-phone", "-ppp-account", "-ppp-password" and "-ppp-term-script" from
  // them (each name followed by its value); other names are skipped with their value.
  void setNetconfigArgs(const std::vector<std::string>& args) override;
  void terminate() override;

  // The options the link is started with: only the values the arguments gave.
  PppStartOptions startOptions() const;
  // The link's status callback, by the link's new state.
  void statusCallback(int linkStatus);
  void statusTimerProc();
  void connectionSpeedTimer();
  void cleanup();

  const std::string& user() const { return mUser; }
  const std::string& password() const { return mPassword; }
  const std::string& phone() const { return mPhone; }
  const std::string& tscript() const { return mTscript; }

 protected:
  void doConnect() override;
  void doDisconnect() override;

 private:
  void pppEvent(const PppEvent& event);
  void linkDidNotStart(const std::string& why);
  void lookUpSpeed();

  std::shared_ptr<Timer> statusTimer;
  std::shared_ptr<Timer> speedTimer;
  std::string mUser;
  std::string mPassword;
  std::string mPhone;
  std::string mTscript;
  std::shared_ptr<PppService> mService;
  std::unique_ptr<PppConnection> connection;
  std::string serviceID;
};

}  // namespace zavro
