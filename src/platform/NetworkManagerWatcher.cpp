// NetworkWatcher over sd-bus: every signal of NetworkManager starts a re-read of its state by calls that
// answer on the run loop, so the thread never waits for the bus.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <list>

#include "platform/NetworkWatcher.h"

namespace zavro {

namespace {

// Well-known NetworkManager bus names; the watcher reads only through the Properties interface.
const char* const kService = "org.freedesktop.NetworkManager";
const char* const kManagerPath = "/org/freedesktop/NetworkManager";
const char* const kManagerInterface = "org.freedesktop.NetworkManager";
const char* const kDeviceInterface = "org.freedesktop.NetworkManager.Device";
const char* const kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
const char* const kAccessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
const char* const kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
const char* const kProperties = "org.freedesktop.DBus.Properties";
// Five seconds: set as the bus's method-call time-out in networkManager(), and used in pump() for
// a timer of 5e6 / 1e6 + 0.1 = 5.1 s.
constexpr uint64_t kCallTimeoutUsec = 5ULL * 1000 * 1000;

// Reads an a{sv} of properties, handing each name to `onProperty`, which reads the variant's contents
// (entered for it) when it knows the name and answers false otherwise (the variant is then skipped).
template <class F>
int readProperties(sd_bus_message* m, F onProperty) {
  // Returns a negative errno on failure. A zero from entering, meaning there is no such container
  // here, becomes -EBADMSG. Callers ignore the result and keep whatever was read before the
  // failure.
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r <= 0) {
    return r < 0 ? r : -EBADMSG;
  }
  // This loop ends when entering the next entry returns 0, at the end of the array.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    r = sd_bus_message_read_basic(m, 's', &name);
    if (r <= 0) {
      return r < 0 ? r : -EBADMSG;
    }
    const char* contents = nullptr;
    r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r <= 0) {
      return r < 0 ? r : -EBADMSG;
    }
    r = sd_bus_message_enter_container(m, 'v', contents);
    if (r <= 0) {
      return r < 0 ? r : -EBADMSG;
    }
    // A true return means the callback consumed the variant's value; a false one makes the variant
    // be skipped before both containers are left.
    if (!onProperty(std::string(name), std::string(contents))) {
      r = sd_bus_message_skip(m, contents);
      if (r < 0) {
        return r;
      }
    }
    r = sd_bus_message_exit_container(m);  // the variant
    if (r < 0) {
      return r;
    }
    r = sd_bus_message_exit_container(m);  // the entry
    if (r < 0) {
      return r;
    }
  }
  if (r < 0) {
    return r;
  }
  return sd_bus_message_exit_container(m);
}

// Leaves `out` unchanged when the property's type is not `type` or the read fails, so the caller's
// default survives. For "b", sd-bus reads the boolean into an int.
template <class T>
void readBasic(sd_bus_message* m, const std::string& contents, const char* type, T& out) {
  if (contents == type) {
    T value{};
    if (sd_bus_message_read_basic(m, type[0], &value) > 0) {
      out = value;
    }
  }
}

// Accepts both a string and an object path, since properties such as ActiveConnection are object
// paths.
void readString(sd_bus_message* m, const std::string& contents, std::string& out) {
  if (contents == "s" || contents == "o") {
    const char* value = nullptr;
    if (sd_bus_message_read_basic(m, contents[0], &value) > 0 && value != nullptr) {
      out = value;
    }
  }
}

// Keeps the bytes as they are; an SSID need not be text.
void readBytes(sd_bus_message* m, const std::string& contents, std::string& out) {
  if (contents == "ay") {
    const void* data = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(m, 'y', &data, &size) >= 0) {
      out.assign(static_cast<const char*>(data), size);
    }
  }
}

// Appends every object path of an "ao"; any other type leaves `out` untouched.
void readPaths(sd_bus_message* m, const std::string& contents, std::vector<std::string>& out) {
  if (contents != "ao" || sd_bus_message_enter_container(m, 'a', "o") <= 0) {
    return;
  }
  const char* path = nullptr;
  while (sd_bus_message_read_basic(m, 'o', &path) > 0) {
    out.emplace_back(path);
  }
  sd_bus_message_exit_container(m);
}

// Maps the path "/" to "", so a property that answers "/" counts as none. An ActiveConnection of
// "/", for example, queues no Get.
std::string orEmpty(const std::string& path) {
  return path == "/" ? "" : path;
}

// A re-read begins with refresh(). It asks for the manager's properties; onManager queues a call
// per device, onDevice may queue the active connection and wireless calls, and onWireless may
// queue the access point call. Each reply fills mNext, and collect() publishes mNext once no call
// is left.
class NetworkManagerWatcher final : public NetworkWatcher {
 public:
  NetworkManagerWatcher(std::shared_ptr<RunLoop> loop, sd_bus* bus) : mLoop(std::move(loop)), mBus(bus) {}

  // mAlive goes false first, so posted tasks and timers that are still queued do nothing. Clearing
  // mCalls drops the pending slots before the bus is flushed and closed.
  ~NetworkManagerWatcher() override {
    *mAlive = false;
    if (mWatch) {
      mWatch->cancel();
    }
    if (mTimer) {
      mTimer->invalidate();
    }
    mCalls.clear();
    for (sd_bus_slot* slot : mMatches) {
      sd_bus_slot_unref(slot);
    }
    sd_bus_flush_close_unref(mBus);
  }
  NetworkManagerWatcher(const NetworkManagerWatcher&) = delete;
  NetworkManagerWatcher& operator=(const NetworkManagerWatcher&) = delete;

  // Two matches are set up. One catches any signal from NetworkManager, the other catches
  // NameOwnerChanged so that NetworkManager starting or stopping is seen. On failure, a slot
  // already added stays in mMatches and is freed by the destructor.
  Result<void> start() {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_match_signal_async(mBus, &slot, kService, nullptr, nullptr, nullptr, &onSignal, nullptr, this);
    if (r < 0) {
      return fail(ErrorKind::Unavailable, std::string("cannot follow NetworkManager: ") + std::strerror(-r));
    }
    mMatches.push_back(slot);
    r = sd_bus_match_signal_async(mBus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameOwnerChanged", &onSignal, nullptr, this);
    if (r < 0) {
      return fail(ErrorKind::Unavailable, std::string("cannot follow NetworkManager: ") + std::strerror(-r));
    }
    mMatches.push_back(slot);
    std::weak_ptr<bool> alive = mAlive;
    // The bus descriptor's readiness drives pump(); the weak `alive` flag keeps a call after
    // destruction from using `this`.
    mWatch = mLoop->watchReadable(sd_bus_get_fd(mBus), [this, alive] {
      if (auto a = alive.lock(); a && *a) {
        pump();
      }
    });
    refresh();
    return {};
  }

  void setListener(Listener listener) override { mListener = std::move(listener); }
  const NetworkState& state() const override { return mState; }

 private:
  using Handler = void (NetworkManagerWatcher::*)(sd_bus_message*, size_t);
  // One call of a re-read; its slot is dropped (and the call forgotten) with it.
  struct Pending {
    // The watcher, the member to run on the reply, the re-read it belongs to, and the index in
    // mNext.devices that the reply fills.
    NetworkManagerWatcher* self = nullptr;
    Handler handler = nullptr;
    uint64_t generation = 0;
    size_t device = 0;
    sd_bus_slot* slot = nullptr;
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    // Unreferencing the slot of a call that has not yet answered cancels that call in sd-bus.
    ~Pending() { sd_bus_slot_unref(slot); }
  };

  // The content of a NetworkManager signal is never read: any such signal only triggers a full
  // re-read. NameOwnerChanged counts only when it names NetworkManager's service.
  static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<NetworkManagerWatcher*>(userdata);
    if (std::strcmp(sd_bus_message_get_member(m) != nullptr ? sd_bus_message_get_member(m) : "", "NameOwnerChanged") ==
        0) {
      const char* name = nullptr;
      if (sd_bus_message_read_basic(m, 's', &name) <= 0 || name == nullptr || std::strcmp(name, kService) != 0) {
        return 0;
      }
    }
    self->refresh();
    return 0;
  }

  // Reads what the bus has for us and sends what is queued, then arms the timer for sd-bus's own
  // time-outs of calls that get no answer.
  void pump() {
    // sd_bus_process() is run until it reports no more work. A negative result means the
    // connection is broken; the watch is then cancelled and an empty state is published.
    int r = 0;
    do {
      r = sd_bus_process(mBus, nullptr);
    } while (r > 0);
    if (r < 0) {
      // The bus is gone: nothing more will come.
      if (mWatch) {
        mWatch->cancel();
      }
      publish(NetworkState{});
      return;
    }
    if ((sd_bus_get_events(mBus) & POLLOUT) != 0) {
      sd_bus_flush(mBus);
    }
    // When sd-bus has a deadline, a single timer, replacing any earlier one, pumps again after 5.1
    // s. That pump lets sd-bus fail overdue calls, whose replies reach onReply as errors.
    uint64_t usec = 0;
    if (sd_bus_get_timeout(mBus, &usec) > 0 && usec != UINT64_MAX) {
      std::weak_ptr<bool> alive = mAlive;
      if (mTimer) {
        mTimer->invalidate();
      }
      mTimer = mLoop->scheduleTimer(kCallTimeoutUsec / 1e6 + 0.1, false, [this, alive](Timer&) {
        if (auto a = alive.lock(); a && *a) {
          pump();
        }
      });
    }
  }

  void refresh() {
    // While calls of a re-read are outstanding, further signals only set mDirty. Five signals
    // arriving during one re-read therefore lead to a single extra re-read, started by collect().
    // The first refresh, at generation 0, always proceeds.
    if (mGeneration != 0 && !mCalls.empty()) {
      mDirty = true;  // a re-read is under way: another follows it
      return;
    }
    mDirty = false;
    // A new generation makes replies to any earlier re-read be ignored in onReply.
    ++mGeneration;
    mCalls.clear();
    mNext = NetworkState{};
    // The manager call has no device, so its index 0 is unused.
    call(kManagerPath, "GetAll", kManagerInterface, &NetworkManagerWatcher::onManager, 0);
    pumpSoon();
  }

  // The calls are queued by sd-bus; they go out on the next turn of the loop.
  void pumpSoon() {
    std::weak_ptr<bool> alive = mAlive;
    mLoop->post([this, alive] {
      if (auto a = alive.lock(); a && *a) {
        pump();
      }
    });
  }

  void call(const std::string& path, const char* method, const char* interface, Handler handler, size_t device,
            const char* property = nullptr) {
    // The Pending record is owned by mCalls, and its address is the reply's userdata. A call that
    // sd-bus cannot queue is dropped, so the part of mNext it would have filled keeps its
    // defaults.
    auto pending = std::make_unique<Pending>();
    pending->self = this;
    pending->generation = mGeneration;
    pending->device = device;
    pending->handler = handler;
    int r = property != nullptr ? sd_bus_call_method_async(mBus, &pending->slot, kService, path.c_str(), kProperties,
                                                           method, &onReply, pending.get(), "ss", interface, property)
                                : sd_bus_call_method_async(mBus, &pending->slot, kService, path.c_str(), kProperties,
                                                           method, &onReply, pending.get(), "s", interface);
    if (r < 0) {
      return;
    }
    mCalls.push_back(std::move(pending));
  }

  // The record's fields are copied first, and the record goes to mFinished instead of being erased
  // here, because sd-bus still holds its slot. Error replies reach the handler as null, and
  // replies from an older generation reach no handler. A handler may add calls to mCalls.
  static int onReply(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* pending = static_cast<Pending*>(userdata);
    NetworkManagerWatcher* self = pending->self;
    const Handler handler = pending->handler;
    const size_t device = pending->device;
    const uint64_t generation = pending->generation;
    // The slot is being released by sd-bus's own processing of this reply: drop the record afterwards.
    self->mFinished.push_back(pending);
    if (generation == self->mGeneration) {
      (self->*handler)(sd_bus_message_is_method_error(m, nullptr) ? nullptr : m, device);
    }
    self->mLoop->post([self, alive = std::weak_ptr<bool>(self->mAlive)] {
      if (auto a = alive.lock(); a && *a) {
        self->collect();
      }
    });
    return 0;
  }

  // Forgets the calls that have answered; publishes when the re-read has no call left.
  void collect() {
    // Finished records are matched to mCalls by address, and erasing them releases their slots, on
    // a turn after sd-bus has finished with the reply.
    for (Pending* done : mFinished) {
      for (auto it = mCalls.begin(); it != mCalls.end(); ++it) {
        if (it->get() == done) {
          mCalls.erase(it);
          break;
        }
      }
    }
    mFinished.clear();
    if (!mCalls.empty()) {
      return;
    }
    // mNext is complete once every call of this generation has answered. A re-read that was asked
    // for meanwhile then starts.
    publish(mNext);
    if (mDirty) {
      refresh();
    }
  }

  // A null message, meaning an error reply, leaves mNext at its defaults with running unset. The
  // two check flags default to true when the property is missing or has another type.
  void onManager(sd_bus_message* m, size_t /*device*/) {
    if (m == nullptr) {
      return;  // not on the bus: not running
    }
    std::vector<std::string> devices;
    mNext.running = true;
    readProperties(m, [&](const std::string& name, const std::string& contents) {
      if (name == "Connectivity") {
        readBasic(m, contents, "u", mNext.connectivity);
      } else if (name == "ConnectivityCheckEnabled") {
        int value = 1;
        readBasic(m, contents, "b", value);
        mNext.checkEnabled = value != 0;
      } else if (name == "ConnectivityCheckAvailable") {
        int value = 1;
        readBasic(m, contents, "b", value);
        mNext.checkAvailable = value != 0;
      } else if (name == "Devices") {
        readPaths(m, contents, devices);
      } else {
        return false;
      }
      return true;
    });
    // Each device's index is its position in mNext.devices, so three devices get 0, 1 and 2, and
    // their replies write into those slots.
    for (const auto& path : devices) {
      WatchedDevice device;
      device.path = path;
      mNext.devices.push_back(device);
      call(path, "GetAll", kDeviceInterface, &NetworkManagerWatcher::onDevice, mNext.devices.size() - 1);
    }
  }

  // The index check guards against a reply whose slot no longer exists in mNext.devices.
  void onDevice(sd_bus_message* m, size_t index) {
    if (m == nullptr || index >= mNext.devices.size()) {
      return;
    }
    WatchedDevice& device = mNext.devices[index];
    std::string active;
    readProperties(m, [&](const std::string& name, const std::string& contents) {
      if (name == "Interface") {
        readString(m, contents, device.interface);
      } else if (name == "DeviceType") {
        readBasic(m, contents, "u", device.type);
      } else if (name == "State") {
        readBasic(m, contents, "u", device.state);
      } else if (name == "ActiveConnection") {
        readString(m, contents, active);
      } else {
        return false;
      }
      return true;
    });
    if (!orEmpty(active).empty()) {
      call(active, "Get", kActiveInterface, &NetworkManagerWatcher::onActive, index, "Id");
    }
    // Only Wi-Fi devices get an access point lookup.
    if (device.type == kWatchedDeviceWifi) {
      call(device.path, "Get", kWirelessInterface, &NetworkManagerWatcher::onWireless, index, "ActiveAccessPoint");
    }
  }

  // Get answers with a single variant, which is entered before its string is read.
  void onActive(sd_bus_message* m, size_t index) {
    if (m == nullptr || index >= mNext.devices.size()) {
      return;
    }
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, nullptr, &contents) > 0 && contents != nullptr &&
        sd_bus_message_enter_container(m, 'v', contents) > 0) {
      readString(m, contents, mNext.devices[index].connectionId);
    }
  }

  void onWireless(sd_bus_message* m, size_t index) {
    if (m == nullptr || index >= mNext.devices.size()) {
      return;
    }
    const char* contents = nullptr;
    std::string ap;
    if (sd_bus_message_peek_type(m, nullptr, &contents) > 0 && contents != nullptr &&
        sd_bus_message_enter_container(m, 'v', contents) > 0) {
      readString(m, contents, ap);
    }
    // A device with no access point answers "/", which is stored as "" and starts no further call.
    ap = orEmpty(ap);
    mNext.devices[index].accessPoint = ap;
    if (!ap.empty()) {
      call(ap, "GetAll", kAccessPointInterface, &NetworkManagerWatcher::onAccessPoint, index);
    }
  }

  void onAccessPoint(sd_bus_message* m, size_t index) {
    if (m == nullptr || index >= mNext.devices.size()) {
      return;
    }
    WatchedDevice& device = mNext.devices[index];
    readProperties(m, [&](const std::string& name, const std::string& contents) {
      if (name == "Ssid") {
        readBytes(m, contents, device.ssid);
      } else if (name == "HwAddress") {
        readString(m, contents, device.bssid);
      } else {
        return false;
      }
      return true;
    });
  }

  // The first state is always passed to the listener, even if it equals the default state. After
  // that, only changes are passed on.
  void publish(const NetworkState& state) {
    if (mPublished && state == mState) {
      return;
    }
    mPublished = true;
    mState = state;
    if (mListener) {
      mListener(mState);
    }
  }

  std::shared_ptr<RunLoop> mLoop;
  sd_bus* mBus;
  std::vector<sd_bus_slot*> mMatches;
  std::shared_ptr<Watch> mWatch;
  std::shared_ptr<Timer> mTimer;
  // Records for the calls of the current re-read; a non-empty list means a re-read is under way.
  std::list<std::unique_ptr<Pending>> mCalls;
  std::vector<Pending*> mFinished;
  uint64_t mGeneration = 0;
  bool mDirty = false;
  NetworkState mNext;
  NetworkState mState;
  bool mPublished = false;
  Listener mListener;
  // Shared with posted tasks and timers as a weak pointer, so they can tell that the watcher is
  // gone.
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

}  // namespace

// Opens the system bus, applies the call time-out, and starts the watcher on the given loop, or on
// the current thread's loop when none is given.
Result<std::unique_ptr<NetworkWatcher>> NetworkWatcher::networkManager(std::shared_ptr<RunLoop> loop) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    return fail(ErrorKind::Unavailable, std::string("cannot reach the system bus: ") + std::strerror(-r));
  }
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  auto watcher = std::make_unique<NetworkManagerWatcher>(loop ? std::move(loop) : RunLoop::current(), bus);
  auto started = watcher->start();
  if (!started) {
    return started.error();
  }
  return std::unique_ptr<NetworkWatcher>(std::move(watcher));
}

}  // namespace zavro
