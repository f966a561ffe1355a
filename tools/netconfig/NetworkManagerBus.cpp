// NetworkManager over sd-bus: properties, profiles, and an activation followed through its state signals.
#include "NetworkManagerBus.h"

#include <sys/random.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace zavro::netconfig {

namespace {

// NetworkManager's bus name, the fixed paths of its manager and settings objects, and the
// interfaces each call below addresses. Devices, profiles and active connections have no fixed
// path: they are reached through paths NetworkManager hands back.
const char* const kService = "org.freedesktop.NetworkManager";
const char* const kManagerPath = "/org/freedesktop/NetworkManager";
const char* const kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
const char* const kManagerInterface = "org.freedesktop.NetworkManager";
const char* const kDeviceInterface = "org.freedesktop.NetworkManager.Device";
const char* const kSettingsInterface = "org.freedesktop.NetworkManager.Settings";
const char* const kProfileInterface = "org.freedesktop.NetworkManager.Settings.Connection";
const char* const kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
// connect sets this as the bus's method-call timeout: 15 seconds in microseconds (15 × 1000 × 1000
// = 15,000,000). Past it, busError turns the timeout into the Unavailable "did not answer in time"
// error.
constexpr uint64_t kCallTimeoutUsec = 15ULL * 1000 * 1000;
// Values of an active connection's State that end the wait in activate. The first means it came
// up, the second means it did not. Any other state keeps the loop waiting.
constexpr uint32_t kActiveStateActivated = 2;
constexpr uint32_t kActiveStateDeactivated = 4;

// Owns an sd_bus_error and a reply message for one call.
struct Call {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  Call() = default;
  // Copying is deleted so that one error and one reply are never freed twice.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Runs on every return of the methods below, failed calls included. An unset error and a null
  // reply are valid arguments to both frees.
  ~Call() {
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
  }
};

// Sorts a failed call into the ErrorKind callers act on: timeouts, missing objects, refusals and
// everything else (IO). The message prefers the bus error's own text and falls back to strerror of
// the negated code. For example, r = -EIO with no error set gives kind IO and strerror(EIO) as the
// message.
Error busError(int r, const sd_bus_error& error) {
  std::string name = error.name != nullptr ? error.name : "";
  std::string message = error.message != nullptr && *error.message != '\0' ? error.message : std::strerror(-r);
  // A timeout can arrive either as -ETIMEDOUT from the library or as a named bus error, so both
  // forms are checked.
  if (r == -ETIMEDOUT || name == SD_BUS_ERROR_TIMEOUT || name == SD_BUS_ERROR_NO_REPLY) {
    return fail(ErrorKind::Unavailable, "NetworkManager did not answer in time");
  }
  // NotFound lets callers treat an object that vanished between two questions as gone rather than
  // as a failure. activeConnections, profiles and activate rely on this.
  if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER ||
      name == SD_BUS_ERROR_UNKNOWN_OBJECT || name == SD_BUS_ERROR_UNKNOWN_METHOD) {
    return fail(ErrorKind::NotFound, message);
  }
  if (name == SD_BUS_ERROR_ACCESS_DENIED || name.ends_with(".PermissionDenied")) {
    return fail(ErrorKind::Permission, message);
  }
  return fail(ErrorKind::IO, message);
}

// Errors while reading a reply, reported with strerror of the negated code and kind Unavailable.
Error readError(int r) {
  return fail(ErrorKind::Unavailable, std::string("unexpected answer from NetworkManager: ") + std::strerror(-r));
}

template <class T>
Result<T> readBasic(sd_bus_message* m, char type) {
  T value{};
  int r = sd_bus_message_read_basic(m, type, &value);
  if (r <= 0) {
    return readError(r == 0 ? -EBADMSG : r);
  }
  return value;
}

// The char* points into the reply message, so it is copied into a std::string while the reply is
// still alive.
Result<std::string> readText(sd_bus_message* m, char type) {
  auto text = readBasic<const char*>(m, type);
  if (!text) {
    return text.error();
  }
  return std::string(*text);
}

// Reads an array of object paths. The loop stops when read_basic returns 0 at the array's end, and
// the container must then be exited. An empty array, such as no devices, gives an empty vector.
Result<std::vector<std::string>> readPaths(sd_bus_message* m) {
  std::vector<std::string> paths;
  int r = sd_bus_message_enter_container(m, 'a', "o");
  if (r <= 0) {
    return readError(r == 0 ? -EBADMSG : r);
  }
  const char* path = nullptr;
  while ((r = sd_bus_message_read_basic(m, 'o', &path)) > 0) {
    paths.emplace_back(path);
  }
  // A negative r from the read loop goes straight to readError. Otherwise r is reused for the
  // result of exiting the container.
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
    return readError(r);
  }
  return paths;
}

// Writes each SettingValue alternative as a variant of the matching signature: s, b, u, i, ay, au
// or aay. Returns the first negative errno, or a non-negative value on success.
int appendValue(sd_bus_message* m, const SettingValue& value) {
  struct Appender {
    sd_bus_message* m;
    int operator()(const std::string& v) const { return sd_bus_message_append(m, "v", "s", v.c_str()); }
    // sd-bus takes a 'b' argument as an int through varargs, hence the cast.
    int operator()(bool v) const { return sd_bus_message_append(m, "v", "b", static_cast<int>(v)); }
    int operator()(uint32_t v) const { return sd_bus_message_append(m, "v", "u", v); }
    int operator()(int32_t v) const { return sd_bus_message_append(m, "v", "i", v); }
    // Arrays go through an explicit variant container plus append_array, which takes a pointer and
    // a length.
    int operator()(const std::vector<uint8_t>& v) const {
      int r = sd_bus_message_open_container(m, 'v', "ay");
      if (r >= 0) {
        r = sd_bus_message_append_array(m, 'y', v.data(), v.size());
      }
      return r < 0 ? r : sd_bus_message_close_container(m);
    }
    int operator()(const std::vector<uint32_t>& v) const {
      int r = sd_bus_message_open_container(m, 'v', "au");
      if (r >= 0) {
        // append_array takes a size in bytes, not elements. Three IPv4 servers give 3 × 4 = 12
        // bytes.
        r = sd_bus_message_append_array(m, 'u', v.data(), v.size() * sizeof(uint32_t));
      }
      return r < 0 ? r : sd_bus_message_close_container(m);
    }
    int operator()(const std::vector<std::vector<uint8_t>>& v) const {
      // Two containers, the variant "aay" around the array "ay", each element one byte array. The
      // inner array is closed first, then the variant.
      int r = sd_bus_message_open_container(m, 'v', "aay");
      if (r >= 0) {
        r = sd_bus_message_open_container(m, 'a', "ay");
      }
      for (const auto& bytes : v) {
        if (r >= 0) {
          r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
        }
      }
      if (r >= 0) {
        r = sd_bus_message_close_container(m);
      }
      return r < 0 ? r : sd_bus_message_close_container(m);
    }
  };
  return std::visit(Appender{m}, value);
}

// Builds the a{sa{sv}} argument: one dict entry per setting name, each holding a dict from key to
// variant. r carries the first error past every later step, so nothing more is opened or closed
// after a failure. An empty settings list yields an empty array.
int appendSettings(sd_bus_message* m, const ConnectionSettings& settings) {
  int r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
  for (const auto& [name, keys] : settings) {
    if (r >= 0) {
      r = sd_bus_message_open_container(m, 'e', "sa{sv}");
    }
    if (r >= 0) {
      r = sd_bus_message_append(m, "s", name.c_str());
    }
    if (r >= 0) {
      r = sd_bus_message_open_container(m, 'a', "{sv}");
    }
    for (const auto& [key, value] : keys) {
      if (r >= 0) {
        r = sd_bus_message_open_container(m, 'e', "sv");
      }
      if (r >= 0) {
        r = sd_bus_message_append(m, "s", key.c_str());
      }
      if (r >= 0) {
        r = appendValue(m, value);
      }
      if (r >= 0) {
        r = sd_bus_message_close_container(m);
      }
    }
    // Closes the setting's a{sv}; the next step closes its dict entry.
    if (r >= 0) {
      r = sd_bus_message_close_container(m);
    }
    if (r >= 0) {
      r = sd_bus_message_close_container(m);
    }
  }
  return r < 0 ? r : sd_bus_message_close_container(m);
}

// The "connection" setting's id and uuid out of a profile's settings (a{sa{sv}}); everything else skipped.
Result<NmConnection> readIdentity(sd_bus_message* m) {
  // r stays positive while items remain. 0 ends a loop at a container's end, and a negative value
  // aborts. A profile without a "connection" setting, or without id or uuid in it, leaves those
  // fields empty instead of failing.
  NmConnection identity;
  int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
  while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
    const char* setting = nullptr;
    r = sd_bus_message_read_basic(m, 's', &setting);
    if (r > 0) {
      r = sd_bus_message_enter_container(m, 'a', "{sv}");
    }
    // setting is only valid after a successful read, so r > 0 is tested before strcmp touches it.
    bool connectionSetting = r > 0 && std::strcmp(setting, "connection") == 0;
    while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      r = sd_bus_message_read_basic(m, 's', &key);
      std::string* target = nullptr;
      if (r > 0 && connectionSetting) {
        target = std::strcmp(key, "id") == 0 ? &identity.id : std::strcmp(key, "uuid") == 0 ? &identity.uuid : nullptr;
      }
      // Only string variants are read into id or uuid. A value of another type under those keys is
      // skipped like any other key.
      if (r > 0 && target != nullptr && sd_bus_message_verify_type(m, 'v', "s") > 0) {
        const char* text = nullptr;
        r = sd_bus_message_read(m, "v", "s", &text);
        if (r > 0) {
          *target = text;
        }
      } else if (r > 0) {
        // Skipping the variant brings the read position to the entry's end, so exit_container can
        // succeed.
        r = sd_bus_message_skip(m, "v");
      }
      if (r >= 0) {
        // A successful exit resets r to 1 so the loop reads the next entry; a failed exit becomes
        // -EBADMSG.
        r = sd_bus_message_exit_container(m) >= 0 ? 1 : -EBADMSG;
      }
    }
    if (r >= 0) {
      r = sd_bus_message_exit_container(m) >= 0 ? 1 : -EBADMSG;  // a{sv}
    }
    if (r >= 0) {
      r = sd_bus_message_exit_container(m) >= 0 ? 1 : -EBADMSG;  // the entry
    }
  }
  // r is 0 after a normal end, so only a negative value is an error.
  if (r < 0) {
    return readError(r);
  }
  return identity;
}

// What the signals said during an activation.
struct ActivationWatch {
  // Keyed by the signal's object path, because activate's match listens to every active
  // connection. activate only looks up its own connection's path. A later signal overwrites an
  // earlier one for the same path.
  std::map<std::string, std::pair<uint32_t, uint32_t>> activeStates;  // path -> (state, reason)
  uint32_t deviceFailure = 0;                                         // reason of a FAILED device state
  // Set by any device change to FAILED, even before the connection's own signal arrives. activate
  // treats it as a failure at once.
  bool deviceFailed = false;
};

// A device's StateChanged carries the new state, old state and reason; only a change to FAILED is
// kept. Returning 0 leaves the signal to any other handler as well.
int onDeviceStateChanged(sd_bus_message* m, void* data, sd_bus_error* /*error*/) {
  auto* watch = static_cast<ActivationWatch*>(data);
  uint32_t now = 0;
  uint32_t old = 0;
  uint32_t reason = 0;
  if (sd_bus_message_read(m, "uuu", &now, &old, &reason) > 0 && now == kDeviceStateFailed) {
    watch->deviceFailed = true;
    watch->deviceFailure = reason;
  }
  return 0;
}

// Keeps the latest (state, reason) of whichever active connection sent the signal. The path comes
// from the message header, not its arguments.
int onActiveStateChanged(sd_bus_message* m, void* data, sd_bus_error* /*error*/) {
  auto* watch = static_cast<ActivationWatch*>(data);
  uint32_t state = 0;
  uint32_t reason = 0;
  const char* path = sd_bus_message_get_path(m);
  if (path != nullptr && sd_bus_message_read(m, "uu", &state, &reason) > 0) {
    watch->activeStates[path] = {state, reason};
  }
  return 0;
}

}  // namespace

// Method calls on the returned bus wait at most kCallTimeoutUsec. The sd_bus belongs to the
// object, whose destructor flushes and releases it.
Result<std::unique_ptr<NetworkManagerBus>> NetworkManagerBus::connect() {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    return fail(ErrorKind::Unavailable, std::string("cannot reach the system bus: ") + std::strerror(-r));
  }
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  return std::unique_ptr<NetworkManagerBus>(new NetworkManagerBus(bus));
}

NetworkManagerBus::~NetworkManagerBus() {
  sd_bus_flush_close_unref(mBus);
}

// Asks the bus daemon whether NetworkManager's name has an owner. false means NetworkManager is
// not running; an error means the bus could not be asked.
Result<bool> NetworkManagerBus::isRunning() {
  Call call;
  int r = sd_bus_call_method(mBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &call.error, &call.reply, "s", kService);
  if (r < 0) {
    return busError(r, call.error);
  }
  auto owned = readBasic<int>(call.reply, 'b');
  if (!owned) {
    return owned.error();
  }
  return *owned != 0;
}

// Reads the manager's Startup flag, which configure reports as busy while it is set.
Result<bool> NetworkManagerBus::isStarting() {
  Call call;
  int starting = 0;
  int r = sd_bus_get_property_trivial(mBus, kService, kManagerPath, kManagerInterface, "Startup", &call.error, 'b',
                                      &starting);
  if (r < 0) {
    return busError(r, call.error);
  }
  return starting != 0;
}

// One GetDevices call, then three property reads per device: interface, type and state. A failure
// in any read fails the whole list. So a device removed midway makes the call return an error, not
// a shorter list.
Result<std::vector<NmDevice>> NetworkManagerBus::devices() {
  Call call;
  int r =
      sd_bus_call_method(mBus, kService, kManagerPath, kManagerInterface, "GetDevices", &call.error, &call.reply, "");
  if (r < 0) {
    return busError(r, call.error);
  }
  auto paths = readPaths(call.reply);
  if (!paths) {
    return paths.error();
  }
  std::vector<NmDevice> devices;
  for (const auto& path : *paths) {
    NmDevice device;
    device.path = path;
    // Each read has its own Call, so each error and reply is freed separately.
    Call name;
    char* interface = nullptr;
    r = sd_bus_get_property_string(mBus, kService, path.c_str(), kDeviceInterface, "Interface", &name.error,
                                   &interface);
    if (r < 0) {
      return busError(r, name.error);
    }
    device.interface = interface;
    std::free(interface);  // NOLINT(cppcoreguidelines-no-malloc): sd-bus hands over malloc'ed text
    Call type;
    r = sd_bus_get_property_trivial(mBus, kService, path.c_str(), kDeviceInterface, "DeviceType", &type.error, 'u',
                                    &device.type);
    if (r < 0) {
      return busError(r, type.error);
    }
    Call state;
    r = sd_bus_get_property_trivial(mBus, kService, path.c_str(), kDeviceInterface, "State", &state.error, 'u',
                                    &device.state);
    if (r < 0) {
      return busError(r, state.error);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

// Returns the device's (state, reason) pair. configure uses the reason to explain why a device is
// unavailable.
Result<std::pair<uint32_t, uint32_t>> NetworkManagerBus::deviceStateReason(const std::string& devicePath) {
  Call call;
  int r = sd_bus_get_property(mBus, kService, devicePath.c_str(), kDeviceInterface, "StateReason", &call.error,
                              &call.reply, "(uu)");
  if (r < 0) {
    return busError(r, call.error);
  }
  uint32_t state = 0;
  uint32_t reason = 0;
  r = sd_bus_message_read(call.reply, "(uu)", &state, &reason);
  if (r <= 0) {
    return readError(r == 0 ? -EBADMSG : r);
  }
  return std::pair{state, reason};
}

namespace {

// An object-path property, such as a device's ActiveConnection. NetworkManager answers "/" when
// there is none.
Result<std::string> pathProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
  Call call;
  int r = sd_bus_get_property(bus, kService, path.c_str(), interface, name, &call.error, &call.reply, "o");
  if (r < 0) {
    return busError(r, call.error);
  }
  return readText(call.reply, 'o');
}

Result<std::string> stringProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
  Call call;
  char* text = nullptr;
  int r = sd_bus_get_property_string(bus, kService, path.c_str(), interface, name, &call.error, &text);
  if (r < 0) {
    return busError(r, call.error);
  }
  std::string value = text;
  std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): sd-bus hands over malloc'ed text
  return value;
}

// Two property reads. An error in either, including NotFound when the object has vanished, is
// passed up unchanged.
Result<NmConnection> activeConnection(sd_bus* bus, const std::string& path) {
  NmConnection active;
  active.path = path;
  auto id = stringProperty(bus, path, kActiveInterface, "Id");
  if (!id) {
    return id.error();
  }
  auto uuid = stringProperty(bus, path, kActiveInterface, "Uuid");
  if (!uuid) {
    return uuid.error();
  }
  active.id = *id;
  active.uuid = *uuid;
  return active;
}

}  // namespace

Result<std::optional<NmConnection>> NetworkManagerBus::activeConnectionOf(const std::string& devicePath) {
  auto path = pathProperty(mBus, devicePath, kDeviceInterface, "ActiveConnection");
  if (!path) {
    return path.error();
  }
  // "/" means the device has no active connection. That gives an empty optional, not an error.
  if (*path == "/") {
    return std::optional<NmConnection>();
  }
  auto active = activeConnection(mBus, *path);
  if (!active) {
    return active.error();
  }
  return std::optional<NmConnection>(*active);
}

// The list and each connection's id and uuid are separate calls, so a connection can disappear in
// between.
Result<std::vector<NmConnection>> NetworkManagerBus::activeConnections() {
  Call call;
  int r = sd_bus_get_property(mBus, kService, kManagerPath, kManagerInterface, "ActiveConnections", &call.error,
                              &call.reply, "ao");
  if (r < 0) {
    return busError(r, call.error);
  }
  auto paths = readPaths(call.reply);
  if (!paths) {
    return paths.error();
  }
  std::vector<NmConnection> actives;
  for (const auto& path : *paths) {
    auto active = activeConnection(mBus, path);
    if (!active) {
      // Gone between the list and the question: it is no longer active.
      if (active.error().kind == ErrorKind::NotFound) {
        continue;
      }
      return active.error();
    }
    actives.push_back(*active);
  }
  return actives;
}

// Gets every profile's id and uuid from its full settings. Profiles that vanish mid-list are
// skipped, and any other error fails the whole list.
Result<std::vector<NmConnection>> NetworkManagerBus::profiles() {
  Call call;
  int r = sd_bus_call_method(mBus, kService, kSettingsPath, kSettingsInterface, "ListConnections", &call.error,
                             &call.reply, "");
  if (r < 0) {
    return busError(r, call.error);
  }
  auto paths = readPaths(call.reply);
  if (!paths) {
    return paths.error();
  }
  std::vector<NmConnection> profiles;
  for (const auto& path : *paths) {
    Call settings;
    r = sd_bus_call_method(mBus, kService, path.c_str(), kProfileInterface, "GetSettings", &settings.error,
                           &settings.reply, "");
    if (r < 0) {
      // busError runs twice on the same error: once to test the kind and once to build the value
      // returned.
      if (busError(r, settings.error).kind == ErrorKind::NotFound) {
        continue;
      }
      return busError(r, settings.error);
    }
    auto identity = readIdentity(settings.reply);
    if (!identity) {
      return identity.error();
    }
    identity->path = path;
    profiles.push_back(*identity);
  }
  return profiles;
}

// Resolves a uuid to the profile's object path. An unknown uuid comes back as an error through
// busError.
Result<std::string> NetworkManagerBus::profileByUuid(const std::string& uuid) {
  Call call;
  int r = sd_bus_call_method(mBus, kService, kSettingsPath, kSettingsInterface, "GetConnectionByUuid", &call.error,
                             &call.reply, "s", uuid.c_str());
  if (r < 0) {
    return busError(r, call.error);
  }
  return readText(call.reply, 'o');
}

// The object path of the device now named interface. When this fails, restorePrevious lets
// NetworkManager pick the device.
Result<std::string> NetworkManagerBus::deviceByInterface(const std::string& interface) {
  Call call;
  int r = sd_bus_call_method(mBus, kService, kManagerPath, kManagerInterface, "GetDeviceByIpIface", &call.error,
                             &call.reply, "s", interface.c_str());
  if (r < 0) {
    return busError(r, call.error);
  }
  return readText(call.reply, 'o');
}

// The call is built by hand because its argument is the nested settings dict. AddConnectionUnsaved
// keeps the profile in NetworkManager's memory only. A usec of 0 in sd_bus_call means the bus's
// default timeout, which is the one set in connect.
Result<std::string> NetworkManagerBus::addUnsavedProfile(const ConnectionSettings& settings) {
  Call call;
  sd_bus_message* request = nullptr;
  int r = sd_bus_message_new_method_call(mBus, &request, kService, kSettingsPath, kSettingsInterface,
                                         "AddConnectionUnsaved");
  if (r >= 0) {
    r = appendSettings(request, settings);
  }
  if (r >= 0) {
    r = sd_bus_call(mBus, request, 0, &call.error, &call.reply);
  }
  // The request is released on every path, including when building it failed. The reply stays with
  // call.
  sd_bus_message_unref(request);
  if (r < 0) {
    return busError(r, call.error);
  }
  return readText(call.reply, 'o');
}

// A NotFound error is returned like any other. Callers ignore it when the profile is already gone.
Result<void> NetworkManagerBus::deleteProfile(const std::string& profilePath) {
  Call call;
  int r = sd_bus_call_method(mBus, kService, profilePath.c_str(), kProfileInterface, "Delete", &call.error, &call.reply,
                             "");
  if (r < 0) {
    return busError(r, call.error);
  }
  return {};
}

Result<void> NetworkManagerBus::deactivate(const std::string& activePath) {
  Call call;
  int r = sd_bus_call_method(mBus, kService, kManagerPath, kManagerInterface, "DeactivateConnection", &call.error,
                             &call.reply, "o", activePath.c_str());
  if (r < 0) {
    return busError(r, call.error);
  }
  return {};
}

// Subscribes to state signals, asks for the activation, then waits. The wait ends when the new
// active connection reaches activated or deactivated, when a device failure is seen, or when
// timeoutSeconds pass. A devicePath of "/" leaves the choice of device to NetworkManager and
// widens the device match to all devices (null path).
Result<Activation> NetworkManagerBus::activate(const std::string& profilePath, const std::string& devicePath,
                                               int timeoutSeconds) {
  // The matches go in before the request, so that no state change it causes can pass unseen.
  ActivationWatch watch;
  sd_bus_slot* deviceSlot = nullptr;
  sd_bus_slot* activeSlot = nullptr;
  int r = sd_bus_match_signal(mBus, &deviceSlot, kService, devicePath == "/" ? nullptr : devicePath.c_str(),
                              kDeviceInterface, "StateChanged", onDeviceStateChanged, &watch);
  if (r >= 0) {
    r = sd_bus_match_signal(mBus, &activeSlot, kService, nullptr, kActiveInterface, "StateChanged",
                            onActiveStateChanged, &watch);
  }
  // Unrefs both slots on every return, which removes the matches. A slot still null after a failed
  // match is unref'd as null.
  struct Slots {
    sd_bus_slot*& a;
    sd_bus_slot*& b;
    ~Slots() {
      sd_bus_slot_unref(a);
      sd_bus_slot_unref(b);
    }
  } slots{deviceSlot, activeSlot};
  if (r < 0) {
    return fail(ErrorKind::Unavailable, std::string("cannot follow NetworkManager's signals: ") + std::strerror(-r));
  }

  Call call;
  r = sd_bus_call_method(mBus, kService, kManagerPath, kManagerInterface, "ActivateConnection", &call.error,
                         &call.reply, "ooo", profilePath.c_str(), devicePath.c_str(), "/");
  if (r < 0) {
    return busError(r, call.error);
  }
  auto activePath = readText(call.reply, 'o');
  if (!activePath) {
    return activePath.error();
  }

  // The steady clock keeps wall-clock changes from shortening or stretching the wait.
  // kActivationWait of 45 gives a deadline 45 s after the request was answered.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  Activation result;
  for (;;) {
    // Signals that came while waiting for the answer are queued: handle them all first.
    while ((r = sd_bus_process(mBus, nullptr)) > 0) {
    }
    if (r < 0) {
      return fail(ErrorKind::Unavailable, std::string("lost the system bus: ") + std::strerror(-r));
    }
    uint32_t state = 0;
    uint32_t reason = 0;
    // A signal for this path is preferred over the property because it also carries the reason.
    if (auto seen = watch.activeStates.find(*activePath); seen != watch.activeStates.end()) {
      std::tie(state, reason) = seen->second;
    } else {
      // No signal yet: it may have been reached before the request was answered.
      Call property;
      r = sd_bus_get_property_trivial(mBus, kService, activePath->c_str(), kActiveInterface, "State", &property.error,
                                      'u', &state);
      if (r < 0) {
        Error error = busError(r, property.error);
        if (error.kind != ErrorKind::NotFound) {
          return error;
        }
        state = kActiveStateDeactivated;  // the active connection is gone: it did not come up
      }
    }
    if (state == kActiveStateActivated) {
      result.outcome = Activation::Outcome::Activated;
      return result;
    }
    // A failed device ends the wait even while the connection still reports an in-between state.
    // deviceReason is then the device's reason. connectionReason is the last reason seen for the
    // connection, or 0 when the state came from the property.
    if (state == kActiveStateDeactivated || watch.deviceFailed) {
      result.outcome = Activation::Outcome::Failed;
      result.deviceReason = watch.deviceFailed ? watch.deviceFailure : 0;
      result.connectionReason = reason;
      return result;
    }
    // The time left is recomputed on each pass, so signals from other connections that wake the
    // wait do not push the deadline back.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.outcome = Activation::Outcome::TimedOut;
      return result;
    }
    // Blocks until the bus has input or the time left runs out. -EINTR simply loops again.
    r = sd_bus_wait(mBus, static_cast<uint64_t>(left.count()));
    if (r < 0 && r != -EINTR) {
      return fail(ErrorKind::Unavailable, std::string("lost the system bus: ") + std::strerror(-r));
    }
  }
}

// Fills 16 bytes from getrandom, retrying on short reads and EINTR. They are formatted as 32 hex
// digits in 8-4-4-4-12 groups.
std::string randomUuid() {
  uint8_t bytes[16] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  // Marks a random version-4 UUID of the standard variant: the high nibble of byte 6 becomes 4,
  // and the top two bits of byte 8 become binary 10. For example, 0xa7 becomes 0x47 and 0xff
  // becomes 0xbf.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  // 36 characters plus the terminating null.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace zavro::netconfig
