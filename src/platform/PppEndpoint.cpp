// The PPP endpoint over a PppService link: its thread, requests, the state poll and the event mapping.
#include "platform/PppEndpoint.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "runtime/EventRunLoop.h"

namespace zavro {

// Reads the four bytes at offset as one big-endian word; for example the bytes 50 50 50 43 give
// 0x50505043. The buffer must hold offset + 4 bytes.
std::uint32_t optionWord(const std::uint8_t* buffer, std::size_t offset) {
  return (std::uint32_t{buffer[offset]} << 24) | (std::uint32_t{buffer[offset + 1]} << 16) |
         (std::uint32_t{buffer[offset + 2]} << 8) | std::uint32_t{buffer[offset + 3]};
}

// The inverse of optionWord: writes the most significant byte first, at offset.
void setOptionWord(std::uint8_t* buffer, std::size_t offset, std::uint32_t value) {
  buffer[offset] = static_cast<std::uint8_t>(value >> 24);
  buffer[offset + 1] = static_cast<std::uint8_t>(value >> 16);
  buffer[offset + 2] = static_cast<std::uint8_t>(value >> 8);
  buffer[offset + 3] = static_cast<std::uint8_t>(value);
}

namespace {

// Everything the endpoint's thread works on. The link and the phase flags belong to that thread; the
// notifier, the early events and the speed are shared with the owner's thread under the mutex.
struct EndpointCore {
  std::shared_ptr<PppService> service;
  std::string serviceID;
  // Each core has its own loop, and the endpoint's thread runs it; every link callback and posted
  // request executes there.
  std::shared_ptr<EventRunLoop> loop = EventRunLoop::create();

  // Endpoint thread only.
  std::unique_ptr<PppConnection> link;
  // Mirrors the last status the link reported. reply() maps it to the state in a poll, and
  // connect() uses it to refuse a second dial while one is in progress.
  int linkStatus = kPppStatusDisconnected;
  // Set when the status becomes connected; a poll's seconds are counted from here.
  std::chrono::steady_clock::time_point connectedAt;
  // These record which layers were reported up, so that each up event is sent once per call and
  // Exited sends down events only for those layers.
  bool lowerUp = false, lcpUp = false, authStarted = false, ipcpUp = false;

  std::mutex mutex;
  PppEndpoint::Notifier notifier;
  // Set by kPPPIoctlEvents. While it is false, link events are dropped from the queue, not held
  // back.
  bool eventsOn = false;
  bool closed = false;
  // Events not yet handed to a notifier, kept in the order they happened.
  std::deque<std::pair<std::uint32_t, std::int32_t>> early;
  std::optional<std::string> speed;
  // The text returned by failureCause(); cleared at the start of each dial.
  std::string cause;

  // On the endpoint's thread: queues the event and hands everything queued to the notifier, in order.
  void deliver(std::uint32_t code, std::int32_t result) {
    {
      std::lock_guard lock(mutex);
      early.emplace_back(code, result);
    }
    drain();
  }

  // Pops one event at a time under the lock but calls the notifier outside it, so the notifier may
  // call back into the endpoint without deadlocking. It stops when the endpoint is closed, when
  // there is no notifier or when the queue is empty, and leaves any remaining events queued.
  void drain() {
    for (;;) {
      PppEndpoint::Notifier call;
      std::pair<std::uint32_t, std::int32_t> event;
      {
        std::lock_guard lock(mutex);
        if (closed || !notifier || early.empty()) {
          return;
        }
        event = early.front();
        early.pop_front();
        // Link events only once they were asked for; request completions always.
        if ((event.first >> 24) == 0x23 && !eventsOn) {
          continue;
        }
        call = notifier;
      }
      // The cookie is always 0.
      call(event.first, event.second, 0);
    }
  }

  // Copies the link's connect speed into the shared field when the link reports one. An unknown
  // speed keeps the earlier value, which is cleared only when a dial starts.
  void noteSpeed() {
    if (!link) {
      return;
    }
    if (auto found = link->connectSpeed()) {
      std::lock_guard lock(mutex);
      speed = found;
    }
  }

  // Sends LCP up at most once per call; the authentication lines and the address line call it
  // before their own events.
  void bringLCPUp() {
    if (!lcpUp) {
      lcpUp = true;
      deliver(kPPPEventLCPUp, 0);
    }
  }

  void onEvent(const PppEvent& event) {
    switch (event.kind) {
      case PppEvent::Kind::Status:
        linkStatus = event.status;
        if (event.status == kPppStatusConnected) {
          connectedAt = std::chrono::steady_clock::now();
          noteSpeed();
        } else if (event.status == kPppStatusDisconnecting) {
          deliver(kPPPEventDisconnectComplete, 0);
        }
        break;
      case PppEvent::Kind::Line:
        onLine(event.line);
        break;
      case PppEvent::Kind::Exited:
        // The down events come in the reverse order of the ups (IPCP, LCP, lower layer), followed
        // by the disconnect.
        if (ipcpUp) {
          deliver(kPPPEventIPCPDown, 0);
        }
        if (lcpUp) {
          deliver(kPPPEventLCPDown, 0);
        }
        if (lowerUp) {
          deliver(kPPPEventLowerLayerDown, 0);
        }
        lowerUp = lcpUp = authStarted = ipcpUp = false;
        {
          std::lock_guard lock(mutex);
          cause = event.exit.cause;
        }
        // The result is 0 when the exit has no cause, meaning the link ended as asked; otherwise
        // it is the exit status.
        deliver(kPPPEventDisconnect, event.exit.cause.empty() ? 0 : event.exit.status);
        break;
    }
  }

  void onLine(const std::string& line) {
    // Matches pppd's progress lines by prefix or by substring; any other line is ignored.
    if (line.starts_with("Serial connection established")) {
      noteSpeed();
      deliver(kPPPEventDCEInitFinished, 0);
      deliver(kPPPEventDCECallStarted, 0);
      deliver(kPPPEventDCECallFinished, 0);
      deliver(kPPPEventConnectComplete, 0);
    } else if (line.starts_with("Connect: ")) {
      lowerUp = true;
      deliver(kPPPEventLowerLayerUp, 0);
    } else if (line.find("authentication succeeded") != std::string::npos) {
      bringLCPUp();
      if (!authStarted) {
        authStarted = true;
        deliver(kPPPEventAuthenticationStarted, 0);
      }
      deliver(kPPPEventAuthenticationFinished, 0);
    } else if (line.find("authentication failed") != std::string::npos) {
      bringLCPUp();
      if (!authStarted) {
        authStarted = true;
        deliver(kPPPEventAuthenticationStarted, 0);
      }
    } else if (line.starts_with("local  IP address") || line.starts_with("local IP address")) {
      bringLCPUp();
      ipcpUp = true;
      deliver(kPPPEventIPCPUp, 0);
    }
  }

  // Runs on the endpoint's thread. A link that exists but is disconnected is replaced. The link's
  // callback holds only a weak pointer, so the link does not keep the core alive and does nothing
  // once the core is gone.
  void connect(const std::weak_ptr<EndpointCore>& self) {
    if (link && linkStatus != kPppStatusDisconnected) {
      return;  // already dialing or up
    }
    link = service->createConnection(serviceID, loop, [self](const PppEvent& event) {
      if (auto core = self.lock()) {
        core->onEvent(event);
      }
    });
    {
      std::lock_guard lock(mutex);
      speed.reset();
      cause.clear();
    }
    // A null link from createConnection is handled like a failed start, with an empty message.
    auto started = link ? link->start(PppStartOptions{}) : Result<void>(fail(ErrorKind::Unavailable, ""));
    if (!started) {
      link.reset();
      {
        std::lock_guard lock(mutex);
        const std::string& error = started.error().message;
        cause = error.empty() ? "the dial-up link cannot be made" : error;
      }
      // A result of -1 marks a link that could not be started, as distinct from pppd's own exit
      // statuses.
      deliver(kPPPEventDisconnect, -1);
      return;
    }
    linkStatus = kPppStatusConnecting;
    deliver(kPPPEventDCEInitStarted, 0);
  }

  // Fills the poll buffer's words: the level at offset 4 and the name at 8 are read, and the
  // status at 12, the state at 16 and the seconds at 20 are written.
  void reply(std::uint8_t* buffer) {
    {
      // Without a notifier (removed, or the endpoint closed) the owner no longer expects the reply, and
      // its buffer may be gone with it.
      std::lock_guard lock(mutex);
      if (closed || !notifier) {
        return;
      }
    }
    // Any other level or option gets only the NotSupported status; its state and seconds words are
    // left untouched, and the option-complete event still follows.
    if (optionWord(buffer, 4) != kPPPOptionLevel || optionWord(buffer, 8) != kPPPOptionConnectionState) {
      setOptionWord(buffer, 12, kPPPOptionStatusNotSupported);
    } else {
      std::uint32_t state = kPPPStateIdle;
      std::uint32_t seconds = 0;
      switch (linkStatus) {
        case kPppStatusConnecting:
          state = kPPPStateConnecting;
          break;
        case kPppStatusConnected:
          state = kPPPStateConnected;
          // Whole seconds, truncated; a link connected 75.9 seconds ago reports 75.
          seconds = static_cast<std::uint32_t>(
              std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - connectedAt).count());
          break;
        case kPppStatusDisconnecting:
          state = kPPPStateDisconnecting;
          break;
        default:
          break;
      }
      // A status of 0 means the poll succeeded.
      setOptionWord(buffer, 12, 0);
      setOptionWord(buffer, 16, state);
      setOptionWord(buffer, 20, seconds);
    }
    deliver(kPPPEventOptionComplete, 0);
  }
};

class ServiceEndpoint final : public PppEndpoint {
 public:
  explicit ServiceEndpoint(std::shared_ptr<EndpointCore> core) : mCore(std::move(core)) {
    auto core2 = mCore;
    // The extra source keeps run() from returning while the loop is idle; the destructor's posted
    // task removes it before stopping the loop.
    core2->loop->addSource();  // runs until closed
    mThread = std::thread([core2] {
      RunLoop::setCurrent(core2->loop);
      core2->loop->run();
      // The link is reset on this thread, where it lived, once the loop has stopped.
      core2->link.reset();
      RunLoop::setCurrent(nullptr);
    });
  }

  // Marks the endpoint closed and drops the notifier under the lock first, so no later event or
  // poll reply reaches the owner. It then posts the teardown to the loop and waits for the thread.
  ~ServiceEndpoint() override {
    {
      std::lock_guard lock(mCore->mutex);
      mCore->closed = true;
      mCore->notifier = nullptr;
    }
    auto core = mCore;
    core->loop->post([core] {
      core->link.reset();  // a link still running is ended with it
      core->loop->removeSource();
      core->loop->stop();
    });
    if (std::this_thread::get_id() == mThread.get_id()) {
      mThread.detach();  // closed from its own notifier: the thread ends once this event returns
    } else {
      mThread.join();
    }
  }

  // Both modes are accepted and ignored; requests already never wait for the link.
  std::int32_t setAsynchronous() override { return 0; }
  std::int32_t setSynchronous() override { return 0; }

  // Returns 0 once the work is queued, and -1 for an unknown request or a failed post. The outcome
  // arrives later as events.
  std::int32_t ioctl(std::uint32_t request, std::uint32_t argument) override {
    auto core = mCore;
    switch (request) {
      case kPPPIoctlEvents: {
        std::lock_guard lock(core->mutex);
        core->eventsOn = argument != 0;
        return 0;
      }
      case kPPPIoctlConnect: {
        std::weak_ptr<EndpointCore> weak = core;
        // The posted task holds a strong pointer for its own run, and connect() gets the weak one
        // for the link's callback.
        return core->loop->post([core, weak] { core->connect(weak); }) ? 0 : -1;
      }
      case kPPPIoctlDisconnect:
        return core->loop->post([core] {
          if (core->link) {
            core->link->stop(true);
          }
        })
                   ? 0
                   : -1;
      default:
        return -1;
    }
  }

  std::int32_t optionManagement(PppOptionRequest* request) override {
    // At least 24 bytes are needed to cover the six words, the last of which, the seconds, is at
    // offset 20.
    if (request == nullptr || request->buffer == nullptr || request->length < 24 || request->maxLength < 24) {
      return -1;
    }
    auto core = mCore;
    std::uint8_t* buffer = request->buffer;
    // Only the pointer is posted; the caller's buffer must stay valid until the option-complete
    // event.
    return core->loop->post([core, buffer] { core->reply(buffer); }) ? 0 : -1;
  }

  std::int32_t installNotifier(Notifier notifier) override {
    if (!notifier) {
      return -1;
    }
    {
      std::lock_guard lock(mCore->mutex);
      mCore->notifier = std::move(notifier);
    }
    // Whatever happened before is handed over on the endpoint's thread, ahead of what follows.
    auto core = mCore;
    // The drain is posted rather than called here, so that queued events reach the new notifier on
    // the endpoint's thread, in order with those that follow.
    core->loop->post([core] { core->drain(); });
    return 0;
  }

  // Events that happen after this stay queued for the next notifier that is installed.
  void removeNotifier() override {
    std::lock_guard lock(mCore->mutex);
    mCore->notifier = nullptr;
  }

  std::optional<std::string> connectSpeed() const override {
    std::lock_guard lock(mCore->mutex);
    return mCore->speed;
  }

  std::string failureCause() const override {
    std::lock_guard lock(mCore->mutex);
    return mCore->cause;
  }

 private:
  std::shared_ptr<EndpointCore> mCore;
  std::thread mThread;
};

}  // namespace

// Sets error to -1 and returns null when there is no service or no preferred service id; otherwise
// the new endpoint's constructor starts its thread.
std::unique_ptr<PppEndpoint> PppEndpoint::open(std::shared_ptr<PppService> service, std::int32_t& error) {
  if (!service) {
    error = -1;
    return nullptr;
  }
  auto id = service->userPreferredService();
  if (!id) {
    error = -1;
    return nullptr;
  }
  auto core = std::make_shared<EndpointCore>();
  core->service = std::move(service);
  core->serviceID = *id;
  error = 0;
  return std::make_unique<ServiceEndpoint>(std::move(core));
}

}  // namespace zavro
