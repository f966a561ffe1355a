// The dial-up connection over PppService: argument scan, start options, status mapping, speed lookup, stop.
#include "engine/PPPConnection2.h"

#include "common/StringTable.h"
#include "runtime/LogFile.h"
#include "sqm/SqmRecord.h"

namespace zavro {

namespace {

constexpr double kStatusInterval = 1.0;
constexpr double kSpeedInterval = 0.1;

void logLine(const std::string& text) {
  ConnectionLog::connectionLog()->stdLog(text);
}

// The failure cause goes with the attempt's record, so that a busy POP can be told from a wrong password.
void recordCause(const SqmRecorder& sqm, const std::string& cause) {
  if (auto record = SqmRecord::sharedRecord(&sqm)) {
    record->setString(cause, "LastError");
    record->releaseSharedLock();
  }
}

// pppd's exit statuses that say the link never got going: not allowed to run, no kernel support, the modem
// device locked or not opened, bad options, a fatal error before the call.
bool pppdCouldNotStartLink(int status) {
  switch (status) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
      return true;
    default:
      return false;
  }
}

// The text comes from a string table: its "%@" is filled here, never by printf.
std::string linkFailureText(const std::string& why) {
  return fillPlaceholders(localizedString("LinkDidNotStart", "The dial-up link could not be started: %@.", "Error"),
                          {why});
}

}  // namespace

PPPConnection2::PPPConnection2(const ConnectionSettings& settings) : Connection(settings) {}

PPPConnection2::~PPPConnection2() {
  cleanup();
}

void PPPConnection2::setNetconfigArgs(const std::vector<std::string>& args) {
  if (args == netconfigArgs()) {
    return;
  }
  Connection::setNetconfigArgs(args);
  for (size_t i = 0; i + 1 < args.size();) {
    const std::string& name = args[i];
    if (name.empty() || name[0] != '-') {
      ++i;
      continue;
    }
    const std::string& value = args[i + 1];
    if (name.ends_with("ppp-phone")) {
      mPhone = value;
    } else if (name.ends_with("ppp-account")) {
      mUser = value;
    } else if (name.ends_with("ppp-password")) {
      mPassword = value;
    } else if (name.ends_with("ppp-term-script")) {
      mTscript = value;
    }
    i += 2;
  }
}

PppStartOptions PPPConnection2::startOptions() const {
  PppStartOptions options;
  options.verboseLogging = true;
  if (!mUser.empty()) {
    options.authName = mUser;
  }
  // "-" says the password went to netconfig on its standard input and is in the files already.
  if (!mPassword.empty() && mPassword != "-") {
    options.authPassword = mPassword;
  }
  if (!mPhone.empty()) {
    options.remoteAddress = mPhone;
  }
  if (!mTscript.empty()) {
    options.terminalScript = mTscript;
  }
  return options;
}

void PPPConnection2::doConnect() {
  mService = settings().pppService ? settings().pppService : PppService::systemService();
  auto preferred = mService->userPreferredService();
  if (!preferred) {
    linkDidNotStart("no dial-up service is set up (netconfig has not written the pppd files)");
    return;
  }
  serviceID = *preferred;
  std::weak_ptr<Connection> weak = weak_from_this();
  connection = mService->createConnection(serviceID, runLoop(), [weak](const PppEvent& event) {
    if (auto self = std::static_pointer_cast<PPPConnection2>(weak.lock())) {
      self->pppEvent(event);
    }
  });
  if (!connection) {
    linkDidNotStart("the dial-up link for " + serviceID + " cannot be made");
    return;
  }
  if (auto started = connection->start(startOptions()); !started) {
    connection.reset();
    linkDidNotStart(started.error().message);
    return;
  }
  if (!statusTimer) {
    statusTimer = runLoop()->scheduleTimer(kStatusInterval, true, [weak](Timer&) {
      if (auto self = std::static_pointer_cast<PPPConnection2>(weak.lock())) {
        self->statusTimerProc();
      }
    });
  }
  if (!speedTimer) {
    speedTimer = runLoop()->scheduleTimer(kSpeedInterval, true, [weak](Timer&) {
      if (auto self = std::static_pointer_cast<PPPConnection2>(weak.lock())) {
        self->connectionSpeedTimer();
      }
    });
  }
}

void PPPConnection2::linkDidNotStart(const std::string& why) {
  logLine("PPP: Cannot start the dial-up link: " + why + ".");
  recordCause(sqm(), why);
  // Nothing would come of waiting for the dial timeout: the attempt fails now, and the controller's redial
  // rules take it from there as after any failed dial.
  setError(kConnectionModemErr, linkFailureText(why));
  endWhileIdle();
}

void PPPConnection2::pppEvent(const PppEvent& event) {
  switch (event.kind) {
    case PppEvent::Kind::Status:
      statusCallback(event.status);
      break;
    case PppEvent::Kind::Line:
      logLine("pppd: " + event.line);
      break;
    case PppEvent::Kind::Exited:
      logLine("PPP: pppd ended with status " + std::to_string(event.exit.status) + " (" + event.exit.meaning + ").");
      if (!event.exit.cause.empty()) {
        logLine("PPP: The call failed: " + event.exit.cause);
        recordCause(sqm(), event.exit.cause);
      }
      // pppd gave up before it got to the modem: the traveller is told why rather than left to wonder.
      if (status() != kConnectionConnected && pppdCouldNotStartLink(event.exit.status)) {
        setError(kConnectionModemErr,
                 linkFailureText(event.exit.cause.empty() ? event.exit.meaning : event.exit.cause));
      }
      break;
  }
}

void PPPConnection2::statusCallback(int linkStatus) {
  switch (linkStatus) {
    case kPppStatusInvalid:
    case kPppStatusDisconnected:
      setStatus(kConnectionIdle);
      break;
    case kPppStatusConnecting:
      setStatus(kConnectionConnecting);
      break;
    case kPppStatusConnected:
      // The modem reports its speed before the link comes up: look once more, so the connected report
      // carries it rather than missing it by one tick of the speed timer.
      lookUpSpeed();
      setStatus(kConnectionConnected);
      logLine("PPP: Modem connected");
      break;
    case kPppStatusDisconnecting:
      logLine("PPP: Disconnecting...");
      setStatus(kConnectionDisconnecting);
      break;
    default:
      break;
  }
}

void PPPConnection2::statusTimerProc() {
  if (status() == kConnectionConnecting) {
    setConnectTime(connectTime() + 1);
  }
}

void PPPConnection2::lookUpSpeed() {
  if (infoDict().contains("ConnectionSpeed") || !connection) {
    return;
  }
  if (auto speed = connection->connectSpeed()) {
    infoDict().setString("ConnectionSpeed", *speed);
  }
}

void PPPConnection2::connectionSpeedTimer() {
  lookUpSpeed();
  if (infoDict().contains("ConnectionSpeed") && speedTimer) {
    speedTimer->invalidate();
    speedTimer.reset();
  }
}

void PPPConnection2::doDisconnect() {
  if (connection) {
    connection->stop(true);
  }
}

void PPPConnection2::terminate() {
  // Ended while the link still runs (the controller went away): ask pppd to hang up; the link's
  // destruction with this object kills whatever is left.
  if (connection && connection->status() != kPppStatusDisconnected) {
    connection->stop(false);
  }
  cleanup();
  Connection::terminate();
}

void PPPConnection2::cleanup() {
  if (statusTimer) {
    statusTimer->invalidate();
    statusTimer.reset();
  }
  if (speedTimer) {
    speedTimer->invalidate();
    speedTimer.reset();
  }
  if (connection) {
    connection->unschedule();
  }
  if (runLoop()) {
    runLoop()->wakeUp();
  }
}

}  // namespace zavro
