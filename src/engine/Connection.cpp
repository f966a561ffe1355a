// The connection base: thread entry, status and error reports, idle timer, network wait.
#include "engine/Connection.h"

#include <chrono>

#include "platform/Reachability.h"
#include "runtime/EventRunLoop.h"

namespace zavro {

namespace {

constexpr double kIdleTimerInterval = 0.1;

}  // namespace

Connection::Connection(ConnectionSettings settings) : mRunLoop(RunLoop::current()), mSettings(std::move(settings)) {
  if (!mSettings.reachability) {
    mSettings.reachability = Reachability::systemReachability();
  }
  if (!mSettings.sqm) {
    mSettings.sqm = std::make_shared<SqmRecorder>();
  }
  if (!mSettings.cancellation) {
    mSettings.cancellation = Cancellation::create();
  }
  // Because the early return comes before the idle check, the constructor also never calls
  // terminate(): a fresh connection stays alive until its thread runs it.
  setStatus(kConnectionIdle);  // already idle: reports nothing
}

Connection::~Connection() {
  if (idleTimer) {
    idleTimer->invalidate();
  }
  if (mAppConnection) {
    mAppConnection->invalidate();
  }
}

// Dial-up is tested first, so an access type matching both the dial-up and the broadband mask gets
// a dial-up connection.
Connection::Kind Connection::kindForAccessType(std::uint32_t accessType) {
  if (isDialupAccess(accessType)) {
    return Kind::Dialup;
  }
  if (isBroadbandAccess(accessType)) {
    return Kind::Broadband;
  }
  return Kind::Other;
}

void Connection::connection(const ConnectionThreadArguments& args) {
  auto loop = EventRunLoop::create();
  RunLoop::setCurrent(loop);
  {
    // `object` stays owned here until after loop->run() returns, so the raw pointer passed to
    // open() outlives every message the loop delivers.
    auto channel = std::make_shared<ConnectionThreadChannel>(args.receivePort, args.sendPort);
    auto object = args.kinds.make(args.pop.accessType, args.settings);
    const bool opened = channel->open(loop, object.get());
    object->setAppConnection(channel);
    object->startIdleTimer();

    // The controller dropping its end must not leave this thread running for nobody.
    std::weak_ptr<Connection> weak = object;
    // The handler holds only a weak pointer, so the port does not keep the connection alive past
    // the release below; after that the handler does nothing.
    args.receivePort->setInvalidationHandler([weak] {
      if (auto connection = weak.lock()) {
        connection->terminate();
      }
    });

    // The status object is set before the hand-over, so anything the connection reports from then
    // on already goes through the channel.
    auto statusObject = std::make_shared<ConnectionStatusProxy>(channel);
    object->setStatusObject(statusObject);
    // Short-circuit order: handOver(), which blocks until the controller has run setConnection(),
    // is tried only when the channel opened and the port is still valid. Any failure terminates at
    // once, so run() finds no sources and returns promptly.
    if (!opened || !args.receivePort->isValid() ||
        !statusObject->handOver(std::make_shared<ConnectionProxy>(args.receivePort))) {
      object->terminate();
    }

    loop->run();  // outermost-loop: this thread's own

    { std::lock_guard busy(object->objectBusy()); }
    object.reset();
  }
  RunLoop::setCurrent(nullptr);
}

void Connection::connect(const ConnectionPOP& pop) {
  // Nothing is dialled here: the next idle-timer tick starts doConnect() if the status is idle. A
  // second connect() before that tick only replaces the POP.
  mPop = pop;
  needToConnect = true;
}

void Connection::disconnect() {
  doDisconnect();
}

void Connection::setNetconfigArgs(const std::vector<std::string>& args) {
  mNetconfigArgs = args;
}

void Connection::setAppConnection(std::shared_ptr<ConnectionThreadChannel> channel) {
  mAppConnection = std::move(channel);
}

void Connection::setStatusObject(std::shared_ptr<ConnectionStatusProtocol> statusObject) {
  mStatusObject = std::move(statusObject);
}

// With no status object yet, the code is only stored.
void Connection::setError(std::int32_t error, const std::string& detail) {
  if (error == kConnectionNoErr) {
    return;
  }
  connectionError = error;
  if (mStatusObject) {
    mStatusObject->displayError(error, detail);
  }
}

void Connection::setStatus(std::int32_t status) {
  if (status == connectionStatus) {
    return;
  }
  // The idle report is sent before terminate() invalidates the channel; in the other order the
  // controller would never hear that the attempt ended.
  connectionStatus = status;
  if (mStatusObject) {
    mStatusObject->setConnectionStatus(status, mInfoDict);
  }
  if (status == kConnectionIdle) {
    terminate();
  }
}

void Connection::endWhileIdle() {
  // The terminated check keeps a second call from sending another idle report.
  if (connectionStatus != kConnectionIdle || mTerminated) {
    return;
  }
  if (mStatusObject) {
    mStatusObject->setConnectionStatus(kConnectionIdle, mInfoDict);
  }
  terminate();
}

void Connection::terminate() {
  // exchange() lets only the first caller, from any thread, tear down.
  if (mTerminated.exchange(true)) {
    return;
  }
  if (idleTimer) {
    idleTimer->invalidate();
    idleTimer.reset();
  }
  if (mAppConnection) {
    mAppConnection->invalidate();
  }
  if (mRunLoop) {
    mRunLoop->wakeUp();
  }
}

bool Connection::isNetworkConnected() {
  return isReachableWithoutConnection(mSettings.reachability->checkReachabilityByName(mSettings.reachabilityHost));
}

bool Connection::waitForNetworkToConnect() {
  using Clock = std::chrono::steady_clock;
  // Example: networkWaitSeconds 30 and networkPollSeconds 0.5 give a 500 ms pause, so about 60
  // checks before the deadline. The pause is truncated to whole milliseconds.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(mSettings.networkWaitSeconds));
  const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(mSettings.networkPollSeconds));
  while (status() == kConnectionConnecting && Clock::now() < deadline) {
    if (error() != kConnectionNoErr || cancellation().isCancelled()) {
      return false;
    }
    if (mAppConnection && !mAppConnection->isValid()) {
      return false;
    }
    if (isNetworkConnected()) {
      return true;
    }
    if (cancellation().waitFor(pause)) {
      return false;
    }
  }
  return false;
}

void Connection::startIdleTimer() {
  // At most one timer, and none once terminated; weak_from_this() needs the object to be owned by
  // a shared_ptr, as those made by ConnectionKinds are.
  if (idleTimer || mTerminated) {
    return;
  }
  std::weak_ptr<Connection> weak = weak_from_this();
  idleTimer = mRunLoop->scheduleTimer(kIdleTimerInterval, true, [weak](Timer&) {
    if (auto connection = weak.lock()) {
      connection->idleTimerProc();
    }
  });
}

void Connection::idleTimerProc() {
  if (connectionStatus == kConnectionIdle && needToConnect) {
    // Cleared before doConnect(), so one connect() starts at most one doConnect(), even when the
    // attempt stays idle.
    needToConnect = false;
    doConnect();
  }
}

// The ports are copied into members before args is moved into the thread, so abandon() can still
// reach them. The thread keeps its own reference to the finished flag.
ConnectionThread::ConnectionThread(ConnectionThreadArguments args)
    : mToConnection(args.receivePort), mToController(args.sendPort) {
  mThread = std::thread([args = std::move(args), finished = mFinished] {
    Connection::connection(args);
    *finished = true;
  });
}

ConnectionThread::~ConnectionThread() {
  // Invalidating first fires the connection's invalidation handler, which terminates it; without
  // this, join() could wait forever on a loop nobody ends.
  abandon();
  join();
}

void ConnectionThread::join() {
  if (mThread.joinable()) {
    mThread.join();
  }
}

void ConnectionThread::abandon() {
  mToConnection->invalidate();
  mToController->invalidate();
}

}  // namespace zavro
