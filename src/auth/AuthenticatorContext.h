// What the host hands an authenticator when it makes one: its recorder, its settings and its clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "auth/LoginClock.h"
#include "net/CredentialGate.h"
#include "runtime/Cancellation.h"
#include "sqm/SqmRecorder.h"

namespace zavro {

// An authenticator reads nothing process-wide: everything it needs from outside its gateway comes in
// here, copied when it is made (a later change of the configuration does not reach a login under way).
struct AuthenticatorContext {
  // Where the login records its SQM codes: the attempt's recorder. Never null in a made authenticator (the
  // base classes substitute a recorder of their own, which nobody reads).
  std::shared_ptr<SqmRecorder> sqm;
  // The application's name: the user agent of every request.
  std::string appName;
  // The administrator's settings the logins read (config.ini, "Zavro" section): the probe page, the NX
  // gateways' fixed logout address and the WY operator's login server.
  std::string probeURL;
  std::string nxLogoutURL;
  std::string wyLoginServer;
  // The time the logins wait and poll by.
  LoginClock clock = LoginClock::system();
  // The longest a whole login may take, its polling and waits included ("WebLoginTimeLimit").
  std::chrono::milliseconds loginTimeLimit{std::chrono::seconds(120)};
  // Where a login writes the lines its connection log should carry (the time limit that ended it); null:
  // nowhere.
  std::function<void(const std::string&)> log;
  // The host's cancel of this login (a user's Cancel, from another thread): the base classes end a running
  // request at once and refuse new ones while it is set; the clock of configured() wakes from its sleeps.
  // Null: the base classes make one nobody sets.
  std::shared_ptr<Cancellation> cancellation;
  // For a login that started by itself: every request of the login passes it (see CredentialGate), so the
  // password reaches only an allowed gateway over HTTPS. Null: no such limit (a login the user started).
  std::shared_ptr<CredentialGate> credentialGate;

  // The administrator settings of the moment and `sqm` (a fresh recorder when null); with `cancellation`,
  // a clock whose sleeps end on a cancel, else the system clock.
  static AuthenticatorContext configured(std::shared_ptr<SqmRecorder> sqm = nullptr,
                                         std::shared_ptr<Cancellation> cancellation = nullptr);
};

}  // namespace zavro
