// The broadband connection's connect, tick and disconnect around an authenticator plug-in.
#include "engine/AuthenticatedConnection.h"

#include <optional>

#include "auth/PluginLoader.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "sqm/SqmRecord.h"

namespace zavro {

namespace {
constexpr double kStatusInterval = 1.0;
// The gateway's abort or logout request after a user's Cancel is still sent, but may not hold the end of
// the attempt for long.
constexpr std::chrono::milliseconds kAfterCancelRequestLimit{2000};
// The logout of a session that was up, when the user's disconnect stopped a keep-alive on the way: the
// session is over either way, but a gateway that answers a little slowly still gets its logout.
constexpr std::chrono::milliseconds kLogoutAfterDisconnectLimit{10000};

void logLine(const std::string& text) {
  ConnectionLog::connectionLog()->stdLog(text);
}
}  // namespace

AuthenticatedConnection::AuthenticatedConnection(const ConnectionSettings& settings) : Connection(settings) {}

AuthenticatedConnection::~AuthenticatedConnection() {
  if (statusTimer) {
    statusTimer->invalidate();
  }
}

void AuthenticatedConnection::terminate() {
  if (statusTimer) {
    statusTimer->invalidate();
    statusTimer.reset();
  }
  Connection::terminate();
}

bool AuthenticatedConnection::loadAuthenticator(const std::string& code) {
  const std::string dir = settings().pluginDir.empty() ? Environment::current()->pluginDir() : settings().pluginDir;
  AuthenticatorContext context = AuthenticatorContext::configured(settings().sqm, settings().cancellation);
  context.credentialGate = settings().credentialGate;
  PluginLoadResult result = zavro::loadAuthenticator(dir, code, context);
  mAuthenticator = result.authenticator;
  return mAuthenticator != nullptr;
}

void AuthenticatedConnection::doConnect() {
  setStatus(kConnectionConnecting);
  if (!statusTimer) {
    std::weak_ptr<Connection> weak = weak_from_this();
    statusTimer = runLoop()->scheduleTimer(kStatusInterval, true, [weak](Timer&) {
      if (auto self = std::static_pointer_cast<AuthenticatedConnection>(weak.lock())) {
        self->statusTimerProc();
      }
    });
  }
  mAuthenticator.reset();

  const std::string& procedure = pop().accessProcedure;
  if (procedure.size() > 1) {
    loadAuthenticator(procedure.substr(0, 2));
  }
  if (!mAuthenticator) {
    logLine("No authenticator for access procedure '" + procedure + "' of POP " + pop().popID + ".");
    setError(kConnectionProtocolErr);
    sqm().recordError(503);
  } else {
    const bool wired = isWiredAccess(pop().accessType);
    std::optional<std::int32_t> result;
    if (waitForNetworkToConnect()) {
      mAuthenticator->setWireless(!wired);
      logLine("Logging in at POP " + pop().popID + " as " + pop().loginString + ".");
      result = mAuthenticator->connectWithLogin(pop().loginString, settings().password);
      logLine("Web login result: " + std::to_string(*result) + ".");
      if (auto refused = settings().credentialGate ? settings().credentialGate->refusal() : std::nullopt) {
        // Stopped by our own rule before the password went out: not the gateway's failure.
        logLine("The password was not sent to " + (refused->host.empty() ? "the gateway" : refused->host) + ": " +
                refused->reason + ".");
        result = kConnectionAbortedErr;
      }
    }
    const bool loggedIn = result && (*result == kConnectionNoErr || *result == kConnectionAuthenticatedErr);
    if (cancellation().isCancelled() && !loggedIn) {
      // The user cancelled during the network wait or the login: whatever the login answered is not an
      // error to show. The gateway's abort request goes out as after a disconnect during a login. (A login
      // that succeeded as the cancel came goes on as connected; the disconnect that follows logs out.)
      logLine("Web login cancelled.");
      recordLoginOutcome();
      abortLoginAfterCancel();
      return;
    }
    if (result) {
      setError(*result);
    } else {
      logLine("The network did not come up for POP " + pop().popID + ".");
      setError(kConnectionNetworkErr);
      sqm().recordError(wired ? 501 : 502);
    }
    recordLoginOutcome();
  }

  const std::int32_t outcome = error();
  if (outcome == kConnectionNoErr || outcome == kConnectionAuthenticatedErr) {
    setConnectTime(0);
    setStatus(kConnectionConnected);
  } else {
    setStatus(kConnectionIdle);
  }
  if (outcome != kConnectionNoErr) {
    sqm().recordError(300);
  }
}

void AuthenticatedConnection::recordLoginOutcome() {
  const std::string accessProcedure = mAuthenticator->accessProcedure().value_or("");
  const std::string locationID = mAuthenticator->locationID().value_or("");
  if (auto record = SqmRecord::sharedRecord(&sqm())) {
    record->setAccessProcedure(accessProcedure);
    record->setLocationID(locationID);
    SqmRecord::logAccessProcedure(accessProcedure);
    SqmRecord::logLocationID(locationID);
    record->releaseSharedLock();
  }
}

void AuthenticatedConnection::abortLoginAfterCancel() {
  setStatus(kConnectionDisconnecting);
  cancellation().reset();
  mAuthenticator->setRequestTimeLimit(kAfterCancelRequestLimit);
  mAuthenticator->abortTransaction();
  logLine("Web login aborted.");
  setError(kConnectionAbortedErr);
  sqm().recordError(-103);
  setStatus(kConnectionIdle);
}

void AuthenticatedConnection::statusTimerProc() {
  if (status() != kConnectionConnected || !mAuthenticator || cancellation().isCancelled()) {
    return;
  }
  const std::int32_t result = mAuthenticator->tickTock(connectTime());
  if (cancellation().isCancelled()) {
    return;  // a keep-alive ended by the user's disconnect, which follows
  }
  setError(result);
}

void AuthenticatedConnection::doDisconnect() {
  if (isTerminated()) {
    return;
  }
  const std::int32_t was = status();
  setStatus(kConnectionDisconnecting);
  if (cancellation().isCancelled() && mAuthenticator) {
    // The user's disconnect stopped a keep-alive: the logout still goes out, bounded.
    cancellation().reset();
    mAuthenticator->setRequestTimeLimit(was == kConnectionConnected ? kLogoutAfterDisconnectLimit
                                                                    : kAfterCancelRequestLimit);
  }
  if (!mAuthenticator) {
    sqm().recordError(406);
  } else if (was == kConnectionConnected) {
    std::int32_t result = mAuthenticator->disconnect();
    if (result != kConnectionNoErr && cancellation().isCancelled()) {
      // The user's disconnect also cancels the attempt, and that cancel can reach this thread only once the
      // logout is on its way, ending it: the session is still up at the gateway, so the logout goes again.
      cancellation().reset();
      mAuthenticator->setRequestTimeLimit(kLogoutAfterDisconnectLimit);
      result = mAuthenticator->disconnect();
    }
    logLine("Web logout result: " + std::to_string(result) + ".");
    if (result != kConnectionNoErr) {
      setError(kConnectionTerminationErr);
      sqm().recordError(300);
    }
  } else {
    mAuthenticator->abortTransaction();
    logLine("Web login aborted.");
    setError(kConnectionAbortedErr);
    sqm().recordError(-103);
  }
  setStatus(kConnectionIdle);
}

}  // namespace zavro
