// The endpoint dial-up connection: open and connect, the single-flight state poll, the event handler.
#include "engine/PPPConnection.h"

#include "runtime/LogFile.h"
#include "sqm/SqmRecord.h"

namespace zavro {

namespace {

// Period of the status poll in seconds. Each tick also adds one second to the connect time while
// the connection is connecting.
constexpr double kStatusInterval = 1.0;
// The speed lookup runs ten times a second until a speed has been found.
constexpr double kSpeedInterval = 0.1;

void logLine(const std::string& text) {
  ConnectionLog::connectionLog()->stdLog(text);
}

// Only the link-phase events have a log line. The handler logs nothing for any code that gives
// null here.
const char* phaseLine(std::uint32_t code) {
  switch (code) {
    case kPPPEventIPCPUp:
      return "PPP: IPCP up";
    case kPPPEventIPCPDown:
      return "PPP: IPCP down";
    case kPPPEventLCPUp:
      return "PPP: LCP up";
    case kPPPEventLCPDown:
      return "PPP: LCP down";
    case kPPPEventLowerLayerUp:
      return "PPP: Lower layer up";
    case kPPPEventLowerLayerDown:
      return "PPP: Lower layer down";
    case kPPPEventAuthenticationStarted:
      return "PPP: Authentication started";
    case kPPPEventAuthenticationFinished:
      return "PPP: Authentication completed";
    case kPPPEventDCEInitStarted:
      return "PPP: DCE init started";
    case kPPPEventDCEInitFinished:
      return "PPP: DCE init completed";
    case kPPPEventDCECallStarted:
      return "PPP: DCE call started";
    case kPPPEventDCECallFinished:
      return "PPP: DCE call completed";
    default:
      return nullptr;
  }
}

}  // namespace

PPPConnection::PPPConnection(const ConnectionSettings& settings) : Connection(settings) {
  // The request points at the buffer from the start; statusTimerProc points it there again before
  // each poll.
  optionCommand.buffer = optionBuffer.data();
}

PPPConnection::~PPPConnection() {
  // The timers are invalidated under mState, the same lock their callbacks take.
  std::unique_ptr<PppEndpoint> endpoint;
  {
    std::lock_guard state(mState);
    if (statusTimer) {
      statusTimer->invalidate();
    }
    if (speedTimer) {
      speedTimer->invalidate();
    }
    endpoint = std::move(endpointRef);
  }
  // Closed outside the lock: closing waits for the endpoint's thread, whose handler may want the lock.
  endpoint.reset();
}

bool PPPConnection::isPollPending() const {
  std::lock_guard state(mState);
  return optionPending;
}

void PPPConnection::doConnect() {
  std::lock_guard state(mState);
  // A second connect while an endpoint is open does nothing.
  if (endpointRef) {
    return;
  }
  // The connect time restarts at zero; statusTimerProc counts it up while the connection is
  // connecting.
  setConnectTime(0);
  std::int32_t error = 0;
  endpointRef = openEndpoint(error);
  if (!endpointRef) {
    // If the open reports 0 but gives no endpoint, -1 is logged instead, so the log never shows a
    // success code for a failed open.
    logLine("PPP: Cannot open the PPP endpoint (error " + std::to_string(error == 0 ? -1 : error) +
            "): no dial-up service is set up.");
    openFailed();
    return;
  }
  // The second step runs only when the first returned 0, and the first non-zero code is the one
  // logged.
  if ((error = endpointRef->setAsynchronous()) != 0 || (error = endpointRef->ioctl(kPPPIoctlEvents, 1)) != 0) {
    logLine("PPP: Cannot prepare the PPP endpoint (error " + std::to_string(error) + ").");
    openFailed();
    return;
  }
  setStatus(kConnectionConnecting);
  // The status is set to connecting before the request is sent, so the attempt reports connecting
  // at once.
  endpointRef->ioctl(kPPPIoctlConnect, 0);
  // The handler and the timers hold only a weak reference, so they do nothing once the connection
  // is gone.
  std::weak_ptr<Connection> weak = weak_from_this();
  if (endpointRef->installNotifier([weak](std::uint32_t code, std::int32_t result, std::uint32_t cookie) {
        if (auto self = std::static_pointer_cast<PPPConnection>(weak.lock())) {
          self->notifyContext(code, result, cookie);
        }
      }) != 0) {
    logLine("PPP: Cannot install the PPP event handler.");
    openFailed();
    return;
  }
  // cleanupLocked removes the notifier only when this flag is set.
  notifierInstalled = true;
  statusTimer = runLoop()->scheduleTimer(kStatusInterval, true, [weak](Timer&) {
    if (auto self = std::static_pointer_cast<PPPConnection>(weak.lock())) {
      self->statusTimerProc();
    }
  });
  speedTimer = runLoop()->scheduleTimer(kSpeedInterval, true, [weak](Timer&) {
    if (auto self = std::static_pointer_cast<PPPConnection>(weak.lock())) {
      self->connectionSpeedTimer();
    }
  });
}

std::unique_ptr<PppEndpoint> PPPConnection::openEndpoint(std::int32_t& error) {
  return PppEndpoint::open(settings().pppService ? settings().pppService : PppService::systemService(), error);
}

void PPPConnection::openFailed() {
  // A failed open or setup is recorded as SQM 651 together with the modem error.
  sqm().recordError(651);
  setError(kConnectionModemErr);
  disconnectLocked();
  // No event can end the attempt now: end it here rather than leave the thread waiting for nothing.
  cleanupLocked();
  // An attempt that is already idle is ended through endWhileIdle. Otherwise the move to idle ends
  // it.
  if (status() == kConnectionIdle) {
    endWhileIdle();
  } else {
    setStatus(kConnectionIdle);
  }
}

void PPPConnection::doDisconnect() {
  std::lock_guard state(mState);
  disconnectLocked();
}

void PPPConnection::disconnectLocked() {
  if (endpointRef) {
    endpointRef->ioctl(kPPPIoctlDisconnect, 0);
  }
}

void PPPConnection::statusTimerProc() {
  std::lock_guard state(mState);
  // The local count runs only while connecting. Once connected, handleOptionReply sets the time
  // from the endpoint's reply.
  if (status() == kConnectionConnecting) {
    setConnectTime(connectTime() + 1);
  }
  // With no endpoint the flag is cleared, so a poll can go out after the next connect.
  if (!endpointRef) {
    optionPending = false;
    return;
  }
  if (optionPending) {
    return;  // one poll at a time
  }
  // Request layout: word 0 is the buffer size (40), word 4 the option level, word 8 the option.
  // The reply is read from the same buffer: status at 12, state at 16, connect time at 20.
  optionBuffer.fill(0);
  setOptionWord(optionBuffer.data(), 0, static_cast<std::uint32_t>(optionBuffer.size()));
  setOptionWord(optionBuffer.data(), 4, kPPPOptionLevel);
  setOptionWord(optionBuffer.data(), 8, kPPPOptionConnectionState);
  optionCommand.maxLength = static_cast<std::uint32_t>(optionBuffer.size());
  optionCommand.length = static_cast<std::uint32_t>(optionBuffer.size());
  optionCommand.buffer = optionBuffer.data();
  optionCommand.flags = kPPPOptionReadCurrent;
  // The flag is set before the request goes out, because the reply is handled on the endpoint's
  // thread once mState is free. A failed send clears it again, so the next tick retries.
  optionPending = true;
  if (endpointRef->optionManagement(&optionCommand) != 0) {
    optionPending = false;
    sqm().recordError(651);
    setError(kConnectionMiscErr);
  }
}

void PPPConnection::lookUpSpeedLocked() {
  // Once "ConnectionSpeed" is in the info dictionary, later calls return at once.
  if (infoDict().contains("ConnectionSpeed") || !endpointRef) {
    return;
  }
  if (auto speed = endpointRef->connectSpeed()) {
    infoDict().setString("ConnectionSpeed", *speed);
  }
}

void PPPConnection::connectionSpeedTimer() {
  std::lock_guard state(mState);
  lookUpSpeedLocked();
  // The speed timer stops as soon as a speed is known. The connected branch of the poll reply also
  // looks the speed up.
  if (infoDict().contains("ConnectionSpeed") && speedTimer) {
    speedTimer->invalidate();
    speedTimer.reset();
  }
}

void PPPConnection::handleOptionReply(std::int32_t result) {
  const std::uint32_t optionStatus = optionWord(optionBuffer.data(), 12);
  // A failed or unsupported reply leaves the status as it was. The pending flag is still cleared
  // below.
  if (result == 0 && optionStatus != kPPPOptionStatusNotSupported && optionStatus != kPPPOptionStatusFailure) {
    switch (optionWord(optionBuffer.data(), 16)) {
      case kPPPStateIdle:
        // An idle endpoint is cleaned up before the status becomes idle.
        cleanupLocked();
        setStatus(kConnectionIdle);
        break;
      case kPPPStateConnecting:
        setStatus(kConnectionConnecting);
        break;
      case kPPPStateConnected:
        // Connected counts only after connecting. The network wait runs here on the endpoint's
        // thread with both locks held; if it fails, the link is asked to disconnect instead.
        if (status() == kConnectionConnecting) {
          if (waitForNetworkToConnect()) {
            lookUpSpeedLocked();
            setStatus(kConnectionConnected);
          } else {
            disconnectLocked();
          }
        }
        break;
      case kPPPStateDisconnecting:
        setStatus(kConnectionDisconnecting);
        break;
      default:
        break;
    }
    if (status() == kConnectionConnected) {
      // While connected, the connect time comes from reply word 20 and replaces the local count.
      setConnectTime(optionWord(optionBuffer.data(), 20));
    }
  }
  // The flag is cleared on every path, so the next status tick can send a new poll.
  optionPending = false;
}

void PPPConnection::notifyContext(std::uint32_t code, std::int32_t result, std::uint32_t cookie) {
  // objectBusy() is always taken before mState on this thread.
  std::lock_guard busy(objectBusy());
  std::lock_guard state(mState);
  auto reportFailure = [&] {
    // Results 0 and 1 are not reported. Any other value is, negatives included, because of the
    // unsigned cast: -1 becomes 0xFFFFFFFF, which is greater than 1.
    if (static_cast<std::uint32_t>(result) > 1) {
      logLine(stringWithFormat("PPP: Error - Code 0x%4.4lx, Result %ld, Cookie 0x%8.8lx",
                               static_cast<unsigned long>(code), static_cast<long>(result),
                               static_cast<unsigned long>(cookie)));
      sqm().recordError(651);
      setError(kConnectionMiscErr);
    }
  };
  switch (code) {
    case kPPPEventOptionComplete:
      handleOptionReply(result);
      break;
    case kPPPEventOpenComplete:
      if (result == 0) {
        // After the open completes, events are asked for again, and a failure of that request
        // becomes the result reported below.
        result = endpointRef ? endpointRef->ioctl(kPPPIoctlEvents, 1) : -1;
      }
      break;
    case kPPPEventIoctlComplete:
      break;
    case kPPPEventConnectComplete:
      logLine("PPP: Modem connected");
      break;
    case kPPPEventTerminalScriptComplete:
      logLine("PPP: Terminal script complete");
      // After the terminal script, the connect request is sent again, and its result is the one
      // reported below.
      result = endpointRef ? endpointRef->ioctl(kPPPIoctlConnect, 0) : -1;
      break;
    case kPPPEventDisconnectComplete:
      logLine("PPP: Disconnecting...");
      break;
    case kPPPEventDisconnect: {
      logLine("PPP: Disconnect complete");
      const std::string cause = endpointRef ? endpointRef->failureCause() : std::string();
      if (!cause.empty()) {
        logLine("PPP: The call failed: " + cause);
        if (auto record = SqmRecord::sharedRecord(&sqm())) {
          record->setString(cause, "LastError");
          record->releaseSharedLock();
        }
      }
      // The failure is reported before idle, so the controller sees it while the attempt is still on.
      reportFailure();
      // The result is zeroed after this report, so the reportFailure after the switch does not
      // report the same failure twice.
      result = 0;
      setStatus(kConnectionIdle);
      cleanupLocked();
      break;
    }
    default:
      if (const char* line = phaseLine(code)) {
        logLine(line);
      }
      break;
  }
  // Reports a failed result for every other event.
  reportFailure();
}

void PPPConnection::terminate() {
  {
    std::lock_guard state(mState);
    // The timers and the endpoint go under the lock before the base class's terminate runs.
    cleanupLocked();
  }
  Connection::terminate();
}

void PPPConnection::cleanupLocked() {
  if (statusTimer) {
    statusTimer->invalidate();
    statusTimer.reset();
  }
  if (speedTimer) {
    speedTimer->invalidate();
    speedTimer.reset();
  }
  if (endpointRef) {
    endpointRef->setSynchronous();
    if (notifierInstalled) {
      endpointRef->removeNotifier();
    }
    // Released on the connection thread, outside any lock: closing waits for the endpoint's thread.
    std::shared_ptr<PppEndpoint> closing(std::move(endpointRef));
    // The empty posted task holds the last reference, so the endpoint closes when the run loop
    // disposes of the task. Without a run loop, or if the post is refused, it closes here instead.
    if (auto loop = runLoop(); !loop || !loop->post([closing] {})) {
      closing.reset();
    }
    notifierInstalled = false;
    optionPending = false;
  }
  // The run loop is woken even when there was no endpoint to close.
  if (runLoop()) {
    runLoop()->wakeUp();
  }
}

}  // namespace zavro
