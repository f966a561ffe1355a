// The broadband connection: network wait, the authenticator plug-in's login, ticks while connected, logout.
#pragma once

#include <memory>
#include <string>

#include "auth/AuthenticatorProtocol.h"
#include "engine/Connection.h"

namespace zavro {

// By the time it runs, netconfig has joined the POP's network. doConnect() waits for the network, loads
// the plug-in named by the first two characters of the POP's access procedure ("GI" of "GI.2"), logs in
// and reports connected (also when the user was already logged in, error 5) or returns to idle. While
// connected the authenticator gets tickTock() every second; doDisconnect() logs out, or aborts a login
// that is still running. Each step logs its SQM code and a connection-log line (never the password).
//
// A user's Cancel (the settings' cancellation, set by the controller from the main thread) ends the network
// wait and the login at once; the attempt then ends as a disconnect during a login does (the gateway's
// abort request sent with a short limit, error 10, SQM -103, no alert). The same cancel ends a keep-alive
// while connected; the logout that follows is sent with the same short limit.
//
// Threads: the connection thread only; doConnect() blocks it for the network wait and the whole login.
class AuthenticatedConnection : public Connection {
 public:
  explicit AuthenticatedConnection(const ConnectionSettings& settings);
  ~AuthenticatedConnection() override;

  void terminate() override;
  // Loads "Authenticator" + code from the plug-in folder; false (and no authenticator) when it cannot.
  bool loadAuthenticator(const std::string& code);
  void statusTimerProc();
  AuthenticatorProtocol* authenticator() const { return mAuthenticator.get(); }

 protected:
  void doConnect() override;
  void doDisconnect() override;

 private:
  void recordLoginOutcome();
  void abortLoginAfterCancel();
  std::shared_ptr<AuthenticatorProtocol> mAuthenticator;
  std::shared_ptr<Timer> statusTimer;
};

}  // namespace zavro
