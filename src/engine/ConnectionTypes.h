// Connection status and error codes, and what a connection is told about its POP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "auth/ConnectionErrors.h"
#include "common/AccessType.h"
#include "net/CredentialGate.h"

namespace zavro {

class Cancellation;
class POP;
class PppService;
class Reachability;
class SqmRecorder;

// Status values; the numbers are what crosses between the threads.
constexpr std::int32_t kConnectionIdle = 0;           // nothing in progress; reaching it ends the thread
constexpr std::int32_t kConnectionConnecting = 1;     // dialing, joining or logging in
constexpr std::int32_t kConnectionConnected = 2;      // connection up
constexpr std::int32_t kConnectionDisconnecting = 3;  // tear-down in progress

// The POP a connection connects to, as the connect controller hands it over with connect(). The controller
// fills the fields from the phonebook's POP (whose connection operations read the settings at that
// moment) and passes the POP itself along, kept alive for the attempt and only read.
struct ConnectionPOP {
  std::shared_ptr<const POP> pop;  // may be empty (tests, the simulated connection)
  std::string popID;
  std::uint32_t accessType = 0;
  std::string accessProcedure;  // broadband: the authenticator code, e.g. "GI" or "WY.1"
  std::string loginString;      // the login name for this POP
};

// Values a connection takes from outside its POP. The controller fills them from the administrator and
// user settings when it starts a connection thread; the defaults are what the connection uses without them.
struct ConnectionSettings {
  // The well-known public web host whose reachability tells that the network is up.
  std::string reachabilityHost = "www.example.com";
  // Empty: Reachability::systemReachability().
  std::shared_ptr<Reachability> reachability;
  // The network wait: how long in all, and the pause between checks.
  double networkWaitSeconds = 60.0;
  double networkPollSeconds = 1.0;
  // Where the broadband connection loads its authenticator plug-ins; empty: the installation's PlugIns/.
  std::string pluginDir;
  // The user's login password for web logins, read when the attempt starts; never logged.
  std::string password;
  // The dial-up connections' PPP service; empty: PppService::systemService() (pppd).
  std::shared_ptr<PppService> pppService;
  // Where the connection and its authenticator record their SQM codes: the attempt's recorder, which the
  // controller keeps for the whole connect request. Empty: the connection makes one of its own.
  std::shared_ptr<SqmRecorder> sqm;
  // Set by the controller when the user cancels: ends the blocking work of the attempt at once (the network
  // wait, each web login request and the waits between them, a keep-alive). Empty: the connection makes
  // one of its own.
  std::shared_ptr<Cancellation> cancellation;
  // A login that started by itself: where its password may go (see CredentialGate). Empty: anywhere the
  // plug-in sends it, as for a connect the user started.
  std::shared_ptr<CredentialGate> credentialGate;
};

}  // namespace zavro
